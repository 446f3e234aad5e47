// An idle Hub Daemon, run for real: `tessary daemon run` with one Project, a
// 60 s poll interval and a quiet board, against the in-process fake Discord
// (REST and gateway, Discord's own heartbeat interval) and the fake GitHub.
// After READY and the first pass it measures the daemon's CPU time over a
// window between passes (from /proc/PID/stat, every thread, no children) and
// its resident memory (VmRSS and VmHWM from /proc/PID/status).
// Goals: under 1 % of one core and under 30 MB resident.
//
// The window is TESSARY_IDLE_WINDOW_SECS seconds (default 20, at most 50 so
// that it ends before the next pass). The binaries are found next to this one
// in the build tree; TESSARY_BIN and FAKE_ORV override them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/fake_orv.hpp"
#include "measured_process.hpp"
#include "requests/watch_registry.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tess::bench::slurp;

namespace {

bool wait_for_line(const fs::path& log, const std::string& line, std::chrono::seconds limit) {
  return tess::bench::wait_until([&] { return slurp(log).find(line + "\n") != std::string::npos; }, limit);
}

void idle_daemon(benchmark::State& state) {
  const char* window_env = std::getenv("TESSARY_IDLE_WINDOW_SECS");
  const int window_secs = std::min(50, window_env != nullptr ? std::atoi(window_env) : 20);
  const fs::path tessary = tess::bench::locate("TESSARY_BIN", "../tessary");
  const fs::path fake_orv = tess::bench::locate("FAKE_ORV", "../tests/fake-bin/fake-orv");
  for (const auto& bin : {tessary, fake_orv})
    if (!fs::exists(bin)) return state.SkipWithError((bin.string() + " not found (build everything first)").c_str());

  const fs::path scratch = tess::bench::make_scratch("tessary-daemon-idle");
  if (scratch.empty()) return state.SkipWithError("no scratch directory");
  const fs::path config = scratch / "config";
  fs::create_directories(config);
  tess::fakes::FakeOrvDir orv(scratch / "orv");

  tess::fakes::FakeGitHub github;
  github.add_repo("acme", "hub");
  github.add_issue("acme", "hub",
                   {{"title", "Watch registry"}, {"labels", {std::string(tess::requests::kTrackingLabelName)}}});
  tess::fakes::FakeDiscord discord;
  discord.start_gateway();  // Discord's heartbeat interval, 41.25 s
  std::ofstream(config / "daemon.toml") << "guild_id = " << discord.guild_id()
                                        << "\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n";

  const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + scratch.string(),
                                        "LANG=C.UTF-8",
                                        "TESSARY_CONFIG_DIR=" + config.string(),
                                        "TESSARY_GITHUB_API_URL=" + github.base_url(),
                                        "TESSARY_GITHUB_UPLOADS_URL=" + github.uploads_url(),
                                        "TESSARY_GITHUB_TOKEN=bench-github-token",
                                        "TESSARY_DISCORD_API_URL=" + discord.base_url(),
                                        "TESSARY_DISCORD_TOKEN=fake-discord-token",
                                        "ORV_BIN=" + fake_orv.string(),
                                        std::string(tess::fakes::kFakeOrvDirVar) + "=" + (scratch / "orv").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch / "no-bus").string()};
  const pid_t pid =
      tess::fakes::spawn_program({tessary.string(), "daemon", "run"}, env, "/dev/null", scratch / "stderr");
  if (pid <= 0) return state.SkipWithError("cannot start the daemon");

  const fs::path log = config / "daemon.log";
  double cpu = 0, wall = 0;
  std::optional<long> rss, peak;
  bool measured = false;
  for (auto _ : state) {
    if (!wait_for_line(log, "cycle: ⚙hub end", 60s)) break;
    std::this_thread::sleep_for(1s);  // the first pass's tail: command answers, log writes
    const auto t0 = std::chrono::steady_clock::now();
    const auto cpu0 = tess::bench::cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(window_secs));
    const auto cpu1 = tess::bench::cpu_seconds(pid);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rss = tess::bench::status_kb(pid, "VmRSS");
    peak = tess::bench::status_kb(pid, "VmHWM");
    if (!cpu0 || !cpu1 || !rss || !peak) break;
    cpu = *cpu1 - *cpu0;
    // One pass only: the window lay between passes.
    const std::string text = slurp(log);
    const std::string begin = "cycle: ⚙hub begin\n";
    measured = text.find(begin) == text.rfind(begin);
  }

  tess::bench::kill_and_reap(pid);
  const std::string daemon_log = slurp(log);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  if (!measured) return state.SkipWithError(("the daemon did not come to rest:\n" + daemon_log).c_str());

  state.counters["window_s"] = wall;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  state.counters["rss_MB"] = static_cast<double>(*rss) / 1024.0;
  state.counters["peak_rss_MB"] = static_cast<double>(*peak) / 1024.0;
}
BENCHMARK(idle_daemon)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
