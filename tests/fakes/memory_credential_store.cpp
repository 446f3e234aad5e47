/*
 * Keeps secrets in a mutex-guarded map: a read copies the stored secret or finds nothing, and a
 * failing write leaves the map unchanged.
 */
#include "fakes/memory_credential_store.hpp"

namespace tess::fakes {

std::optional<std::string> MemoryCredentialStore::read(const std::string& target) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(target);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

Status MemoryCredentialStore::write(const std::string& target, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (fail_writes) return failf("secret store write '{}' failed: {}", target, write_error);
  items_[target] = secret;
  return {};
}

}  // namespace tess::fakes
