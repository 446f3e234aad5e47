// The real `tessary` binary as the agent platform runs it: under fake-orv,
// against the loopback fake GitHub, with every file in a scratch directory.
// A shell instance never ends on its own, so each test kills it once the
// fake's record shows what the test waits for.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/spawned.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/fake_orv.hpp"
#include "shell/help.hpp"
#include "support/test_support.hpp"

namespace tess {
namespace {

using Argv = std::vector<std::string>;
using e2e::Spawned;
using e2e::wait_until;
using fakes::OrvCall;
using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The frame fake-orv hands to the shell as a text event from `from`. Queued frames may carry a
// leading "!word " before the frame.
std::string text_frame(const std::string& from, const std::string& body) {
  return R"(<EVENT type="shell_text" from=")" + from + R"(">)" + body + "</EVENT>";
}

// Each emit call's event text sits at argv[5]. .at throws if an emit call has fewer arguments.
std::vector<std::string> events_of(const std::vector<OrvCall>& calls) {
  std::vector<std::string> events;
  for (const auto& call : calls)
    if (call.op() == "emit") events.push_back(call.argv.at(5));
  return events;
}

// Keeps the calls with this op, in the order they were recorded.
std::vector<OrvCall> only(const std::vector<OrvCall>& calls, const std::string& op) {
  std::vector<OrvCall> out;
  for (const auto& call : calls)
    if (call.op() == op) out.push_back(call);
  return out;
}

class E2eShellInstance : public ::testing::Test {
 protected:
  // The config directory must exist before any process starts, because it is passed in through
  // TESSARY_CONFIG_DIR.
  void SetUp() override {
    std::filesystem::create_directories(config_dir());
    github_.add_repo("acme", "hub");
  }

  std::filesystem::path config_dir() const { return scratch_ / "config"; }

