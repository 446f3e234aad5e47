#include "core/os_error.hpp"

#include <string.h>

#include <array>

namespace tess {
namespace {

// strerror_r comes in two shapes; the overloads pick the text out of either.
// GNU: returns the text, which may or may not be the buffer.
[[maybe_unused]] const char* text_of(const char* returned, const char*) { return returned; }
// XSI: returns 0 or an error number, the text is in the buffer.
[[maybe_unused]] const char* text_of(int returned, const char* buffer) { return returned == 0 ? buffer : nullptr; }

}  // namespace

std::string errno_text(int err) {
  std::array<char, 256> buffer{};
  const char* text = text_of(::strerror_r(err, buffer.data(), buffer.size()), buffer.data());
  if (text == nullptr) return "Unknown error " + std::to_string(err);
  return text;
}

std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return errno_text(ec.value());
  return ec.message();
}

Error os_error(int err) { return Error(errno_text(err)); }

}  // namespace tess
