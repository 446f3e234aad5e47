// An idle shell instance, run for real under fake-orv: the instance's own CPU
// time per pass (children excluded) and its peak resident memory.
// Goal: under 1% of one core and under 20 MB resident.
//
//   shell_idle_bench [passes]      (default 240, about a minute)
//
// The binaries are found next to this one in the build tree; TESSARY_BIN and
// FAKE_ORV override them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_orv.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path locate(const char* variable, const fs::path& relative) {
  if (const char* set = std::getenv(variable)) return set;
  return fs::read_symlink("/proc/self/exe").parent_path() / relative;
}

// User plus system CPU time of the process itself, in seconds.
std::optional<double> own_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  if (f.size() < 13) return std::nullopt;
  // After the name: state(0) ... utime(11) stime(12).
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// VmHWM, the peak resident set, in kB.
std::optional<long> peak_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return std::nullopt;
}

std::size_t polls(const tess::fakes::FakeOrvDir& orv) { return orv.calls_of("poll").size(); }

bool wait_for_polls(const tess::fakes::FakeOrvDir& orv, std::size_t count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (polls(orv) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t passes = argc > 1 ? std::stoul(argv[1]) : 240;
  constexpr std::size_t kWarmUp = 20;
  const fs::path tessary = locate("TESSARY_BIN", "../tessary");
  const fs::path fake_orv = locate("FAKE_ORV", "../tests/fake-bin/fake-orv");
  for (const auto& bin : {tessary, fake_orv})
    if (!fs::exists(bin)) {
      std::fprintf(stderr, "shell_idle_bench: %s not found (build everything first)\n", bin.c_str());
      return 1;
    }

  std::string pattern = (fs::temp_directory_path() / "tessary-idle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path scratch = pattern;
  fs::create_directories(scratch / "config");
  tess::fakes::FakeOrvDir orv(scratch / "orv");
  // An owner that stays idle: one digest read on the edge, then one every twelfth check.
  orv.set_sticky_activity({R"(<EVENT type="activity" state="idle" from="agent-1" since="100">)"});
  orv.set_digest(R"({"turns":[{"input_seq":1,"entries":[]}]})");

  const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + scratch.string(),
                                        "TESSARY_CONFIG_DIR=" + (scratch / "config").string(),
                                        "TESSARY_GITHUB_API_URL=http://127.0.0.1:9",
                                        "TESSARY_GITHUB_UPLOADS_URL=http://127.0.0.1:9",
                                        "ORV_BIN=" + fake_orv.string(),
                                        std::string(tess::fakes::kFakeOrvDirVar) + "=" + (scratch / "orv").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch / "no-bus").string()};
  const std::vector<std::string> args = {tessary.string(), "--link", "bench-link", "--id", "bench-shell"};
  std::vector<char*> argv_ptrs, env_ptrs;
  for (const auto& a : args) argv_ptrs.push_back(const_cast<char*>(a.c_str()));
  argv_ptrs.push_back(nullptr);
  for (const auto& e : env) env_ptrs.push_back(const_cast<char*>(e.c_str()));
  env_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, tessary.c_str(), &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "shell_idle_bench: cannot start %s\n", tessary.c_str());
    return 1;
  }

  int rc = 1;
  const auto limit = std::chrono::seconds(30 + passes);  // a pass is 250 ms plus its child
  if (wait_for_polls(orv, kWarmUp, limit)) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto cpu0 = own_cpu_seconds(pid);
    if (wait_for_polls(orv, kWarmUp + passes, limit)) {
      const auto t1 = std::chrono::steady_clock::now();
      const auto cpu1 = own_cpu_seconds(pid);
      const auto rss = peak_rss_kb(pid);
      const std::size_t measured = polls(orv) - kWarmUp;
      if (cpu0 && cpu1 && rss) {
        const double wall = std::chrono::duration<double>(t1 - t0).count();
        const double cpu = *cpu1 - *cpu0;
        std::printf("idle passes measured      %zu (after %zu warm-up passes)\n", measured, kWarmUp);
        std::printf("wall time                 %.2f s (%.1f ms per pass)\n", wall, 1000.0 * wall / measured);
        std::printf("instance CPU time         %.3f s (%.3f ms per pass)\n", cpu, 1000.0 * cpu / measured);
        std::printf("instance CPU share        %.3f %% of one core (goal < 1 %%)\n", 100.0 * cpu / wall);
        std::printf("instance peak resident    %.1f MB (goal < 20 MB)\n", static_cast<double>(*rss) / 1024.0);
        std::printf("digest reads              %zu\n", orv.calls_of("endpoint-digest").size());
        rc = 0;
      }
    }
  }
  if (rc != 0) std::fprintf(stderr, "shell_idle_bench: the instance did not keep polling\n");

  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return rc;
}
