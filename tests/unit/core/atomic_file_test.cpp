/*
 * Tests the two ways of writing a file. write_file writes in place, creating or truncating.
 * replace_file writes to the target plus ".tmp", then renames that over the target. A failure in
 * the write step names the temporary file and leaves the target alone; a failure in the rename
 * names the target and keeps the temporary file. ReplacePhrases can change the wording and the
 * clean-up.
 */
#include "core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace tess {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

TEST(AtomicFile, WriteInPlaceCreatesAndTruncates) {
  ScratchDir dir;
  const auto path = dir / "f.txt";
  // The first text is longer, so a missed truncation would leave its tail after "short\n".
  ASSERT_TRUE(write_file(path, "a longer first text\n"));
  ASSERT_TRUE(write_file(path, "short\n"));
  EXPECT_EQ(slurp(path), "short\n");
}

TEST(AtomicFile, ReplaceLeavesOnlyTheNewFile) {
  ScratchDir dir;
  const auto path = dir / "daemon.toml";
  spit(path, "old\n");
  ASSERT_TRUE(replace_file(path, "new\n"));
  EXPECT_EQ(slurp(path), "new\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "daemon.toml.tmp"));
}

TEST(AtomicFile, FailedRenameNamesTheTargetAndKeepsTheTemporaryFile) {
  ScratchDir dir;
  const auto path = dir / "daemon.toml";
  std::filesystem::create_directories(path / "occupied");  // a directory cannot be renamed over
  auto r = replace_file(path, "new\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "replace " + path.string() + ": Is a directory");
  // The temporary file keeps the new text, so it is not lost.
  EXPECT_EQ(slurp(dir / "daemon.toml.tmp"), "new\n");
}

TEST(AtomicFile, AFailedRenameCanBeTheSystemsMessageAloneAndRemoveTheTemporaryFile) {
  ScratchDir dir;
  const auto path = dir / "bag.json";
  std::filesystem::create_directories(path / "occupied");
  // With these phrases the error is the system's message alone, and the temporary file is removed
  // after the rename fails.
  auto r = replace_file(path, "new\n", ReplacePhrases{"write it", "", true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "bag.json.tmp"));

  // The next write takes a fresh temporary file.
  std::filesystem::remove_all(path);
  ASSERT_TRUE(replace_file(path, "newer\n", ReplacePhrases{"write it", "", true}));
  EXPECT_EQ(slurp(path), "newer\n");
}

TEST(AtomicFile, FailedTemporaryWriteNamesTheTemporaryFileAndKeepsTheTarget) {
  ScratchDir dir;
  const auto path = dir / "daemon.toml";
  spit(path, "old\n");
  // Occupying the temporary path makes the write step fail before any rename.
  std::filesystem::create_directory(dir / "daemon.toml.tmp");
  auto r = replace_file(path, "new\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "write " + path.string() + ".tmp: Is a directory");
  EXPECT_EQ(slurp(path), "old\n");
}

}  // namespace
}  // namespace tess
