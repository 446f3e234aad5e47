#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/credential_store.hpp"

namespace tess::fakes {

// Secrets kept in memory. With `fail_writes` set, every write fails as the
// real store reports it, with `write_error` as the cause, and stores nothing.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(const std::string& target) override;
  Status write(const std::string& target, const std::string& secret) override;

  bool fail_writes = false;
  std::string write_error = "store is read-only";

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

}  // namespace tess::fakes
