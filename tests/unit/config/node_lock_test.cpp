/*
 * Tests the daemon lock kept in a configuration directory. acquire_daemon_lock returns Acquired
 * together with the open file, or Held when another open already holds daemon.lock. On Acquired it
 * writes the caller's pid and version to daemon.info. probe_daemon_lock reports the holder's
 * DaemonInfo only while the lock is held, and reads daemon.info only in that case. Child forks a
 * second process and talks to it over two pipes. That lets the tests take the lock in another
 * process, kill that process, and race probes against acquires.
 */
#include "config/node_lock.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.hpp"

namespace tess::config {
namespace {

using test_support::error_text;
using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// The daemon.info text an Acquired lock in this process writes, with version "0.23.0".
std::string own_info() { return "pid = " + std::to_string(::getpid()) + "\nversion = \"0.23.0\"\n"; }

// The probe's answer; an error fails the test.
std::optional<DaemonInfo> probe(const std::filesystem::path& dir) {
  // probe_daemon_lock yields Result<optional<DaemonInfo>>. Here an error is recorded as a test
  // failure and then treated as "no daemon" so the test can go on.
  auto r = probe_daemon_lock(dir);
  EXPECT_TRUE(r) << r.error().full();
  return r ? *r : std::nullopt;
}

// Throwing lets a failed acquire end the test with the error text, which googletest reports for
// uncaught exceptions.
NodeLock::Kind kind_of(const Result<NodeLock>& r) {
  if (!r) throw std::runtime_error(r.error().full());
  return r->kind;
}

// A forked child running `body` with one pipe to the parent and one from it.
// The child never returns into the test framework.
class Child {
 public:
  // up carries bytes from child to parent, down from parent to child. Each side closes the ends it
  // does not use. That way the child sees end-of-file on down as soon as the parent closes its
  // write end.
  explicit Child(const std::function<int(int to_parent, int from_parent)>& body) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      // Exit code when body throws, so a thrown exception shows up in wait() as 99.
      int code = 99;
      try {
        code = body(up[1], down[0]);
      } catch (...) {
      }
      ::_exit(code);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_child_ = up[0];
    to_child_ = down[1];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child that is still running, so no process outlives the test or stays a
  // zombie. wait() sets pid_ to -1, which skips this.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (from_child_ >= 0) ::close(from_child_);
    if (to_child_ >= 0) ::close(to_child_);
  }

  pid_t pid() const { return pid_; }

  // Blocks until the child sends its one-byte report.
  char receive() {
    char c = '?';
    // Retries only on EINTR. If the child exits without writing, read returns 0 and '?' is
    // returned.
    while (::read(from_child_, &c, 1) < 0 && errno == EINTR) {
    }
    return c;
  }

  // Closing the parent's end is the child's signal to finish.
  void signal_finish() {
    ::close(to_child_);
    to_child_ = -1;
  }

  void kill_now() { ::kill(pid_, SIGKILL); }

