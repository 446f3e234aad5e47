/*
 * Provides case-insensitive header lookup and the mapping from HTTP status to error kind shared by
 * service calls.
 */
#include "http/transport.hpp"

#include "core/text.hpp"

namespace tess::http {

std::optional<std::string> Headers::get(std::string_view name) const {
  // Returns the first match, so a repeated header yields its earliest value.
  for (const auto& [key, value] : items_)
    if (text::ascii_iequals(key, name)) return value;
  return std::nullopt;
}

Error::Kind status_kind(long status) {
  switch (status) {
    case 401:
      return Error::Kind::Unauthorized;
    case 404:
      return Error::Kind::NotFound;
    case 429:
      return Error::Kind::RateLimited;
    default:
      return status >= 400 && status < 500 ? Error::Kind::Refused : Error::Kind::Other;
  }
}

}  // namespace tess::http
