#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/spawn_program.hpp"

// What the benchmarks that run the real `tessary` binary share: finding the
// binaries, a scratch folder, ending the process, and reading its CPU time
// and memory from /proc.
namespace tess::bench {

// The path in `variable`, else `relative` to the folder of this benchmark's
// own executable in the build tree.
inline std::filesystem::path locate(const char* variable, const std::filesystem::path& relative) {
  if (const char* set = std::getenv(variable)) return set;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative;
}

// The whole file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A new folder under the system's temporary folder, its name `prefix` and six
// random characters; empty when it cannot be made.
inline std::filesystem::path make_scratch(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Polls `done` every 100 ms for at most `limit`; true once it holds.
inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// User plus system CPU time of the process itself (every thread, no
// children), in seconds.
inline std::optional<double> cpu_seconds(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  if (f.size() < 13) return std::nullopt;
  // After the name: state(0) ... utime(11) stime(12).
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "Name:   123 kB" field of /proc/PID/status (VmRSS, VmHWM, …), in kB.
inline std::optional<long> status_kb(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  return std::nullopt;
}

// Starts a new peak (VmHWM) of the process at its present resident size;
// false when the system refused.
inline bool reset_peak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The machine's load average over the last minute; none when unreadable.
inline std::optional<double> load_average() {
  std::istringstream in(slurp("/proc/loadavg"));
  double one = 0;
  if (!(in >> one)) return std::nullopt;
  return one;
}

// Ends the process with SIGKILL and reaps it.
inline void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace tess::bench
