#include "http/transport.hpp"

#include "core/text.hpp"

namespace tess::http {

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : items_)
    if (text::ascii_iequals(key, name)) return value;
  return std::nullopt;
}

}  // namespace tess::http
