// Quiet reconcile cycles of the Hub Daemon, run for real: `tessary daemon
// run` with one Project against the in-process fake Discord (REST and gateway)
// and fake GitHub. The Project holds N issues (100, 1,000 and 5,000): ten
// Milestones, the Requests spread over the eight States; once its cards are
// posted, 20 Backlog and Eval cards get a 🎒 of one of 3 Tessarists and 5
// more a 🎯 of someone outside the roster. After a cycle that settles what
// those call for, the next cycle is measured: the requests the fake Discord
// saw, by kind; the bytes of its answers as they went out (compressed when
// the daemon asked for it); the GitHub requests, how many were answered 304
// Not Modified and how many count against the token's hourly budget (the
// rest); the daemon's CPU time over the cycle; and its resident memory
// (VmRSS) once that third cycle is over. Then one issue (a Milestone's
// sub-issue) changes, and the next cycle's GitHub answers given in full are
// counted: its issue page and its Milestone's sub-issue list.
//
// quiet_cycles: memory over many quiet cycles (1,000 and 5,000 issues, with
// the Watch registry issue). The daemon posts every card in its first cycle;
// nothing changes after. Every cycle comes at the poll interval's floor
// (10 s), so 200 cycles take about 40 min at 1,000 issues and an hour at
// 5,000 on a busy machine; TESSARY_BENCH_CYCLES sets another count. After each cycle: the
// resident size 2 s after its end, and the peak since 2 s after the cycle
// before (VmHWM, restarted then), which holds the whole cycle. Each cycle's
// line goes to standard error; the counters hold the resident size after
// cycles 1, 10, 25, 50, 100, 150 and 200, the highest peak of any cycle (and
// which), and the one-minute load average at the start, at the end and at its
// highest, since other work on the machine slows the cycles and spreads them.
// Goals at 5,000: every cycle's peak under 60 MB, and the resident size after
// the 200th within 3 MB of that after the 50th.
//
// watch_pass: the daemon without a Discord token (the Watch engine alone) over
// a Project with and without its Watch registry issue; the GitHub requests of
// a quiet pass, answered 304 and counted against the budget.
//
// Goals: no Discord write; Discord reads at most 42 at 100 issues and 90 at
// 5,000; no GitHub request counted against the budget in a quiet cycle or a
// quiet Watch pass; at 5,000 issues the bytes read under a quarter of what a
// cycle that lists again what it has listed and asks for no compression reads
// (19 MB on this board), and the resident size under 60 MB, the kept GitHub
// answers included. The issues' texts repeat from one to the next, so their
// answers compress better than a real board's.
//
//   daemon_cycle_bench [--benchmark_filter=quiet_cycle/100]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_daemon.hpp"
#include "board/board_model.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"

namespace {

using namespace std::chrono_literals;
using tess::fakes::Json;

constexpr int kBagCards = 20;
constexpr int kMarkedCards = 5;
constexpr int kHolders = 3;

std::uint64_t id_of(const Json& object) { return std::stoull(object.at("id").get<std::string>()); }

// The kind of a request: its method and route, with ids and emoji as
// placeholders ("GET /channels/{id}/messages").
std::string request_kind(const tess::fakes::DiscordRequest& request) {
  std::string route;
  std::size_t start = 1;
  bool reaction = false;
  while (start <= request.path.size()) {
    std::size_t end = request.path.find('/', start);
    if (end == std::string::npos) end = request.path.size();
    const std::string segment = request.path.substr(start, end - start);
    const bool id = !segment.empty() && segment.find_first_not_of("0123456789") == std::string::npos;
    route += "/" + (id ? std::string("{id}") : reaction ? std::string("{emoji}") : segment);
    reaction = segment == "reactions";
    start = end + 1;
  }
  return request.method + " " + route;
}

// The Backlog and Eval cards of the Project channel, oldest first within each thread.
std::vector<std::pair<std::uint64_t, std::uint64_t>> bag_thread_cards(const tess::fakes::FakeDiscord& discord,
                                                                      std::uint64_t channel) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cards;
  for (const Json& thread : discord.threads(channel)) {
    const std::string name = thread.value("name", "");
    if (!name.starts_with("Backlog ") && !name.starts_with("Eval ")) continue;
    const std::uint64_t thread_id = id_of(thread);
    const std::vector<Json> history = discord.history(thread_id);
    for (auto m = history.rbegin(); m != history.rend(); ++m)
      if (m->contains("embeds") && !(*m)["embeds"].empty()) cards.emplace_back(thread_id, id_of(*m));
  }
  return cards;
}

