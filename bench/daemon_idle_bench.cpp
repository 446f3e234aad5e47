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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/fake_orv.hpp"
#include "requests/watch_registry.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path idle_daemon_locate(const char* variable, const fs::path& relative) {
  if (const char* set = std::getenv(variable)) return set;
  return fs::read_symlink("/proc/self/exe").parent_path() / relative;
}

std::string idle_daemon_slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// User plus system CPU time of the whole process, in seconds.
std::optional<double> idle_daemon_cpu_seconds(pid_t pid) {
  const std::string stat = idle_daemon_slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  if (f.size() < 13) return std::nullopt;
  // After the name: state(0) ... utime(11) stime(12).
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "Name:   123 kB" field of /proc/PID/status, in kB.
std::optional<long> idle_daemon_status_kb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return std::nullopt;
}

bool idle_daemon_wait_for(const fs::path& log, const std::string& line, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (idle_daemon_slurp(log).find(line + "\n") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

pid_t idle_daemon_spawn(const fs::path& tessary, const std::vector<std::string>& env, const fs::path& err) {
  const std::vector<std::string> args = {tessary.string(), "daemon", "run"};
  std::vector<char*> argv_ptrs, env_ptrs;
  for (const auto& a : args) argv_ptrs.push_back(const_cast<char*>(a.c_str()));
  argv_ptrs.push_back(nullptr);
  for (const auto& e : env) env_ptrs.push_back(const_cast<char*>(e.c_str()));
  env_ptrs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, tessary.c_str(), &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

void idle_daemon(benchmark::State& state) {
  const char* window_env = std::getenv("TESSARY_IDLE_WINDOW_SECS");
  const int window_secs = std::min(50, window_env != nullptr ? std::atoi(window_env) : 20);
  const fs::path tessary = idle_daemon_locate("TESSARY_BIN", "../tessary");
  const fs::path fake_orv = idle_daemon_locate("FAKE_ORV", "../tests/fake-bin/fake-orv");
  for (const auto& bin : {tessary, fake_orv})
    if (!fs::exists(bin)) return state.SkipWithError((bin.string() + " not found (build everything first)").c_str());

  std::string pattern = (fs::temp_directory_path() / "tessary-daemon-idle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return state.SkipWithError("no scratch directory");
  const fs::path scratch = pattern;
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
  const pid_t pid = idle_daemon_spawn(tessary, env, scratch / "stderr");
  if (pid <= 0) return state.SkipWithError("cannot start the daemon");

  const fs::path log = config / "daemon.log";
  double cpu = 0, wall = 0;
  std::optional<long> rss, peak;
  bool measured = false;
  for (auto _ : state) {
    if (!idle_daemon_wait_for(log, "cycle: ⚙hub end", 60s)) break;
    std::this_thread::sleep_for(1s);  // the first pass's tail: command answers, log writes
    const auto t0 = std::chrono::steady_clock::now();
    const auto cpu0 = idle_daemon_cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(window_secs));
    const auto cpu1 = idle_daemon_cpu_seconds(pid);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rss = idle_daemon_status_kb(pid, "VmRSS");
    peak = idle_daemon_status_kb(pid, "VmHWM");
    if (!cpu0 || !cpu1 || !rss || !peak) break;
    cpu = *cpu1 - *cpu0;
    // One pass only: the window lay between passes.
    const std::string text = idle_daemon_slurp(log);
    const std::string begin = "cycle: ⚙hub begin\n";
    measured = text.find(begin) == text.rfind(begin);
  }

  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string daemon_log = idle_daemon_slurp(log);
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
