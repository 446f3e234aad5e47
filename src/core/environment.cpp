#include "core/environment.hpp"

#include <cstdlib>

namespace tess {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
  const std::string key(name);  // getenv needs a terminated name
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tess