  // The fake bin directory comes first on PATH so that its programs shadow the real ones. ORV_BIN
  // and the fake-orv directory variable send every orv call to the recording fake.
  Argv environment() const {
    return {"PATH=" + std::string(TESSARY_FAKE_BIN_DIR) + ":/usr/bin:/bin", "HOME=" + (scratch_ / "home").string(),
            "LANG=C.UTF-8", "TESSARY_CONFIG_DIR=" + config_dir().string(),
            "TESSARY_GITHUB_API_URL=" + github_.base_url(), "TESSARY_GITHUB_UPLOADS_URL=" + github_.uploads_url(),
            "TESSARY_GITHUB_TOKEN=e2e-token", "ORV_BIN=" + std::string(TESSARY_FAKE_ORV),
            std::string(fakes::kFakeOrvDirVar) + "=" + orv_dir_.string(),
            // No keyring on this bus: the credential lookup finds nothing at once.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch_ / "no-bus").string()};
  }

  // Each start writes to the same stdout and stderr files. Tests that start several processes read
  // err() and out() after each wait_exit and expect only that run's text.
  std::unique_ptr<Spawned> start(const Argv& args) {
    auto process = std::make_unique<Spawned>(args, environment(), scratch_ / "stdout", scratch_ / "stderr");
    EXPECT_TRUE(process->started());
    return process;
  }
  // The shell always runs as shell-1 on link L-123, the values the expected orv argv and events
  // contain.
  std::unique_ptr<Spawned> start_shell(const Argv& extra = {}) {
    Argv args{"--link", "L-123", "--id", "shell-1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(args);
  }

  std::string out() const { return slurp(scratch_ / "stdout"); }
  std::string err() const { return slurp(scratch_ / "stderr"); }

  // Declared first so that orv_dir_ can be built from it, and orv_ from orv_dir_. Members are
  // initialised in declaration order, so reordering them breaks this.
  ScratchDir scratch_;
  std::filesystem::path orv_dir_ = scratch_ / "orv";
  fakes::FakeOrvDir orv_{orv_dir_};
  fakes::FakeGitHub github_;
};

// Every case exits 2 with a single line on stderr and nothing on stdout. A flag with no value
// after it counts as missing.
TEST_F(E2eShellInstance, RefusesAnIncompleteCommandLine) {
  const std::string no_link = "tessary: --link required (spawned via the manifest template)\n";
  const std::string no_id = "tessary: --id required (spawned via the manifest template)\n";
  struct Case {
    Argv args;
    std::string stderr_text;
  };
  const Case cases[] = {
      {{}, no_link},
      {{"--id", "X"}, no_link},
      {{"--link", "L"}, no_id},
      {{"--link", "L", "--id"}, no_id},
      {{"--id", "X", "--link"}, no_link},
      {{"--link", "L", "--id", "-rf"}, "tessary: --id '-rf' begins with '-', which orv would read as an option\n"},
      // The id names files in the state directory; these would name others.
      {{"--link", "L", "--id", "../escape"}, "tessary: --id '../escape' cannot name a file in the state directory\n"},
      {{"--link", "L", "--id", ""}, "tessary: --id '' cannot name a file in the state directory\n"},
  };
  // orv must never be called for any of these, as the check after the loop requires.
  for (const auto& c : cases) {
    auto process = start(c.args);
    EXPECT_EQ(process->wait_exit(), 2) << c.stderr_text;
    EXPECT_EQ(err(), c.stderr_text);
    EXPECT_EQ(out(), "");
  }
  EXPECT_TRUE(orv_.calls().empty());
}

// Both state files are unparseable, yet the only error is the bind-shell failure, so binding must
// happen before any state is read. The whitespace around orv's stderr is trimmed in the message.
TEST_F(E2eShellInstance, ABindFailureEndsTheProcessBeforeAnyStateIsRead) {
  spit(config_dir() / "shell-1.toml", "not = [valid");
  spit(config_dir() / "shell-1.tags.toml", "not = [valid");
  orv_.fail("bind-shell", 3, "\n link L-123 revoked \n");
  auto refused = start_shell();
  EXPECT_EQ(refused->wait_exit(), 1);
  EXPECT_EQ(err(), "tessary: bind-shell failed: link L-123 revoked\n");
  const auto calls = orv_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (Argv{"api", "--adapter", "tessary", "bind-shell", "--link", "L-123"}));

  // An --orv path that does not exist fails at spawn, also with exit 1.
  auto unstartable = start_shell({"--orv", (scratch_ / "no-such-orv").string()});
  EXPECT_EQ(unstartable->wait_exit(), 1);
  EXPECT_EQ(err(), "tessary: spawn " + (scratch_ / "no-such-orv").string() + ": No such file or directory\n");
}

// Of the queued frames, only agent-1's help gets an answer and only agent-9's close is announced.
// Mallory's frame draws neither a send nor an event.
TEST_F(E2eShellInstance, AnnouncesItselfAndAnswersOnlyVerifiedFrames) {
  orv_.queue_frames({"!badsig " + text_frame("mallory", "help"), "!upper " + text_frame("agent-1", "help"),
                     R"(!trailing <EVENT type="shell_close" from="agent-9">bye</EVENT>)"});
  auto shell = start_shell();
  const auto calls = orv_.wait_for([](const std::vector<OrvCall>& seen) {
    for (const auto& e : events_of(seen))
      if (e.starts_with("shell_close from")) return true;
    return false;
  });
  // Dropping the Spawned ends the shell, which never exits on its own.
  shell.reset();

  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].argv, (Argv{"api", "--adapter", "tessary", "bind-shell", "--link", "L-123"}));
  EXPECT_THAT(events_of(calls),
              ElementsAre("tessary shell-1 online — unbound — confirm a repo with: bind-repo <owner/repo>",
                          "shell_close from agent-9 (bye) — state persisted, ready for teardown"));
  const auto polls = only(calls, "poll");
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0].argv, (Argv{"api", "--adapter", "tessary", "poll", "shell-1", "--link", "L-123"}));
  const auto sends = only(calls, "send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].argv, (Argv{"send", "agent-1", "--from", "shell-1"}));
  EXPECT_EQ(sends[0].stdin_data, shell::kVerbHelpText);
  EXPECT_EQ(err(), "");
}

