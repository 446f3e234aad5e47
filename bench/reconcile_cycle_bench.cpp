// Reconcile cycles with the default phases against the fake GitHub server and
// the in-memory board: 200 Requests and 10 Milestones, every thread under 100
// posts, some cards held in Bags.
//
//  - quiet_cycle: a cycle in which nothing changed. Reports the board reads and
//    writes and the GitHub requests of one cycle, and its time. Goal: 0 writes;
//    each listing read once, so reads within 16 + B + G + D (the 13 histories,
//    the threads, the roster and the pins; B cards with a person's 🎒, G cards
//    with a 🎯, D distinct holders); GitHub requests within issues/100 +
//    Milestones + 2.
//  - moving_cycle: a cycle in which 20 held Backlog cards move to Eval. Reports
//    the board calls per moved card beyond those of a quiet cycle. Goal: at most
//    5 per moved card plus a few fixed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board_model.hpp"
#include "core/clock.hpp"
#include "daemon/daemon_log.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"

namespace {

using tess::fakes::Json;
using tess::fakes::MemoryBoard;

constexpr int kRequests = 200;
constexpr int kMilestones = 10;
constexpr int kBagCards = 20;    // Backlog and Eval cards a Tessarist holds by 🎒 (B)
constexpr int kMarkedCards = 5;  // cards with a 🎯 of someone outside the roster (G)
constexpr int kMoving = 20;
const std::vector<std::uint64_t> kHolders = {7001, 7002, 7003};  // D = 3

struct World {
  tess::fakes::FakeGitHub fake;
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  tess::board::ProjectBoard project;
  std::filesystem::path dir;
  std::optional<tess::reconcile::CycleInputs> inputs;  // made once the fake holds the issues
  std::vector<std::uint64_t> backlog_numbers;

