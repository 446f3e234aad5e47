#include "core/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace tess {
namespace {

using namespace std::chrono_literals;

ProcessResult run_ok(ProcessRequest request) {
  SystemProcessRunner runner;
  auto result = runner.run(request);
  EXPECT_TRUE(result) << (result ? "" : result.error().full());
  return result ? *result : ProcessResult{};
}

TEST(SystemProcessRunner, PassesArgumentsVerbatimWithoutAShell) {
  const std::vector<std::string> args = {"$(echo hi)", "a b", "", "*", "'q'", "\"d\"", "x;y", "$HOME", "\\n", "\u00E9"};
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult r = run_ok({argv, {}, std::nullopt});
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(r.stdout_data, expected);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.success());
}

TEST(SystemProcessRunner, WritesStdinThenClosesIt) {
  const ProcessResult echoed = run_ok({{"cat"}, std::string("line one\nline\0two\n", 18), std::nullopt});
  EXPECT_EQ(echoed.stdout_data, std::string("line one\nline\0two\n", 18));
  EXPECT_TRUE(echoed.success());

  // No input: the child sees end of file at once instead of waiting for more.
  const ProcessResult empty = run_ok({{"cat"}, {}, std::nullopt});
  EXPECT_EQ(empty.stdout_data, "");
  EXPECT_TRUE(empty.success());
}

TEST(SystemProcessRunner, CapturesStdoutAndStderrSeparately) {
  const ProcessResult r = run_ok({{"sh", "-c", "printf out; printf err >&2; printf more"}, {}, std::nullopt});
  EXPECT_EQ(r.stdout_data, "outmore");
  EXPECT_EQ(r.stderr_data, "err");
}

TEST(SystemProcessRunner, LargeStreamsInAllDirectionsDoNotDeadlock) {
  // The child first fills stderr and stdout (far beyond a pipe's buffer) before
  // reading any input, then echoes its several megabytes of input: every pipe
  // must be served at once.
  std::string input;
  input.reserve(6 << 20);
  for (int i = 0; input.size() < (6u << 20); ++i) input += "line " + std::to_string(i) + "\n";
  const std::string script =
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; cat; "
      "head -c 1000000 /dev/zero | tr '\\0' E >&2";
  const ProcessResult r = run_ok({{"sh", "-c", script}, input, 120s});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.stdout_data.size(), 3000000u + input.size());
  EXPECT_EQ(r.stdout_data.find_first_not_of('o'), 3000000u);
  EXPECT_TRUE(r.stdout_data.compare(3000000, std::string::npos, input) == 0);
  ASSERT_EQ(r.stderr_data.size(), 4000000u);
  EXPECT_EQ(r.stderr_data.find_first_not_of('e'), 3000000u);
}

TEST(SystemProcessRunner, ChildThatIgnoresItsInputDoesNotFailTheRun) {
  // The child exits without reading: the writer meets a closed pipe, which must
  // neither kill this process nor turn into an error.
  const ProcessResult r = run_ok({{"sh", "-c", "exit 4"}, std::string(4 << 20, 'x'), std::nullopt});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_FALSE(r.success());
}

TEST(SystemProcessRunner, ReportsExitCodesAndSignals) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
    int signal;
  };
  const std::vector<Case> cases = {
      {{"true"}, 0, 0},
      {{"false"}, 1, 0},
      {{"sh", "-c", "exit 3"}, 3, 0},
      {{"sh", "-c", "exit 255"}, 255, 0},
      {{"sh", "-c", "kill -TERM $$"}, -1, SIGTERM},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run_ok({c.argv, {}, std::nullopt});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.argv.back();
    EXPECT_EQ(r.signal, c.signal) << c.argv.back();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.success(), c.exit_code == 0 && c.signal == 0) << c.argv.back();
  }
}

TEST(SystemProcessRunner, ProgramThatCannotStartIsAnError) {
  SystemProcessRunner runner;
  auto missing = runner.run({{"tessary-no-such-program-x9"}, {}, std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "No such file or directory");

  auto missing_path = runner.run({{"/nonexistent/dir/prog"}, {}, std::nullopt});
  ASSERT_FALSE(missing_path);
  EXPECT_EQ(missing_path.error().full(), "No such file or directory");

  auto directory = runner.run({{"/"}, {}, std::nullopt});
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().full(), "Permission denied");

  auto empty = runner.run({{}, {}, std::nullopt});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().full(), "empty command line");
}

TEST(SystemProcessRunner, ChildrenNeverReceiveTheTokenVariables) {
  using test_support::ScopedEnv;
  const ScopedEnv github("TESSARY_GITHUB_TOKEN", "ghp_fromTheParent");
  const ScopedEnv discord("TESSARY_DISCORD_TOKEN", "discord-from-the-parent");
  const ScopedEnv lookalike("TESSARY_GITHUB_TOKEN_HINT", "kept");
  const ScopedEnv other("TESSARY_TEST_MARKER", "inherited=yes");
  const ScopedEnv empty("TESSARY_TEST_EMPTY", "");

  const ProcessResult r = run_ok({{"/usr/bin/env"}, {}, std::nullopt});
  ASSERT_TRUE(r.success()) << r.stderr_data;
  std::map<std::string, std::string> seen;
  std::istringstream lines(r.stdout_data);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) seen.emplace(line.substr(0, eq), line.substr(eq + 1));
  }

  struct Case {
    const char* name;
    std::optional<std::string> in_child;
  };
  const Case cases[] = {
      {"TESSARY_GITHUB_TOKEN", std::nullopt},   {"TESSARY_DISCORD_TOKEN", std::nullopt},
      {"TESSARY_GITHUB_TOKEN_HINT", "kept"},  // only the exact names are withheld
      {"TESSARY_TEST_MARKER", "inherited=yes"}, {"TESSARY_TEST_EMPTY", ""},
  };
  for (const auto& c : cases) {
    const auto it = seen.find(c.name);
    EXPECT_EQ(it == seen.end() ? std::nullopt : std::optional<std::string>(it->second), c.in_child) << c.name;
  }
  EXPECT_TRUE(seen.count("PATH")) << "the rest of the environment is inherited";
  // The parent keeps its own environment.
  EXPECT_STREQ(::getenv("TESSARY_GITHUB_TOKEN"), "ghp_fromTheParent");
}

