#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "core/os_error.hpp"
#include "core/unique_fd.hpp"

extern char** environ;

namespace tess {
namespace {

using Fd = UniqueFd;

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

void ignore_sigpipe_once() {
  // A child that exits without reading its stdin must surface as a short write,
  // not kill this process.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 365);
// How long the output is still read once the child has ended: what it wrote
// is already in the pipes, and a process it left behind may hold them open.
constexpr std::chrono::milliseconds kOutputGrace{100};
// How often the child is checked for its end where no pidfd tells it.
constexpr std::chrono::milliseconds kEndCheckStep{5};

// Milliseconds until `deadline` for poll(), at least 1 and never past INT_MAX.
int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 1, std::numeric_limits<int>::max()));
}

// True once the child has ended; it is left unreaped for the caller's waitpid,
// so its pid (and with it its process group's id) stays taken until then.
bool has_ended(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // nothing left to wait for; the caller's waitpid reports it
  }
}

// Waits until the child has ended or the deadline passed; false on the
// deadline. `pidfd` (when the system gives one) lets poll() sleep until either
// happens; without one, the child is checked every few milliseconds.
bool wait_until(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (has_ended(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, poll_timeout(deadline));
    } else {
      const auto step =
          std::min<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(), kEndCheckStep);
      std::this_thread::sleep_for(step);
    }
  }
}

// This process's environment without the withheld variables. The strings stay
// owned by `environ`; the list is only valid until the environment changes.
std::vector<char*> child_environment() {
  std::vector<char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool withheld = false;
    for (const std::string_view secret : kWithheldVariables) withheld = withheld || name == secret;
    if (!withheld) env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

Result<ProcessResult> SystemProcessRunner::run(const ProcessRequest& request) {
  if (request.argv.empty()) return fail("empty command line");
  ignore_sigpipe_once();

  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(errno_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The calling thread may block signals (worker threads often do); the child
  // starts with none blocked, as a program started from a shell would.
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigmask(&attr, &unblocked);
  // The child leads a process group of its own, so that a child killed past
  // its time limit takes along whatever it started (a wrapper script's worker).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp = child_environment();
  pid_t pid = 0;
  const int spawn_err = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawn_err != 0) return fail(errno_text(spawn_err));

  in_r.reset();
  out_w.reset();
  err_w.reset();
  if (request.stdin_data.empty()) in_w.reset();
  if (in_w.get() >= 0) ::fcntl(in_w.get(), F_SETFL, ::fcntl(in_w.get(), F_GETFL) | O_NONBLOCK);

  ProcessResult result;
  std::size_t written = 0;
  // No limit: a deadline that never comes. A limit is capped at a year so the
  // deadline cannot overflow the clock.
  const bool limited = request.time_limit.has_value();
  const auto deadline = limited ? std::chrono::steady_clock::now() +
                                      std::min<std::chrono::milliseconds>(*request.time_limit, kLongestLimit)
                                : std::chrono::steady_clock::time_point::max();
  // Readable once the child has ended; -1 where the system has no pidfds.
  const Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Set once the child has ended: its exit status decides the run, and its
  // output is read until the pipes close or the grace passes, whichever
  // comes first. A process it left behind may hold them open for ever.
  std::optional<std::chrono::steady_clock::time_point> grace_end;
  std::array<char, 65536> buffer{};

  while (out_r.get() >= 0 || err_r.get() >= 0 || in_w.get() >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (!grace_end && has_ended(pid)) {
      grace_end = now + kOutputGrace;
      in_w.reset();  // nobody reads it any more
    }
    if (grace_end && now >= *grace_end) break;
    if (!grace_end && now >= deadline) {
      result.timed_out = true;
      break;
    }

    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    if (in_w.get() >= 0) fds[count++] = {in_w.get(), POLLOUT, 0};
    if (out_r.get() >= 0) fds[count++] = {out_r.get(), POLLIN, 0};
    if (err_r.get() >= 0) fds[count++] = {err_r.get(), POLLIN, 0};
    if (!grace_end && pidfd.get() >= 0) fds[count++] = {pidfd.get(), POLLIN, 0};
    auto wake = grace_end ? *grace_end : deadline;
    if (!grace_end && pidfd.get() < 0) wake = std::min(wake, now + kEndCheckStep);
    const int timeout_ms = wake == std::chrono::steady_clock::time_point::max() ? -1 : poll_timeout(wake);

    const int ready = ::poll(fds.data(), count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd == pidfd.get()) continue;  // the child's end is checked above
      if (fds[i].fd == in_w.get()) {
        const ssize_t n = ::write(in_w.get(), request.stdin_data.data() + written, request.stdin_data.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
          in_w.reset();  // child closed its stdin
        else if (written == request.stdin_data.size())
          in_w.reset();
        continue;
      }
      Fd& source = fds[i].fd == out_r.get() ? out_r : err_r;
      std::string& sink = fds[i].fd == out_r.get() ? result.stdout_data : result.stderr_data;
      const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
      if (n > 0)
        sink.append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        source.reset();
    }
  }

  // The pipes can reach end of file long before the child ends (it may close
  // them, or hand them to nobody), so the time limit still holds while waiting.
  if (!result.timed_out && !grace_end && !wait_until(pid, pidfd.get(), deadline)) result.timed_out = true;
  // Past its limit the child goes with its whole process group; once it has
  // ended, what it left in its group goes too (it still holds the group's id,
  // unreaped, so no other group can be hit).
  ::kill(-pid, SIGKILL);
  if (result.timed_out) ::kill(pid, SIGKILL);  // in case it left its group
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(errno_text(errno));
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace tess