void quiet_cycle(benchmark::State& state) {
  const int issues = static_cast<int>(state.range(0));
  tess::fakes::FakeGitHub github;
  tess::bench::seed_project_issues(github, "acme", "hub", issues);
  tess::fakes::FakeDiscord discord;
  discord.start_gateway();  // Discord's heartbeat interval, 41.25 s
  const std::uint64_t role =
      discord.add_role("tessarist:" + tess::board::legacy_channel_name(*tess::config::split_owner_repo("acme/hub")));
  std::vector<std::uint64_t> holders;
  for (int i = 0; i < kHolders; ++i) {
    holders.push_back(discord.add_user("holder" + std::to_string(i)));
    discord.add_member(holders.back(), std::nullopt, {role});
  }
  const std::uint64_t outsider = discord.add_user("outsider");
  discord.add_member(outsider);

  tess::bench::BenchDaemon daemon(github, discord, {"acme/hub"}, 10);
  if (!daemon.error().empty()) return state.SkipWithError(daemon.error().c_str());
  const std::string channel = tess::board::project_channel_name(*tess::config::split_owner_repo("acme/hub"));
  const auto limit = std::chrono::seconds(120 + issues / 10);

  std::map<std::string, double> kinds;
  double reads = 0, writes = 0, read_bytes = 0, github_requests = 0, github_304 = 0, changed_full = -1, cpu = 0;
  std::optional<long> rss;
  for (auto _ : state) {
    if (!daemon.wait_for_cycles(channel, 1, limit)) break;  // every card posted
    int bagged = 0;
    int marked = 0;
    for (const auto& [thread, message] : bag_thread_cards(discord, tess::bench::fake_channel(discord, channel))) {
      if (bagged < kBagCards) {
        discord.add_reaction(thread, message, "🎒", holders[static_cast<std::size_t>(bagged++) % holders.size()]);
      } else if (marked < kMarkedCards) {
        discord.add_reaction(thread, message, "🎯", outsider);
        ++marked;
      }
    }
    if (!daemon.wait_for_cycles(channel, 2, limit)) break;  // settles what the marks call for
    discord.clear_log();
    github.clear_log();
    const auto cpu0 = tess::bench::cpu_seconds(daemon.pid());
    if (!daemon.wait_for_cycles(channel, 3, limit)) break;
    const auto cpu1 = tess::bench::cpu_seconds(daemon.pid());
    if (cpu0 && cpu1) cpu = *cpu1 - *cpu0;
    for (const auto& request : discord.requests()) {
      kinds[request_kind(request)] += 1;
      if (request.method == "GET") {
        reads += 1;
        read_bytes += static_cast<double>(request.answer_bytes);
      } else {
        writes += 1;
      }
    }
    github_requests = static_cast<double>(github.requests().size());
    github_304 = static_cast<double>(github.not_modified());
    std::this_thread::sleep_for(2s);  // the pass's tail: memory given back
    rss = tess::bench::status_kb(daemon.pid(), "VmRSS");

    // One Request that is a Milestone's sub-issue changes its title.
    github.with_repo("acme", "hub", [&](tess::fakes::FakeGitHub::Repo& r) { r.issues[1]["title"] = "Changed"; });
    github.clear_log();
    if (!daemon.wait_for_cycles(channel, 4, limit)) break;
    changed_full = 0;
    for (const auto& request : github.requests())
      if (request.status == 200) changed_full += 1;
  }
  if (!rss) return state.SkipWithError(("the daemon did not finish its cycles:\n" + daemon.log()).c_str());

  for (const auto& [kind, n] : kinds) state.counters[kind] = n;
  state.counters["discord_reads"] = reads;
  state.counters["discord_writes"] = writes;
  state.counters["discord_read_MB"] = read_bytes / 1e6;
  state.counters["github_requests"] = github_requests;
  state.counters["github_304"] = github_304;
  state.counters["github_counted"] = github_requests - github_304;
  state.counters["github_full_after_change"] = changed_full;
  state.counters["cycle_cpu_s"] = cpu;
  state.counters["rss_MB"] = static_cast<double>(*rss) / 1024.0;
}
BENCHMARK(quiet_cycle)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void quiet_cycles(benchmark::State& state) {
  const int issues = static_cast<int>(state.range(0));
  const char* count_env = std::getenv("TESSARY_BENCH_CYCLES");
  const std::size_t cycles =
      count_env != nullptr ? static_cast<std::size_t>(std::max(1, std::atoi(count_env))) : std::size_t{200};
  tess::fakes::FakeGitHub github;
  tess::bench::seed_project_issues(github, "acme", "hub", issues);
  tess::fakes::FakeDiscord discord;
  discord.start_gateway();  // Discord's heartbeat interval, 41.25 s
  tess::bench::BenchDaemon daemon(github, discord, {"acme/hub"}, 10);
  if (!daemon.error().empty()) return state.SkipWithError(daemon.error().c_str());
  const std::string channel = tess::board::project_channel_name(*tess::config::split_owner_repo("acme/hub"));
  const auto limit = std::chrono::seconds(120 + issues / 10);

  std::vector<double> rss(cycles + 1, 0), peak(cycles + 1, 0);
  double load_start = tess::bench::load_average().value_or(-1), load_high = load_start, load_end = -1;
  bool peaks_reset = true;
  std::size_t done = 0;
  for (auto _ : state) {
    for (std::size_t n = 1; n <= cycles; ++n) {
      if (!daemon.wait_for_cycles(channel, n, limit)) break;
      std::this_thread::sleep_for(2s);  // the cycle's tail: memory given back
      const auto now = tess::bench::status_kb(daemon.pid(), "VmRSS");
      const auto high = tess::bench::status_kb(daemon.pid(), "VmHWM");
      if (!now || !high) break;
      peaks_reset = tess::bench::reset_peak(daemon.pid()) && peaks_reset;
      rss[n] = static_cast<double>(*now) / 1024.0;
      peak[n] = static_cast<double>(*high) / 1024.0;
      const double load = tess::bench::load_average().value_or(-1);
      load_high = std::max(load_high, load);
      load_end = load;
      std::fprintf(stderr, "quiet_cycles/%d cycle %zu: rss %.1f MB, peak %.1f MB, load %.2f\n", issues, n, rss[n],
                   peak[n], load);
      done = n;
      // The fakes' logs would grow with every cycle in this process.
      discord.clear_log();
      github.clear_log();
    }
  }
  if (done < cycles) return state.SkipWithError(("the daemon did not finish its cycles:\n" + daemon.log()).c_str());

  for (const std::size_t n : {1, 10, 25, 50, 100, 150, 200})
    if (n <= cycles) state.counters["rss_MB_after_" + std::to_string(n)] = rss[n];
  const auto highest = std::max_element(peak.begin() + 1, peak.end());
  state.counters["max_cycle_peak_MB"] = *highest;
  state.counters["max_peak_cycle"] = static_cast<double>(highest - peak.begin());
  if (cycles >= 50) state.counters["rss_last_minus_50th_MB"] = rss[cycles] - rss[50];
  state.counters["peaks_per_cycle"] = peaks_reset ? 1 : 0;  // 0: each peak is the process's so far
  state.counters["load_start"] = load_start;
  state.counters["load_end"] = load_end;
  state.counters["load_high"] = load_high;
}
BENCHMARK(quiet_cycles)
    ->ArgName("issues")
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Waits until requests have come and then none for two seconds: one Watch pass.
bool wait_for_pass(const tess::fakes::FakeGitHub& github, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::size_t seen = 0;
  auto last_change = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = github.requests().size();
    if (now != seen) {
      seen = now;
      last_change = std::chrono::steady_clock::now();
    } else if (seen > 0 && std::chrono::steady_clock::now() - last_change > 2s) {
      return true;
    }
  }
  return false;
}

void watch_pass(benchmark::State& state) {
  const int issues = static_cast<int>(state.range(0));
  const bool registry = state.range(1) != 0;
  tess::fakes::FakeGitHub github;
  tess::bench::seed_project_issues(github, "acme", "hub", issues, registry);
  tess::fakes::FakeDiscord discord;
  tess::bench::BenchDaemon daemon(github, discord, {"acme/hub"}, 10, false);
  if (!daemon.error().empty()) return state.SkipWithError(daemon.error().c_str());
  double requests = -1, not_modified = 0;
  for (auto _ : state) {
    if (!wait_for_pass(github, 60s)) break;  // the first pass reads everything
    github.clear_log();
    if (!wait_for_pass(github, 60s)) break;
    requests = static_cast<double>(github.requests().size());
    not_modified = static_cast<double>(github.not_modified());
  }
  if (requests < 0) return state.SkipWithError(("no quiet Watch pass seen:\n" + daemon.log()).c_str());
  state.counters["github_requests"] = requests;
  state.counters["github_304"] = not_modified;
  state.counters["github_counted"] = requests - not_modified;
}
BENCHMARK(watch_pass)
    ->ArgNames({"issues", "registry"})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