TEST(SystemProcessRunner, TimeLimitKillsAHungChild) {
  const ProcessResult r = run_ok({{"sleep", "30"}, {}, 200ms});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_FALSE(r.success());
}

TEST(SystemProcessRunner, TimeLimitHoldsAfterTheChildClosesItsOutput) {
  // Output already at end of file, child still running: the limit still applies.
  const ProcessResult r = run_ok({{"sh", "-c", "exec >&- 2>&- <&-; sleep 30"}, {}, 200ms});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(SystemProcessRunner, TimeLimitAlsoKillsWhatTheChildStarted) {
  // A wrapper script whose worker holds a FIFO open for writing: once the
  // worker is gone, the FIFO's reader sees the hang-up.
  std::string dir = (std::filesystem::temp_directory_path() / "tessary-proc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string fifo = dir + "/worker";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const ProcessResult r = run_ok({{"sh", "-c", "sleep 600 > \"$1\" & wait", "sh", fifo}, {}, 1000ms});
  EXPECT_TRUE(r.timed_out);

  // Generous bound: a worker that survived would hold the FIFO for minutes.
  pollfd p{reader, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_TRUE(p.revents & POLLHUP) << "the worker outlived the killed child";
  ::close(reader);
  std::filesystem::remove_all(dir);
}

// A child that exits 0 and leaves a process holding its output (a program
// that starts its own background service): its exit decides, with or
// without a limit, long before either the limit or the left process would
// end, and what it left in its group is killed.
TEST(SystemProcessRunner, AChildThatExitedDecidesEvenWhenItsOutputIsStillHeld) {
  const test_support::ScratchDir dir;
  const std::string pid_file = (dir.path() / "left").string();
  using Limit = std::optional<std::chrono::milliseconds>;
  for (const Limit limit : {Limit(120s), Limit()}) {
    SCOPED_TRACE(limit ? "with a limit" : "without a limit");
    const ProcessResult r =
        run_ok({{"sh", "-c", "sleep 600 & echo $! > \"$1\"; echo delivered; echo noted >&2; exit 0", "sh", pid_file},
                {},
                limit});
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.stdout_data, "delivered\n");
    EXPECT_EQ(r.stderr_data, "noted\n");

    // The left process dies (it may stay a zombie until its new parent reaps it).
    std::ifstream pid_text(pid_file);
    std::string left;
    ASSERT_TRUE(std::getline(pid_text, left));
    EXPECT_TRUE(test_support::wait_until([&] {
      std::ifstream stat("/proc/" + left + "/stat");
      std::string line;
      if (!std::getline(stat, line)) return true;
      const auto state = line.rfind(") ");
      return state != std::string::npos && line.at(state + 2) == 'Z';
    })) << "the process the child left still runs";
  }
}

// What the child writes last may still sit in the pipes when its end is seen:
// it must be read out, not dropped with the pipes. Whether any is left unread
// then is a race, so each case runs many times; the child writes in pieces of
// 4 KB, as most programs do, which keeps the race open up to its exit (large
// writes hardly ever leave anything behind).
TEST(SystemProcessRunner, OutputWrittenJustBeforeTheChildExitsIsReadInFull) {
  const test_support::ScratchDir dir;
  std::string out, err;
  for (int i = 0; out.size() < 300000; ++i) out += "out " + std::to_string(i) + "\n";
  for (int i = 0; err.size() < 300000; ++i) err += "err " + std::to_string(i) + "\n";
  std::ofstream(dir / "out") << out;
  std::ofstream(dir / "err") << err;

  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"standard output last", "dd if=\"$2\" bs=4096 status=none >&2; exec dd if=\"$1\" bs=4096 status=none"},
      {"standard error last", "dd if=\"$1\" bs=4096 status=none; exec dd if=\"$2\" bs=4096 status=none >&2"},
  };
  constexpr int kRuns = 30;
  for (const auto& c : cases) {
    int incomplete = 0;
    std::string first;
    for (int run = 0; run < kRuns; ++run) {
      const ProcessResult r =
          run_ok({{"sh", "-c", c.script, "sh", (dir / "out").string(), (dir / "err").string()}, {}, std::nullopt});
      EXPECT_TRUE(r.success()) << c.name << ": " << r.stderr_data.substr(0, 200);
      if (r.stdout_data == out && r.stderr_data == err) continue;
      if (incomplete++ == 0)
        first = "stdout " + std::to_string(r.stdout_data.size()) + " of " + std::to_string(out.size()) +
                " bytes, stderr " + std::to_string(r.stderr_data.size()) + " of " + std::to_string(err.size());
    }
    EXPECT_EQ(incomplete, 0) << c.name << ": runs of " << kRuns << " that lost output; the first had " << first;
  }
}

TEST(SystemProcessRunner, ChildWithinItsLimitIsNotMarkedTimedOut) {
  const ProcessResult r = run_ok({{"cat"}, "quick", 60s});
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.stdout_data, "quick");
}

}  // namespace
}  // namespace tess