// The binding is read from the perch directory, and the state verb relabels issue #1 from BACKLOG
// to EVAL on the fake GitHub. No daemon is running, so the second event reports that.
TEST_F(E2eShellInstance, AnswersAStatePayloadFromGitHub) {
  const auto perch = scratch_ / "perch";
  std::filesystem::create_directories(perch);
  spit(perch / "shell-1.toml", "repo_owner = \"acme\"\nrepo_name = \"hub\"\ntoken_provenance = \"env\"\n");
  spit(config_dir() / "daemon.toml", "guild_id = 1\nprojects = [\"acme/hub\"]\n");
  github_.add_issue("acme", "hub", {{"title", "Crash on save"}, {"labels", {"state: BACKLOG", "type: BUGFIX"}}});
  orv_.queue_frames({text_frame("agent-1", "state #1 eval")});

  auto shell = start_shell({"--perch", perch.string()});
  const auto calls = orv_.wait_for([](const auto& seen) { return !only(seen, "send").empty(); });
  shell.reset();

  const auto events = events_of(calls);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "tessary shell-1 online — bound to acme/hub");
  EXPECT_THAT(events[1], StartsWith("tessary shell-1: daemon: not running — "));
  const auto sends = only(calls, "send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].stdin_data, "acme/hub#1 → eval (github open)");
  const auto issue = github_.issue("acme", "hub", 1);
  ASSERT_TRUE(issue);
  std::vector<std::string> labels;
  for (const auto& label : (*issue)["labels"]) labels.push_back(label["name"].get<std::string>());
  EXPECT_THAT(labels, ::testing::Contains("state: EVAL"));
  EXPECT_THAT(labels, ::testing::Not(::testing::Contains("state: BACKLOG")));
  // The owner's tag state lives beside the binding, in the perch directory.
  EXPECT_TRUE(std::filesystem::exists(perch / "shell-1.tags.toml"));
}

// scan-log.on makes the shell log each digest check to scan.log. With the owner idle throughout,
// the first check scans on the idle edge and the second is skipped as quiesced.
TEST_F(E2eShellInstance, ScansTheDigestOnTheIdleCadence) {
  spit(config_dir() / "scan-log.on", "");
  orv_.set_sticky_activity({R"(<EVENT type="activity" state="idle" from="agent-1" since="100">)"});
  // A tag already in the digest when the owner is first seen is never run.
  orv_.set_digest(R"({"turns":[{"input_seq":4,"input":"go","entries":[{"Agent":{"text":"#< help #>"}}]}]})");

  auto shell = start_shell();
  // Two checks take 40 passes of the loop, each a pause and a poll through
  // fake-orv: some 12 s on an idle machine, several times that on a loaded one.
  const bool two_checks = wait_until(
      [&] {
        // Each check writes one line, so two newlines mean two checks.
        const std::string log = slurp(config_dir() / "scan.log");
        return std::count(log.begin(), log.end(), '\n') >= 2;
      },
      180s);
  shell.reset();
  ASSERT_TRUE(two_checks) << slurp(config_dir() / "scan.log");

  std::vector<std::string> modes;
  std::istringstream log(slurp(config_dir() / "scan.log"));
  // The mode is everything after the first space of each log line.
  for (std::string line; std::getline(log, line);) modes.push_back(line.substr(line.find(' ') + 1));
  EXPECT_THAT(modes, ElementsAre("scan:idle-edge quiesced=true", "skip:quiesced quiesced=true"));

  const auto calls = orv_.calls();
  const auto digests = only(calls, "endpoint-digest");
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0].argv, (Argv{"endpoint", "digest", "agent-1", "--json"}));
  EXPECT_EQ(only(calls, "drive-poll").size(), 2u);
  EXPECT_GE(only(calls, "poll").size(), 40u);
  EXPECT_TRUE(only(calls, "send").empty());
  // The tag already in the digest at input_seq 4 sets the cursor to 4 without being run, and no
  // send follows.
  EXPECT_EQ(slurp(config_dir() / "shell-1.tags.toml"), "owner = \"agent-1\"\ncursor = 4\narmed = true\n");
}

// Bare "daemon" and an unknown op exit 2, status exits 0 even when not configured, and run exits 1
// without daemon.toml. None of them calls orv.
TEST_F(E2eShellInstance, RoutesTheDaemonWords) {
  auto usage = start({"daemon"});
  EXPECT_EQ(usage->wait_exit(), 2);
  EXPECT_THAT(err(), StartsWith("tessary daemon <subcommand>\n\n  run "));
  EXPECT_THAT(err(), ::testing::EndsWith("orv adapter service status tessary\n\n"));
  EXPECT_EQ(out(), "");

  auto unknown = start({"daemon", "RUN", "a", "b"});
  EXPECT_EQ(unknown->wait_exit(), 2);
  EXPECT_THAT(out(), StartsWith("daemon: unknown op 'RUN'"));

  auto status = start({"daemon", "status"});
  EXPECT_EQ(status->wait_exit(), 0);
  EXPECT_THAT(out(), StartsWith("daemon: not configured on this node"));

  auto run = start({"daemon", "run"});
  EXPECT_EQ(run->wait_exit(), 1);
  EXPECT_EQ(err(), "tessary daemon: no daemon.toml in " + config_dir().string() +
                       " — this node is not configured for the daemon\n");
  EXPECT_TRUE(orv_.calls().empty());
}

}  // namespace
}  // namespace tess
