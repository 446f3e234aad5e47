#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "board/board_model.hpp"
#include "fakes/memory_board.hpp"
#include "unit/config/owner_repo_values.hpp"

namespace tess::board::test {

// One Project laid out on an in-memory board as provisioning lays it out: its
// channel, the eight State threads and the five fixed threads.
inline ProjectBoard add_project(fakes::MemoryBoard& guild, std::string_view project) {
  ProjectBoard p;
  p.project = config::test::owner_repo(project);
  p.channel_name = project_channel_name(p.project);
  p.legacy_name = legacy_channel_name(p.project);
  p.channel_id = guild.add_channel(p.channel_name);
  for (const std::string_view name : kStateThreadNames)
    p.state_threads.emplace_back(std::string(name), guild.add_thread(p.channel_id, full_thread_name(name, 0)));
  p.seeds = guild.add_thread(p.channel_id, "Seeds 0");
  p.active_milestones = guild.add_thread(p.channel_id, "Active Milestones 0");
  p.inactive_milestones = guild.add_thread(p.channel_id, "Inactive Milestones 0");
  p.updates = guild.add_thread(p.channel_id, "Updates 0");
  p.releases = guild.add_thread(p.channel_id, "Releases 0");
  return p;
}

inline std::uint64_t thread_of(const ProjectBoard& p, std::string_view base) {
  for (const auto& [name, id] : p.state_threads)
    if (name == base) return id;
  return 0;
}

// How often the board announces the minted Request #`number`: its mint notes
// in the Updates thread, and its receipts in the Project channel.
inline std::pair<int, int> mint_announcements(const fakes::MemoryBoard& guild, const ProjectBoard& p,
                                              std::uint64_t number) {
  std::pair<int, int> count;
  const std::string link = "[#" + std::to_string(number) + "](";
  for (const auto& note : guild.messages(p.updates))
    count.first += note.content.starts_with(link) && note.content.ends_with(" — seed → Backlog");
  for (const auto& receipt : guild.messages(p.channel_id))
    count.second += receipt.content.find(" promoted: " + link) != std::string::npos;
  return count;
}

}  // namespace tess::board::test