  // The child's exit code, or -1 when a signal ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child killed by SIGKILL is not WIFEXITED, so it yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
  int to_child_ = -1;
};

void send(int fd, char c) {
  while (::write(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

// The second acquire runs in the same process as the first and must still see Held, so the lock
// must conflict between two opens within one process.
TEST(NodeLock, AnotherOpenInTheSameProcessFindsItHeld) {
  ScratchDir dir;
  auto first = acquire_daemon_lock(dir.path());
  ASSERT_EQ(kind_of(first), NodeLock::Kind::Acquired);
  ASSERT_TRUE(first->file.has_value());
  EXPECT_EQ(slurp(dir / "daemon.info"), own_info());
  // The lock file stays empty. The identity lives only in daemon.info.
  EXPECT_EQ(slurp(dir / "daemon.lock"), "");

  // Overwriting daemon.info shows that a Held acquire does not rewrite it, and that the probe
  // returns the file's contents as they stand.
  spit(dir / "daemon.info", "pid = 1\nversion = \"marker\"\n");
  auto second = acquire_daemon_lock(dir.path());
  EXPECT_EQ(kind_of(second), NodeLock::Kind::Held);
  EXPECT_FALSE(second->file.has_value());
  EXPECT_EQ(slurp(dir / "daemon.info"), "pid = 1\nversion = \"marker\"\n");  // untouched

  EXPECT_EQ(probe(dir.path()), std::optional<DaemonInfo>(DaemonInfo{1, "marker"}));
  // The probe's own open and close of the file leave the holder's lock in place.
  EXPECT_EQ(kind_of(acquire_daemon_lock(dir.path())), NodeLock::Kind::Held);

  // Replacing the Acquired result with an error destroys the NodeLock it held, which releases the
  // lock.
  first = fail("released");
  EXPECT_EQ(probe(dir.path()), std::optional<DaemonInfo>{});
  EXPECT_EQ(kind_of(acquire_daemon_lock(dir.path())), NodeLock::Kind::Acquired);
}

TEST(NodeLock, AChildProcessHoldsItUntilKilled) {
  ScratchDir scratch;
  const auto dir = scratch / "cfg" / "nested";  // created by the acquire
  // The child takes the lock in the nested directory, reports 'A', 'H' or 'E', then blocks reading
  // from the parent until the pipe closes or it is killed.
  Child child([&](int to_parent, int from_parent) {
    auto r = acquire_daemon_lock(dir);
    send(to_parent, !r ? 'E' : r->kind == NodeLock::Kind::Acquired ? 'A' : 'H');
    char c;
    while (::read(from_parent, &c, 1) > 0) {
    }
    return 0;
  });
  ASSERT_EQ(child.receive(), 'A');

  EXPECT_EQ(kind_of(acquire_daemon_lock(dir)), NodeLock::Kind::Held);
  const DaemonInfo child_info{static_cast<std::uint32_t>(child.pid()), "0.23.0"};
  EXPECT_EQ(probe(dir), std::optional<DaemonInfo>(child_info));

  // SIGKILL allows no cleanup, so the lock is released only by the process ending.
  child.kill_now();
  EXPECT_EQ(child.wait(), -1);
  EXPECT_EQ(probe(dir), std::optional<DaemonInfo>{});
  // The dead child's daemon.info remains, yet the probe reports no daemon, because only a held
  // lock counts.
  EXPECT_EQ(slurp(dir / "daemon.info"), "pid = " + std::to_string(child_info.pid) + "\nversion = \"0.23.0\"\n");

  auto next = acquire_daemon_lock(dir);
  EXPECT_EQ(kind_of(next), NodeLock::Kind::Acquired);
  EXPECT_EQ(slurp(dir / "daemon.info"), own_info());
}

// The prober runs probes in a tight loop while the parent tries 500 acquires. Each acquire must
// succeed, so a probe may never hold the lock in a way that makes an acquire see it as Held.
TEST(NodeLock, ProbingNeverKeepsADaemonFromStarting) {
  ScratchDir dir;
  ASSERT_EQ(kind_of(acquire_daemon_lock(dir.path())), NodeLock::Kind::Acquired);  // leaves daemon.lock behind

  // The child probes as fast as it can until told to stop; every start
  // attempt in between must still get the lock.
  Child prober([&](int to_parent, int from_parent) {
    (void)probe_daemon_lock(dir.path());
    send(to_parent, 'R');
    for (;;) {
      (void)probe_daemon_lock(dir.path());
      pollfd stop{from_parent, POLLIN, 0};
      // A zero timeout keeps poll from blocking. It reports ready once the parent has closed its
      // end.
      if (::poll(&stop, 1, 0) > 0) return 0;
    }
  });
  ASSERT_EQ(prober.receive(), 'R');

  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    auto r = acquire_daemon_lock(dir.path());
    // An error and a Held result both count as refusals.
    if (!r || r->kind != NodeLock::Kind::Acquired) ++refused;
  }
  // The parent closes the pipe only after all 500 attempts, so every attempt overlapped the
  // probing.
  prober.signal_finish();
  EXPECT_EQ(prober.wait(), 0);
  EXPECT_EQ(refused, 0);
}

TEST(NodeLock, ProbeOfAnUnusedDirectoryCreatesNothing) {
  ScratchDir dir;
  EXPECT_EQ(probe(dir.path()), std::optional<DaemonInfo>{});
  // Probing must not create daemon.lock, daemon.info or a missing directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(probe(dir / "missing"), std::optional<DaemonInfo>{});
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // An unheld lock means no daemon, whatever daemon.info says; it is not read.
  spit(dir / "daemon.lock", "");
  // Invalid TOML that would fail to parse if the probe read it.
  spit(dir / "daemon.info", "not toml at all [");
  EXPECT_EQ(probe(dir.path()), std::optional<DaemonInfo>{});
}

TEST(NodeLock, ProbeOfAHeldLockReadsTheIdentity) {
  ScratchDir dir;
  auto held = acquire_daemon_lock(dir.path());
  ASSERT_EQ(kind_of(held), NodeLock::Kind::Acquired);
  const std::string info_path = (dir / "daemon.info").string();
  struct Case {
    const char* name;
    std::optional<std::string> info;  // none: no daemon.info
    std::string expected;
  };
  // While the lock is held, problems with daemon.info are errors. A missing file gives a "read"
  // error with its full path. A parse failure names only "daemon.info". An empty file counts as a
  // missing pid. Extra keys and tables are ignored.
  const Case cases[] = {
      {"missing", std::nullopt, "read " + info_path + ": No such file or directory"},
      {"without pid", "version = \"0.23.0\"\n", "parse daemon.info: missing field `pid`"},
      {"half written", "", "parse daemon.info: missing field `pid`"},
      {"extra keys", "host = \"n\"\npid = 77\nversion = \"0.22.1\"\n[more]\nx = 1\n", "(success)"},
  };
  for (const Case& c : cases) {
    // Resets daemon.info so each case starts without it.
    std::filesystem::remove(dir / "daemon.info");
    if (c.info) spit(dir / "daemon.info", *c.info);
    auto r = probe_daemon_lock(dir.path());
    // error_text gives "(success)" for a successful result, which the last case expects.
    EXPECT_EQ(error_text(r), c.expected) << c.name;
    if (r) {
      EXPECT_EQ(*r, std::optional<DaemonInfo>(DaemonInfo{77, "0.22.1"}));
    }
  }
}

// Failures are named by step: "create" for the directory, "open" for daemon.lock, "write" for
// daemon.info. The final probe and acquire show that a failed write does not leave the lock held.
TEST(NodeLock, FailuresNameTheirStepAndNeverLeaveTheLockTaken) {
  ScratchDir scratch;
  spit(scratch / "file", "");
  auto under_file = acquire_daemon_lock(scratch / "file" / "cfg");
  EXPECT_EQ(error_text(under_file), "create " + (scratch / "file" / "cfg").string() + ": Not a directory");

  const auto dir = scratch / "cfg";
  std::filesystem::create_directories(dir / "daemon.lock");
  EXPECT_EQ(error_text(acquire_daemon_lock(dir)), "open " + (dir / "daemon.lock").string() + ": Is a directory");
  EXPECT_EQ(error_text(probe_daemon_lock(dir)), "open " + (dir / "daemon.lock").string() + ": Is a directory");
  std::filesystem::remove(dir / "daemon.lock");

  std::filesystem::create_directory(dir / "daemon.info");
  EXPECT_EQ(error_text(acquire_daemon_lock(dir)), "write " + (dir / "daemon.info").string() + ": Is a directory");
  std::filesystem::remove(dir / "daemon.info");
  EXPECT_EQ(probe(dir), std::optional<DaemonInfo>{});
  EXPECT_EQ(kind_of(acquire_daemon_lock(dir)), NodeLock::Kind::Acquired);
}

}  // namespace
}  // namespace tess::config
