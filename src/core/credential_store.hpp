#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"

namespace tess {

// Generic secrets stored per target name, as raw bytes.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored bytes, or none when there is no such secret or it cannot be read.
  virtual std::optional<std::string> read(const std::string& target) = 0;
  // Stores or replaces the secret of `target`.
  virtual Status write(const std::string& target, const std::string& secret) = 0;
};

// The desktop's Secret Service keyring through libsecret: one item per target,
// carrying the attribute `target` = the target name, so `secret-tool lookup
// target NAME` sees the same items. Without a reachable Secret Service a read
// finds nothing and a write fails.
class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> read(const std::string& target) override;
  Status write(const std::string& target, const std::string& secret) override;
};

}  // namespace tess
