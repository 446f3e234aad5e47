#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/owner_repo.hpp"
#include "config/records.hpp"

// Projects for tests that write them as "owner/repo" text. A text that breaks
// the rule is a mistake in the test: it throws, and the test fails.
namespace tess::config::test {

inline OwnerRepo owner_repo(std::string_view text) {
  std::optional<OwnerRepo> split = split_owner_repo(text);
  if (!split) throw std::invalid_argument("not owner/repo: " + std::string(text));
  return *split;
}

inline std::vector<OwnerRepo> owner_repos(std::initializer_list<std::string_view> texts) {
  std::vector<OwnerRepo> out;
  for (const std::string_view text : texts) out.push_back(owner_repo(text));
  return out;
}

inline std::vector<OwnerRepo> owner_repos(const std::vector<std::string>& texts) {
  std::vector<OwnerRepo> out;
  for (const std::string& text : texts) out.push_back(owner_repo(text));
  return out;
}

inline DaemonConfig daemon_config(std::uint64_t guild_id, std::initializer_list<std::string_view> projects,
                                  std::uint64_t poll_interval_secs) {
  return DaemonConfig{guild_id, owner_repos(projects), poll_interval_secs};
}

}  // namespace tess::config::test
