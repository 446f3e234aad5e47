#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tess {

struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH; never run through a shell
  std::string stdin_data;         // written to the child, then its stdin is closed
  // The child (and its process group) is killed when it has not ended by then.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ProcessResult {
  int exit_code = -1;      // the child's exit code; -1 when it died of a signal
  int signal = 0;          // the signal that ended it, or 0
  bool timed_out = false;  // killed because the time limit passed
  std::string stdout_data;
  std::string stderr_data;
  bool success() const { return !timed_out && signal == 0 && exit_code == 0; }
};

// Runs child programs. A failure means the program could not be started (or
// waited for); the error text is the system's description, e.g. "No such file or directory".
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Result<ProcessResult> run(const ProcessRequest& request) = 0;
};

// Variables a child never receives: the tokens' own variables. No child
// (`orv`, `gh`) needs them, and a secret handed to every child is a secret
// spread further than it must be.
inline constexpr std::array<std::string_view, 2> kWithheldVariables{"TESSARY_GITHUB_TOKEN", "TESSARY_DISCORD_TOKEN"};

// posix_spawn with three pipes; stdin is fed and stdout/stderr drained together
// in one poll loop, so no pipe can fill up and deadlock either side. The child
// inherits this process's environment as it stands at the call, without
// `kWithheldVariables`, and leads a process group of its own.
//
// The run ends with the child itself: once it has exited, its exit status is
// the answer, whatever it left running. Its output is read until the pipes
// close, or for a short grace when a process it started still holds them
// (a background service it launched, say). Then, after every end, a normal
// exit too, whatever the child left in its process group is killed. A run is
// timed out only when the child itself has not ended within the time limit.
class SystemProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessResult> run(const ProcessRequest& request) override;
};

}  // namespace tess
