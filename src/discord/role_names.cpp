#include "discord/role_names.hpp"

namespace tess::discord {

RoleNames::Generation RoleNames::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void RoleNames::replace(std::span<const Role> roles, Generation started) {
  std::unordered_map<Snowflake, std::string> names;
  for (const Role& role : roles) names.insert_or_assign(role.id, role.name);
  std::lock_guard lock(mutex_);
  if (started < listed_at_) return;
  for (auto change = changed_.begin(); change != changed_.end();) {
    if (change->second <= started) {
      // The listing has seen this change: what it shows is as new, and a
      // later listing to be taken begins no earlier than this one.
      change = changed_.erase(change);
      continue;
    }
    if (const auto kept = names_.find(change->first); kept != names_.end())
      names.insert_or_assign(kept->first, kept->second);
    else
      names.erase(change->first);
    ++change;
  }
  names_.swap(names);
  listed_at_ = started;
}

Result<std::vector<Role>> RoleNames::keep_listing(const std::function<Result<std::vector<Role>>()>& list) {
  const Generation started = generation();
  Result<std::vector<Role>> roles = list();
  if (roles) replace(*roles, started);
  return roles;
}

void RoleNames::put(const Role& role) {
  std::lock_guard lock(mutex_);
  names_.insert_or_assign(role.id, role.name);
  changed_.insert_or_assign(role.id, ++generation_);
}

void RoleNames::remove(Snowflake id) {
  std::lock_guard lock(mutex_);
  names_.erase(id);
  changed_.insert_or_assign(id, ++generation_);
}

RoleNames::Known RoleNames::names_of(std::span<const Snowflake> ids) const {
  Known known;
  known.names.reserve(ids.size());
  std::lock_guard lock(mutex_);
  for (const Snowflake id : ids) {
    if (const auto found = names_.find(id); found != names_.end()) {
      known.names.push_back(found->second);
    } else if (!changed_.contains(id)) {
      // Neither listed nor deleted since: a role this process has not seen.
      known.complete = false;
    }
  }
  return known;
}

}  // namespace tess::discord
