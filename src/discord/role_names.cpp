#include "discord/role_names.hpp"

namespace tess::discord {

void RoleNames::replace(std::span<const Role> roles) {
  std::unordered_map<Snowflake, std::string> names;
  for (const Role& role : roles) names.emplace(role.id, role.name);
  std::lock_guard lock(mutex_);
  names_.swap(names);
}

void RoleNames::put(const Role& role) {
  std::lock_guard lock(mutex_);
  names_.insert_or_assign(role.id, role.name);
}

std::optional<std::vector<std::string>> RoleNames::names_of(std::span<const Snowflake> ids) const {
  std::vector<std::string> names;
  names.reserve(ids.size());
  std::lock_guard lock(mutex_);
  for (const Snowflake id : ids) {
    const auto found = names_.find(id);
    if (found == names_.end()) return std::nullopt;
    names.push_back(found->second);
  }
  return names;
}

}  // namespace tess::discord
