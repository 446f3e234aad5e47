#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "board/board_model.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/memory_board.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"

namespace tess::reconcile::test {

// One Project laid out on an in-memory board as provisioning lays it out: its
// channel, the eight State threads and the five fixed threads.
inline board::ProjectBoard add_project(fakes::MemoryBoard& guild, std::string_view project) {
  board::ProjectBoard p;
  p.project = std::string(project);
  p.channel_name = board::project_channel_name(project);
  p.legacy_name = board::legacy_channel_name(project);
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

// Builds clients of the loopback fake GitHub that hold the token "t0".
inline github::ClientFactory fake_github_factory(const fakes::FakeGitHub& fake) {
  return [base = fake.base_url(), uploads = fake.uploads_url()] {
    return github::new_github_client(
        base, uploads,
        [] {
          return Result<github::ResolvedToken>(github::ResolvedToken{"t0", github::Provenance::Env});
        },
        github::ClientOptions{std::chrono::milliseconds(30000), http::curl_agent_factory()});
  };
}

}  // namespace tess::reconcile::test
