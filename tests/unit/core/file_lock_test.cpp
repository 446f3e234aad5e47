/*
 * Tests LockFile, a lock taken with try_lock on one open of a file. The lock belongs to the open
 * LockFile rather than to the process. A second open in the same process is refused, and closing
 * some other open of the file leaves the lock in place. The lock goes away only when the holding
 * LockFile is destroyed. locked_elsewhere only asks and never takes the lock, and a spawned child
 * does not keep the lock alive.
 */
#include "core/file_lock.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "support/test_support.hpp"

extern char** environ;

namespace tess {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// Throws on an open error and on an empty optional, so a failed open ends the test; open yields a
// result holding an optional LockFile, hence the double dereference.
LockFile open_lock(const std::filesystem::path& path) {
  auto f = LockFile::open(path, LockFile::OpenMode::CreateIfMissing);
  if (!f) throw std::runtime_error(f.error().full());
  if (!*f) throw std::runtime_error("lock file missing");
  return std::move(**f);
}

TEST(LockFile, TwoOpensInOneProcessConflict) {
  ScratchDir dir;
  const auto path = dir / "daemon.lock";
  // Kept in an optional so reset() can destroy it mid-test, which releases the lock.
  std::optional<LockFile> holder = open_lock(path);
  LockFile other = open_lock(path);

  ASSERT_EQ(holder->try_lock(), LockFile::Attempt::Taken);
  EXPECT_EQ(other.try_lock(), LockFile::Attempt::Refused);
  EXPECT_EQ(other.locked_elsewhere(), true);
  EXPECT_EQ(holder->locked_elsewhere(), false);  // its own lock does not count

  holder.reset();
  EXPECT_EQ(other.locked_elsewhere(), false);
  EXPECT_EQ(other.try_lock(), LockFile::Attempt::Taken);
}

TEST(LockFile, ClosingAnotherOpenOfTheFileKeepsTheLock) {
  // Classic record locks would vanish here: they belong to the process and
  // drop when any of its descriptors of the file closes.
  ScratchDir dir;
  const auto path = dir / "daemon.lock";
  LockFile holder = open_lock(path);
  ASSERT_EQ(holder.try_lock(), LockFile::Attempt::Taken);
  {
    LockFile asker = open_lock(path);
    EXPECT_EQ(asker.locked_elsewhere(), true);
  }
  // The holder's lock outlived asker's close, so a fresh open is still refused.
  LockFile later = open_lock(path);
  EXPECT_EQ(later.try_lock(), LockFile::Attempt::Refused);
}

TEST(LockFile, AskingNeverTakesTheLock) {
  ScratchDir dir;
  const auto path = dir / "daemon.lock";
  LockFile asker = open_lock(path);
  LockFile taker = open_lock(path);
  EXPECT_EQ(asker.locked_elsewhere(), false);
  EXPECT_EQ(taker.try_lock(), LockFile::Attempt::Taken);
}

TEST(LockFile, OpenModes) {
  ScratchDir dir;
  // ExistingOnly on a missing file succeeds with an empty optional rather than an error, even when
  // the parent directory is missing, and creates nothing.
  auto missing = LockFile::open(dir / "absent", LockFile::OpenMode::ExistingOnly);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto missing_dir = LockFile::open(dir / "no-dir" / "absent", LockFile::OpenMode::ExistingOnly);
  ASSERT_TRUE(missing_dir);
  EXPECT_FALSE(missing_dir->has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));

  spit(dir / "kept", "content");
  ASSERT_TRUE(LockFile::open(dir / "kept", LockFile::OpenMode::CreateIfMissing));
  EXPECT_EQ(slurp(dir / "kept"), "content");  // never truncated

  // A path through a regular file is an error this time, carrying the system's text for ENOTDIR.
  auto not_dir = LockFile::open(dir / "kept" / "x", LockFile::OpenMode::CreateIfMissing);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().full(), "Not a directory");
}

TEST(LockFile, ChildProgramsDoNotInheritTheLock) {
  ScratchDir dir;
  const auto path = dir / "daemon.lock";
  std::optional<LockFile> holder = open_lock(path);
  ASSERT_EQ(holder->try_lock(), LockFile::Attempt::Taken);

  // `cat` runs until its standard input closes, so it is alive while we look.
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the read end, dup'd onto its stdin; the
  // write end stays here, so cat lives until it is closed below.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  char arg0[] = "cat";
  char* argv[] = {arg0, nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, "cat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  ASSERT_EQ(spawned, 0);

  // Released while cat still runs: had the child inherited the lock, the next try_lock would be
  // refused.
  holder.reset();
  LockFile next = open_lock(path);
  EXPECT_EQ(next.try_lock(), LockFile::Attempt::Taken);

  ::close(fds[1]);
  // waitpid reaps cat once closing the write end has ended its input.
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace tess
