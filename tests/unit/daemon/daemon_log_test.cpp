/*
 * Tests append_daemon_log, which adds the given text and one line feed to daemon.log in the given
 * directory, and scrub_secret. Appends never report failure: a line that cannot be written is
 * dropped, and no directory is created. Lines from threads writing at the same time stay whole.
 */
#include "daemon/daemon_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace tess::daemon {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// The text is written as given: an empty string gives an empty line, and embedded line feeds and
// literal backslash sequences are kept.
TEST(DaemonLog, AppendsTheTextAsGivenAndOneLineFeed) {
  ScratchDir dir;
  spit(dir / "daemon.log", "earlier line\n");
  append_daemon_log(dir.path(), "daemon v0.23.0 starting (pid 7)");
  append_daemon_log(dir.path(), "");
  append_daemon_log(dir.path(), "two\nlines \\n kept");
  append_daemon_log(dir.path(), "watch engine: registry reloaded — 1 repos (acme/hub)");
  EXPECT_EQ(slurp(dir / "daemon.log"),
            "earlier line\ndaemon v0.23.0 starting (pid 7)\n\ntwo\nlines \\n kept\n"
            "watch engine: registry reloaded — 1 repos (acme/hub)\n");
}

// Each append reaches the file by its path, so after the file is removed the next line creates a
// new log holding only itself.
TEST(DaemonLog, ADeletedLogStartsAfreshWithTheNextLine) {
  ScratchDir dir;
  append_daemon_log(dir.path(), "before");
  std::filesystem::remove(dir / "daemon.log");
  append_daemon_log(dir.path(), "after");
  EXPECT_EQ(slurp(dir / "daemon.log"), "after\n");
}

TEST(DaemonLog, ALineThatCannotBeWrittenIsLostSilently) {
  ScratchDir dir;
  // No such directory: nothing is created, not even the directory.
  append_daemon_log(dir / "missing", "lost");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // A log that cannot be opened for writing (a directory in its place).
  std::filesystem::create_directories(dir / "daemon.log");
  append_daemon_log(dir.path(), "lost too");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "daemon.log"));
}

// Four threads write 300 lines each, every line a writer number and 200 copies of that writer's
// letter. Any line mixed from two writers would differ from all four expected lines, pushing the
// count of distinct lines above four.
TEST(DaemonLog, LinesOfConcurrentWritersNeverMix) {
  ScratchDir dir;
  constexpr int kWriters = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string filler(200, static_cast<char>('a' + w));
      for (int i = 0; i < kLines; ++i) append_daemon_log(dir.path(), std::to_string(w) + ":" + filler);
    });
  }
  for (auto& writer : writers) writer.join();

  std::map<std::string, int> seen;
  std::istringstream log(slurp(dir / "daemon.log"));
  for (std::string line; std::getline(log, line);) ++seen[line];
  // Exactly four distinct lines, each seen 300 times, means no line was split, merged or lost.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kWriters));
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(seen[std::to_string(w) + ":" + std::string(200, static_cast<char>('a' + w))], kLines);
}

// Every non-overlapping match, scanned from the left, becomes "***". A three-letter secret is left
// in place, while an eight- or twelve-character one is replaced. With 17 letters and an 8-letter
// secret, two matches take 16 letters, which gives "******" followed by one "a".
TEST(ScrubSecret, ReplacesEveryOccurrenceOfALongEnoughSecret) {
  struct Case {
    const char* text;
    const char* secret;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"a tok-12345678 b tok-12345678", "tok-12345678", "a *** b ***"},
      {"tok-12345678tok-12345678", "tok-12345678", "******"},
      {"nothing here", "tok-12345678", "nothing here"},
      {"short one: abc", "abc", "short one: abc"},
      {"empty secret", "", "empty secret"},
      {"aaaaaaaaaaaaaaaaa", "aaaaaaaa", "******a"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_secret(c.text, c.secret), c.scrubbed) << c.text;
}

}  // namespace
}  // namespace tess::daemon
