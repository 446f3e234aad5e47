#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "discord/models.hpp"

namespace tess::discord {

// The names of one guild's roles by id, as the last listing of them showed
// them (and the roles made since). Every reader of the guild's roles tells
// it what it read, so that a check of a member's roles needs no call of its
// own while the roles stay as they were. Safe to use from any thread.
class RoleNames {
 public:
  // Takes a whole listing of the guild's roles: a role it leaves out is gone.
  void replace(std::span<const Role> roles);
  // Takes one role made or renamed since the last listing.
  void put(const Role& role);
  // The names of the roles with these ids, in their order; none when any of
  // them is not known (a role made since the last listing, or nothing read yet).
  std::optional<std::vector<std::string>> names_of(std::span<const Snowflake> ids) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Snowflake, std::string> names_;
};

}  // namespace tess::discord
