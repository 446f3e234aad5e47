#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "board/board_model.hpp"
#include "core/clock.hpp"
#include "core/log_sink.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/memory_board.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"
#include "reconcile/phases.hpp"
#include "support/github_clients.hpp"
#include "unit/config/owner_repo_values.hpp"

namespace tess::reconcile::test {

// One Project laid out on an in-memory board as provisioning lays it out: its
// channel, the eight State threads and the five fixed threads.
inline board::ProjectBoard add_project(fakes::MemoryBoard& guild, std::string_view project) {
  board::ProjectBoard p;
  p.project = config::test::owner_repo(project);
  p.channel_name = board::project_channel_name(p.project);
  p.legacy_name = board::legacy_channel_name(p.project);
  p.channel_id = guild.add_channel(p.channel_name);
  for (const std::string_view name : board::STATE_THREAD_NAMES)
    p.state_threads.emplace_back(std::string(name), guild.add_thread(p.channel_id, board::full_thread_name(name, 0)));
  p.seeds = guild.add_thread(p.channel_id, "Seeds 0");
  p.active_milestones = guild.add_thread(p.channel_id, "Active Milestones 0");
  p.inactive_milestones = guild.add_thread(p.channel_id, "Inactive Milestones 0");
  p.updates = guild.add_thread(p.channel_id, "Updates 0");
  p.releases = guild.add_thread(p.channel_id, "Releases 0");
  return p;
}

inline std::uint64_t thread_of(const board::ProjectBoard& p, std::string_view base) {
  for (const auto& [name, id] : p.state_threads)
    if (name == base) return id;
  return 0;
}

// The inputs of a cycle over an in-memory board and the fake GitHub, with every
// phase the daemon runs; tests narrow `phases` to what they look at.
inline CycleInputs memory_cycle_inputs(const std::filesystem::path& config_dir, std::shared_ptr<LogSink> log,
                                       std::shared_ptr<fakes::MemoryBoard> board, const fakes::FakeGitHub& fake,
                                       std::shared_ptr<Clock> clock, std::uint64_t owner, std::uint64_t guild) {
  CycleInputs inputs;
  inputs.config_dir = config_dir;
  inputs.log = std::move(log);
  inputs.bot_user_id = fakes::MemoryBoard::kBotUserId;
  inputs.owner_user_id = owner;
  inputs.guild_id = guild;
  inputs.board = std::move(board);
  inputs.github = github::test::fake_github_clients(fake);
  inputs.clock = std::move(clock);
  inputs.state = std::make_shared<CycleState>();
  return inputs;
}

// Only the named phases of the daemon's own; every other one runs nothing.
template <class... Members>
Phases only_default_phases(Members... members) {
  const Phases defaults = default_phases();
  Phases out{};
  ((out.*members = defaults.*members), ...);
  return out;
}

}  // namespace tess::reconcile::test