  World() {
    dir = std::filesystem::temp_directory_path() / ("tessary-reconcile-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    fake.add_repo("acme", "widgets");
    project.project = *tess::config::split_owner_repo("acme/widgets");
    project.channel_name = tess::board::project_channel_name(project.project);
    project.legacy_name = tess::board::legacy_channel_name(project.project);
    project.channel_id = guild->add_channel(project.channel_name);
    for (const std::string_view name : tess::board::kStateThreadNames)
      project.state_threads.emplace_back(std::string(name),
                                         guild->add_thread(project.channel_id, tess::board::full_thread_name(name, 0)));
    project.seeds = guild->add_thread(project.channel_id, "Seeds 0");
    project.active_milestones = guild->add_thread(project.channel_id, "Active Milestones 0");
    project.inactive_milestones = guild->add_thread(project.channel_id, "Inactive Milestones 0");
    project.updates = guild->add_thread(project.channel_id, "Updates 0");
    project.releases = guild->add_thread(project.channel_id, "Releases 0");

    const std::uint64_t role = guild->add_role("tessarist:" + project.legacy_name);
    for (const std::uint64_t id : kHolders) {
      guild->add_member(id);
      guild->grant_role(id, role);
    }

    // The Requests spread over the eight States (25 each), Milestones after them.
    const char* states[] = {"BACKLOG", "EVAL", "GREENLIT", "WIP", "ACCEPTANCE", "DONE", "CUT", "SHELVED"};
    std::vector<Json> requests;
    for (int i = 0; i < kRequests; ++i) {
      const std::string state = states[i % 8];
      requests.push_back(fake.add_issue(
          "acme", "widgets",
          {{"title", "Request " + std::to_string(i + 1) + ": keep a dragged card in place"},
           {"body", "When the board is refreshed while a card is dragged, the card jumps back. Steps: drag, wait."},
           {"labels", {"type: BUGFIX", "state: " + state}}}));
      if (state == "BACKLOG") backlog_numbers.push_back(requests.back()["number"]);
    }
    for (int m = 0; m < kMilestones; ++m) {
      const Json milestone = fake.add_issue(
          "acme", "widgets",
          {{"title", "Milestone " + std::to_string(m + 1)}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
      fake.with_repo("acme", "widgets", [&](auto& r) {
        auto& subs = r.sub_issues[milestone["number"].get<std::uint64_t>()];
        for (int k = 0; k < 5; ++k) subs.push_back(requests[static_cast<std::size_t>(m * 5 + k)]["id"]);
      });
    }

    inputs.emplace(tess::reconcile::CycleInputs{
        .config_dir = dir,
        .log = std::make_shared<tess::daemon::DaemonLog>(dir),
        .bot_user_id = MemoryBoard::kBotUserId,
        .owner_user_id = 500,
        .guild_id = 10,
        .board = guild,
        .github =
            [base = fake.base_url(), uploads = fake.uploads_url()] {
              return tess::github::new_github_client(base, uploads,
                                                     [] {
                                                       return tess::Result<tess::credentials::ResolvedToken>(
                                                           {"bench", tess::credentials::Provenance::Env});
                                                     },
                                                     {.agent_factory = tess::http::curl_agent_factory()});
            },
        .clock = std::make_shared<tess::fakes::ManualClock>(std::chrono::system_clock::now()),
        .state = std::make_shared<tess::reconcile::CycleState>(),
    });

    run();  // every card posted
    // People's marks: 🎒 of the holders on Backlog and Eval cards, 🎯 of an outsider.
    int bagged = 0;
    int marked = 0;
    for (const auto& [name, thread] : project.state_threads) {
      if (name != "Backlog" && name != "Eval") continue;
      for (const auto& m : guild->messages(thread)) {
        if (bagged < kBagCards) {
          guild->react(thread, m.id, kHolders[static_cast<std::size_t>(bagged) % kHolders.size()], "🎒");
          ++bagged;
        } else if (marked < kMarkedCards) {
          guild->react(thread, m.id, 9999, "🎯");
          ++marked;
        }
      }
    }
    run();  // settles anything the marks call for
  }
  ~World() { std::filesystem::remove_all(dir); }

  void run() {
    guild->clear_calls();
    fake.clear_log();
    tess::reconcile::reconcile_cycle(*inputs, project);
  }

  struct Counts {
    double reads = 0;
    double writes = 0;
    double github = 0;
  };
  Counts counts() const {
    Counts c;
    for (const auto& call : guild->calls()) {
      const bool read = call.op.rfind("list_", 0) == 0 || call.op == "resolve_display_names";
      (read ? c.reads : c.writes) += 1;
    }
    c.github = static_cast<double>(fake.requests().size());
    return c;
  }
};

void quiet_cycle(benchmark::State& state) {
  World world;
  World::Counts counts;
  for (auto _ : state) {
    world.run();
    state.PauseTiming();
    counts = world.counts();
    state.ResumeTiming();
  }
  const double budget_reads = 16 + kBagCards + kMarkedCards + static_cast<double>(kHolders.size());
  const double budget_github = (kRequests + kMilestones) / 100.0 + kMilestones + 2;
  state.counters["discord_reads"] = counts.reads;
  state.counters["discord_reads_budget"] = budget_reads;
  state.counters["discord_writes"] = counts.writes;
  state.counters["github_requests"] = counts.github;
  state.counters["github_requests_budget"] = budget_github;
}
BENCHMARK(quiet_cycle)->Unit(benchmark::kMillisecond)->Iterations(5);

void moving_cycle(benchmark::State& state) {
  std::map<std::string, double> ops;
  double quiet_calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    world.run();
    const World::Counts quiet = world.counts();
    quiet_calls = quiet.reads + quiet.writes;
    auto client = world.inputs->github();
    for (int i = 0; i < kMoving; ++i)
      (void)client->update_issue("acme", "widgets", world.backlog_numbers[static_cast<std::size_t>(i)],
                                 Json{{"labels", {"type: BUGFIX", "state: EVAL"}}});
    state.ResumeTiming();
    world.run();
    state.PauseTiming();
    ops.clear();
    for (const auto& call : world.guild->calls()) ops[call.op] += 1;
    state.ResumeTiming();
  }
  // Every moved card is held, so a quiet cycle reads its 🎒 reactors once, as the move does.
  double total = 0;
  for (const auto& [op, n] : ops) {
    state.counters[op] = n;
    total += n;
  }
  state.counters["discord_calls"] = total;
  state.counters["discord_calls_quiet"] = quiet_calls;
  state.counters["calls_per_moved_card"] = (total - quiet_calls) / kMoving;
}
BENCHMARK(moving_cycle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
