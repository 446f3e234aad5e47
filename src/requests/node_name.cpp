/*
 * Picks a name for this machine, trying the environment first, then the system host name, then a
 * fixed fallback. A candidate is accepted only if it is valid UTF-8 and not blank after trimming.
 */
#include "requests/node_name.hpp"

#include <unistd.h>

#include <array>

#include "core/text.hpp"

namespace tess::requests {
namespace {

bool usable(const std::optional<std::string>& value) {
  return value && text::is_valid_utf8(*value) && !text::trim(*value).empty();
}

}  // namespace

std::optional<std::string> system_host_name() {
  std::array<char, 256> buffer{};
  // One byte is held back and the buffer starts zeroed, so the name stays NUL-terminated even when
  // gethostname truncates it.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  return std::string(buffer.data());
}

std::string node_name(const Environment& environment, const HostNameLookup& hostname) {
  std::optional<std::string> value = environment.get("COMPUTERNAME");
  // A value that is not UTF-8 counts as unset, so HOSTNAME gets its turn.
  if (!value || !text::is_valid_utf8(*value)) value = environment.get("HOSTNAME");
  if (usable(value)) return *value;
  if (hostname) {
    auto system = hostname();
    if (usable(system)) return *system;
  }
  return "tessary-node";
}

}  // namespace tess::requests
