#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tess {

// Read access to environment variables. The program reads its environment only
// through this seam, so that a test can hand any code a made-up one.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of `name`; none when it is not set (set but empty is "").
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The environment of this process.
class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace tess
