#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/spawn_program.hpp"
#include "support/test_support.hpp"

// Running the real `tessary` binary from the end-to-end tests.
namespace tess::e2e {

using test_support::wait_until;

using fakes::spawn_program;

// One run of the binary with its own environment; standard output and error
// go to files. Killed (if still running) when the object goes.
class Spawned {
 public:
  using Argv = std::vector<std::string>;

  Spawned(const Argv& args, const Argv& env, const std::filesystem::path& out, const std::filesystem::path& err) {
    Argv argv{TESSARY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn_program(argv, env, out, err);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  ~Spawned() { kill(); }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code once the process has ended within `limit`; none while it runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    wait_until(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
          return exit_code_.has_value();
        },
        limit);
    return exit_code_;
  }

  // Ends the process with SIGKILL (if it still runs) and reaps it.
  void kill() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_code_ = 128 + SIGKILL;
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace tess::e2e
