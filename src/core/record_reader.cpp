/*
 * Builds the texts of reading failures that name no value; callers add the position through
 * Source::locate.
 */
#include "core/record_reader.hpp"

namespace tess::records {

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", length, expected));
}

}  // namespace tess::records
