// An idle Hub Daemon, run for real: `tessary daemon run` against the
// in-process fake Discord (REST and gateway, Discord's own heartbeat interval)
// and the fake GitHub, with a quiet board between two poll passes.
//
//  - idle_daemon: one Project with no Request, a 60 s poll interval; measured
//    after the first pass.
//  - idle_daemon_five_projects: five Projects of 100 issues each (ten
//    Milestones, the Requests over the eight States), a 30 s poll interval;
//    measured after the fourth pass, the third quiet one.
//
// Each measures the daemon's CPU time over a window between passes (from
// /proc/PID/stat, every thread, no children) and its resident memory (VmRSS
// and VmHWM from /proc/PID/status).
// Goals: under 1 % of one core and under 30 MB resident.
//
// The window is TESSARY_IDLE_WINDOW_SECS seconds (default 20, at most the
// poll interval less 10 s, so that it ends before the next pass). The binaries are found next to this one
// in the build tree; TESSARY_BIN and FAKE_ORV override them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_daemon.hpp"
#include "board/board_model.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"

using namespace std::chrono_literals;

namespace {

// Runs the daemon over `projects` of `issues` issues each until `passes` poll
// passes are over, then measures a window before the next.
void measure_idle(benchmark::State& state, const std::vector<std::string>& projects, int issues, int poll_interval_secs,
                  std::size_t passes) {
  const char* window_env = std::getenv("TESSARY_IDLE_WINDOW_SECS");
  const int window_secs = std::min(poll_interval_secs - 10, window_env != nullptr ? std::atoi(window_env) : 20);

  tess::fakes::FakeGitHub github;
  for (const std::string& project : projects) {
    const auto slash = project.find('/');
    tess::bench::seed_project_issues(github, project.substr(0, slash), project.substr(slash + 1), issues);
  }
  tess::fakes::FakeDiscord discord;
  discord.start_gateway();  // Discord's heartbeat interval, 41.25 s
  tess::bench::BenchDaemon daemon(github, discord, projects, poll_interval_secs);
  if (!daemon.error().empty()) return state.SkipWithError(daemon.error().c_str());
  const std::string last = tess::board::project_channel_name(*tess::config::split_owner_repo(projects.back()));

  double cpu = 0, wall = 0;
  std::optional<long> rss, peak;
  bool measured = false;
  for (auto _ : state) {
    if (!daemon.wait_for_cycles(last, passes, 120s)) break;
    std::this_thread::sleep_for(1s);  // the pass's tail: command answers, log writes
    const auto t0 = std::chrono::steady_clock::now();
    const auto cpu0 = tess::bench::cpu_seconds(daemon.pid());
    std::this_thread::sleep_for(std::chrono::seconds(window_secs));
    const auto cpu1 = tess::bench::cpu_seconds(daemon.pid());
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rss = tess::bench::status_kb(daemon.pid(), "VmRSS");
    peak = tess::bench::status_kb(daemon.pid(), "VmHWM");
    if (!cpu0 || !cpu1 || !rss || !peak) break;
    cpu = *cpu1 - *cpu0;
    // The window lay between passes: no pass more has begun.
    measured = daemon.count_lines("cycle: " + last + " begin") == passes;
  }
  if (!measured) return state.SkipWithError(("the daemon did not come to rest:\n" + daemon.log()).c_str());

  state.counters["window_s"] = wall;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  state.counters["rss_MB"] = static_cast<double>(*rss) / 1024.0;
  state.counters["peak_rss_MB"] = static_cast<double>(*peak) / 1024.0;
}

void idle_daemon(benchmark::State& state) { measure_idle(state, {"acme/hub"}, 0, 60, 1); }
BENCHMARK(idle_daemon)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void idle_daemon_five_projects(benchmark::State& state) {
  measure_idle(state, {"acme/one", "acme/two", "acme/three", "acme/four", "acme/five"}, 100, 30, 4);
}
BENCHMARK(idle_daemon_five_projects)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
