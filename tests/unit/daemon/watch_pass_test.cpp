/*
 * Tests the daemon's watch pass: reading an issue's current state from its labels, the text a
 * fired watch sends, and watch_cycle, which reads the watch comments on the tracking issue #1,
 * reads each target issue's labels, delivers to the owner's endpoint, then rewrites a persistent
 * watch's comment or deletes a one-shot one. WatchPassTest seeds a fake GitHub repo and a scripted
 * delivery, and pass() runs one cycle whose report lines or error are checked. Every test checks
 * both the report and what was left behind: delivery calls, comment bodies and any non-GET
 * requests. The OrvWatchDelivery tests drive delivery through a process runner, either a fake
 * runner or a real fake `orv` program in a scratch directory, checking argv, stdin, output
 * trimming and refusals on failure, signal, timeout or a program that cannot start.
 */
#include "daemon/watch_pass.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_github.hpp"
#include "fakes/fake_orv.hpp"
#include "fakes/fake_process_runner.hpp"
#include "github/client.hpp"
#include "requests/watch_registry.hpp"
#include "support/github_clients.hpp"
#include "support/test_support.hpp"
#include "unit/daemon/daemon_fakes.hpp"

namespace tess::daemon {
namespace {

using fakes::Json;
using test::ScriptedDelivery;
using test_support::error_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// Builds a Watch on acme/hub issue `number` in the aggregate order of requests::Watch: owner
// endpoint, target owner and repo, number, watched states, persistence, last seen state and
// registrant. An empty `states` lets any state change fire. A non-empty list stops a change to an
// unlisted state, as the {"done"} watch on a wip issue shows. The registrant "shell-3" comes back
// in the fire text, and the owner becomes the delivery endpoint.
requests::Watch watch_on(std::uint64_t number, std::string last, bool persistent, std::vector<std::string> states = {},
                         std::string owner = "agent-7") {
  return requests::Watch{std::move(owner),  "acme",     "hub",           number,
                         std::move(states), persistent, std::move(last), "shell-3"};
}

// The cases pin down these rules: only a label that starts with the lower-case "state:" counts,
// and its value is trimmed and fully lower-cased. The first such label decides, even when its
// value is blank, so a blank one before "state: wip" still gives no state. Capitalised prefixes
// are skipped, which lets a later lower-case label win. Any word is taken, whether or not it names
// a known state.
TEST(CurrentState, TheFirstLowerCaseStateLabelGivesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    std::optional<std::string> state;
  };
  const Case cases[] = {
      {"plain", {"type: BUGFIX", "state: WIP"}, "wip"},
      {"blanks around, mixed case", {"state:   Acceptance "}, "acceptance"},
      {"no blank after the colon", {"state:done"}, "done"},
      {"the first of two counts", {"state: EVAL", "state: DONE"}, "eval"},
      {"a capitalised prefix is no State label", {"State: WIP", "STATE: DONE"}, std::nullopt},
      {"a capitalised one before a real one", {"State: WIP", "state: done"}, "done"},
      {"the prefix alone", {"state:"}, std::nullopt},
      {"only blanks after it, before a real one", {"state:   ", "state: wip"}, std::nullopt},
      {"a word that is no State is still taken", {"state: Parked"}, "parked"},
      {"full Unicode lower-casing", {"state: ÉTÉ"}, "été"},
      {"no labels", {}, std::nullopt},
      {"the prefix not at the start", {"x-state: wip"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<github::Label> labels;
    // Only the label name matters to current_state here, so the second field is left empty.
    for (const auto& name : c.labels) labels.push_back({name, std::nullopt});
    EXPECT_EQ(current_state(labels), c.state) << c.name;
  }
}

// The title is quoted as it stands, so inner quotes are not escaped, and the URL line is the
// argument passed in, even a bare "U". The last line depends only on `persistent`; it names the
// target for the unwatch hint and the registrant, but never the owner endpoint.
TEST(WatchFireText, ThreeLinesWithTheKindOfWatchInTheLast) {
  EXPECT_EQ(
      watch_fire_text(watch_on(12, "greenlit", true), "wip", "Crash on save", "https://github.com/acme/hub/issues/12"),
      "WATCH fired: acme/hub#12 'Crash on save' is now wip (was greenlit).\n"
      "https://github.com/acme/hub/issues/12\n"
      "Persistent watch — still active (unwatch acme/hub#12 to cancel). Registered by shell-3 via tessary.");
  EXPECT_EQ(watch_fire_text(watch_on(3, "wip", false, {"done"}), "done", "It's 'quoted'", "U"),
            "WATCH fired: acme/hub#3 'It's 'quoted'' is now done (was wip).\nU\n"
            "One-shot watch — expired with this fire. Registered by shell-3 via tessary.");
}

// The repository acme/hub on the fake, with its tracking issue as #1.
class WatchPassTest : public ::testing::Test {
 protected:
  // Issue #1 is the tracking issue, so every issue from add_target is numbered from 2, which is
  // why the expectations read "acme/hub#2".
  WatchPassTest() {
    fake_.add_repo("acme", "hub");
    fake_.add_issue("acme", "hub",
                    {{"title", "Watch registry"}, {"labels", {std::string(requests::kTrackingLabelName)}}});
    client_ = std::make_unique<github::GitHubClient>(github::test::connect(fake_, tokens_.resolver()));
  }

  std::uint64_t add_target(const std::string& title, const std::vector<std::string>& labels) {
    return fake_.add_issue("acme", "hub", {{"title", title}, {"labels", labels}})["number"].get<std::uint64_t>();
  }
  // Registers a watch by posting its formatted comment on issue #1. It returns the comment id so a
  // test can script a failure on that comment or check the path a write used.
  std::uint64_t add_watch(const requests::Watch& watch) {
    return fake_.add_comment("acme", "hub", 1, requests::format_watch_comment(watch))["id"].get<std::uint64_t>();
  }
  Lines comment_bodies() const {
    Lines bodies;
    for (const auto& comment : fake_.comments("acme", "hub", 1)) bodies.push_back(comment["body"].get<std::string>());
    return bodies;
  }
  // One watch cycle over acme/hub with the scripted delivery. The Result carries either the report
  // lines in comment order or the error that ended the pass.
  Result<Lines> pass() { return watch_cycle(*client_, "acme", "hub", delivery_); }
  // Every logged request except GETs, so an empty result means the pass only read.
  std::vector<fakes::LoggedRequest> writes() const {
    std::vector<fakes::LoggedRequest> out;
    for (auto& request : fake_.requests())
      if (request.method != "GET") out.push_back(request);
    return out;
  }

  fakes::FakeGitHub fake_;
  github::test::TokenSequence tokens_{{"t0"}};
  std::unique_ptr<github::GitHubClient> client_;
  ScriptedDelivery delivery_;
};

// A scripted answer's text shows in brackets on the report line. After the fire, the comment is
// rewritten with `last` set to the new state. The second pass compares the label with that new
// `last`, so it neither delivers nor writes.
TEST_F(WatchPassTest, APersistentWatchFiresOnceAndAdvancesItsComment) {
  const auto number = add_target("Crash on save", {"type: BUGFIX", "state: WIP"});
  const auto watch = watch_on(number, "greenlit", true);
  add_watch(watch);
  // Endpoints without a scripted answer are accepted with no text, which reports as "[accepted]"
  // in the other tests.
  delivery_.answer("agent-7", std::string("queued 42"));

  EXPECT_EQ(pass(), Lines{"acme/hub#2 fired (greenlit → wip) at agent-7 [queued 42]"});
  ASSERT_EQ(delivery_.calls.size(), 1u);
  EXPECT_EQ(delivery_.calls[0].endpoint, "agent-7");
  EXPECT_EQ(delivery_.calls[0].body,
            "WATCH fired: acme/hub#2 'Crash on save' is now wip (was greenlit).\n"
            "https://github.com/acme/hub/issues/2\n"
            "Persistent watch — still active (unwatch acme/hub#2 to cancel). Registered by shell-3 via tessary.");
  auto advanced = watch;
  advanced.last = "wip";
  EXPECT_EQ(comment_bodies(), Lines{requests::format_watch_comment(advanced)});

  // The label has not moved since: nothing fires, nothing is said or written.
  fake_.clear_log();
  EXPECT_EQ(pass(), Lines{});
  EXPECT_EQ(delivery_.calls.size(), 1u);
  EXPECT_THAT(writes(), IsEmpty());
}

// A one-shot watch's comment is deleted after a successful delivery, so the second pass finds no
// watch and makes no further call.
TEST_F(WatchPassTest, AOneShotWatchFiresOnceAndItsCommentGoes) {
  const auto number = add_target("Ship it", {"state: DONE"});
  add_watch(watch_on(number, "acceptance", false, {"done"}));

  EXPECT_EQ(pass(), Lines{"acme/hub#2 fired (acceptance → done) at agent-7 [accepted]"});
  ASSERT_EQ(delivery_.calls.size(), 1u);
  EXPECT_THAT(delivery_.calls[0].body, ::testing::EndsWith("\nOne-shot watch — expired with this fire. Registered by "
                                                           "shell-3 via tessary."));
  EXPECT_THAT(comment_bodies(), IsEmpty());

  EXPECT_EQ(pass(), Lines{});
  EXPECT_EQ(delivery_.calls.size(), 1u);
}

// Four non-firing watches: no state label, a blank state label, a state equal to `last`, and a
// change to a state outside the watched list. None of them delivers or touches a comment.
TEST_F(WatchPassTest, WatchesThatDoNotFireLeaveNoTrace) {
  const auto unlabelled = add_target("No state", {"type: IDEA"});
  const auto blank = add_target("Blank state", {"state:  "});
  const auto same = add_target("Still wip", {"state: WIP"});
  const auto not_watched = add_target("Past nothing watched", {"state: WIP"});
  add_watch(watch_on(unlabelled, "backlog", true));
  add_watch(watch_on(blank, "backlog", true));
  add_watch(watch_on(same, "wip", true));
  add_watch(watch_on(not_watched, "backlog", true, {"done"}));
  const Lines before = comment_bodies();

  EXPECT_EQ(pass(), Lines{});
  EXPECT_THAT(delivery_.calls, IsEmpty());
  EXPECT_EQ(comment_bodies(), before);
  EXPECT_THAT(writes(), IsEmpty());
}

// A refusal keeps a watch whether it is persistent or one-shot, and whether the refusal text is
// present or empty ("refused ()"). The second pass refuses both again, giving four calls in all
// and no writes.
TEST_F(WatchPassTest, ARefusedDeliveryKeepsTheWatchToFireAgain) {
  const auto number = add_target("Crash", {"state: EVAL"});
  add_watch(watch_on(number, "backlog", true, {}, "agent-7"));
  add_watch(watch_on(number, "backlog", false, {}, "agent-8"));
  delivery_.answer("agent-7", tl::unexpected(std::string("endpoint agent-7 is offline")));
  delivery_.answer("agent-8", tl::unexpected(std::string()));
  const Lines before = comment_bodies();

  const Lines refused{
      "acme/hub#2: delivery to agent-7 refused (endpoint agent-7 is offline) — watch kept, will re-fire",
      "acme/hub#2: delivery to agent-8 refused () — watch kept, will re-fire"};
  EXPECT_EQ(pass(), refused);
  EXPECT_EQ(comment_bodies(), before);
  EXPECT_EQ(pass(), refused);
  EXPECT_EQ(delivery_.calls.size(), 4u);
  EXPECT_THAT(writes(), IsEmpty());
}

// The dash-led endpoint is refused before any delivery is attempted and its comment stays
// unchanged. The pass still fires the next watch on the same issue, so exactly one delivery call
// is made.
TEST_F(WatchPassTest, AnOwnerEndpointThatReadsAsAnOptionIsNeverDelivered) {
  const auto number = add_target("Crash", {"state: EVAL"});
  add_watch(watch_on(number, "backlog", true, {}, "--from=mallory"));
  add_watch(watch_on(number, "backlog", true, {}, "agent-7"));

  EXPECT_EQ(pass(), (Lines{"acme/hub#2: owner endpoint '--from=mallory' refused — watch kept",
                           "acme/hub#2 fired (backlog → eval) at agent-7 [accepted]"}));
  ASSERT_EQ(delivery_.calls.size(), 1u);
  EXPECT_EQ(delivery_.calls[0].endpoint, "agent-7");
  EXPECT_EQ(comment_bodies().front(),
            requests::format_watch_comment(watch_on(number, "backlog", true, {}, "--from=mallory")));
}

// Issue #99 does not exist: its read failure becomes a report line, its comment stays first and
// unchanged, and the later watch still fires.
TEST_F(WatchPassTest, AFailedTargetReadIsReportedAndThePassGoesOn) {
  const auto number = add_target("Crash", {"state: WIP"});
  add_watch(watch_on(99, "backlog", true));
  add_watch(watch_on(number, "eval", true));

  EXPECT_EQ(pass(), (Lines{"acme/hub#99: target read failed: GitHub API error 404: Not Found",
                           "acme/hub#2 fired (eval → wip) at agent-7 [accepted]"}));
  EXPECT_EQ(comment_bodies().front(), requests::format_watch_comment(watch_on(99, "backlog", true)));
}

// In both cases the first watch is delivered to agent-1 before its comment write fails with a 404.
// That failure ends the whole pass with the error: agent-2 is never reached and the report lines
// gathered so far are lost.
TEST_F(WatchPassTest, AFailedCommentWriteEndsThePassAndDropsItsReport) {
  struct Case {
    const char* name;
    bool persistent;
    const char* method;
  };
  for (const Case c : {Case{"persistent: rewrite", true, "PATCH"}, Case{"one-shot: deletion", false, "DELETE"}}) {
    const auto number = add_target("Crash " + std::string(c.name), {"state: WIP"});
    const auto first = add_watch(watch_on(number, "eval", c.persistent, {}, "agent-1"));
    add_watch(watch_on(number, "eval", c.persistent, {}, "agent-2"));
    // The comment vanished between the registry read and the write.
    fake_.script(
        {c.method, "/repos/acme/hub/issues/comments/" + std::to_string(first), 404, R"({"message":"Not Found"})"});
    // The calls of the previous case are cleared, so the count covers this case alone.
    delivery_.calls.clear();

    EXPECT_EQ(error_text(pass()), "GitHub API error 404: Not Found") << c.name;
    ASSERT_EQ(delivery_.calls.size(), 1u) << c.name;
    EXPECT_EQ(delivery_.calls[0].endpoint, "agent-1") << c.name;
    // Empties issue #1's comments so the next case starts with no watches left from this one.
    fake_.with_repo("acme", "hub", [](fakes::FakeGitHub::Repo& r) { r.comments[1].clear(); });
  }
}

// The watch spells the target "ACME/Hub". The report line keeps that spelling, but the single
// write is a PATCH on the comment's own path under acme/hub, where the pass read it.
TEST_F(WatchPassTest, TheCommentIsWrittenWhereThePassReadIt) {
  const auto number = add_target("Crash", {"state: WIP"});
  auto watch = watch_on(number, "eval", true);
  watch.target_owner = "ACME";
  watch.target_repo = "Hub";
  const auto id = add_watch(watch);

  EXPECT_EQ(pass(), Lines{"ACME/Hub#2 fired (eval → wip) at agent-7 [accepted]"});
  const auto written = writes();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].method, "PATCH");
  EXPECT_EQ(written[0].path, "/repos/acme/hub/issues/comments/" + std::to_string(id));
}

// A repo without a tracking issue gives an empty report, not an error. A failing issues listing
// ends the pass with that error before any delivery.
TEST_F(WatchPassTest, TheRegistryDecidesWhetherThereIsAnythingToDo) {
  fakes::FakeGitHub bare;
  bare.add_repo("acme", "bare");
  auto bare_client = github::test::connect(bare, tokens_.resolver());
  EXPECT_EQ(watch_cycle(bare_client, "acme", "bare", delivery_), Lines{});

  fakes::Scripted broken{"GET", "/repos/acme/hub/issues", 500, R"({"message":"Server Error"})"};
  broken.times = 0;
  fake_.script(broken);
  EXPECT_EQ(error_text(pass()), "GitHub API error 500: Server Error");
  EXPECT_THAT(delivery_.calls, IsEmpty());
}

// One endpoint's `orv send` never ends: the runner holds it until its time
// limit and reports it killed (as the real runner does), which counts as a
// refused delivery, so its Watch stays to fire on the next pass, and the pass
// goes on to deliver the other Watch.
TEST_F(WatchPassTest, ADeliveryThatNeverEndsIsKilledAtItsLimitAndThePassGoesOn) {
  // The runner lets every endpoint but "agent-hung" exit 0. For "agent-hung" it sleeps the whole
  // time limit and returns a result marked timed out and killed by SIGKILL, and it flags a call
  // made without a limit.
  const auto runner = std::make_shared<fakes::FakeProcessRunner>();
  runner->respond([](const ProcessRequest& request) -> Result<ProcessResult> {
    if (request.argv.back() != "agent-hung") return fakes::exited(0);
    if (!request.time_limit) ADD_FAILURE() << "no time limit: the pass would wait for ever";
    std::this_thread::sleep_for(request.time_limit.value_or(std::chrono::milliseconds(0)));
    ProcessResult killed;
    killed.timed_out = true;
    killed.signal = SIGKILL;
    return killed;
  });
  const auto number = add_target("Crash", {"state: EVAL"});
  const auto hung = watch_on(number, "backlog", true, {}, "agent-hung");
  add_watch(hung);
  add_watch(watch_on(number, "backlog", true, {}, "agent-7"));

  // A 300 ms limit, which appears in the refusal as "0.3 s". The hung watch keeps its comment as
  // registered, while agent-7's is advanced to "eval".
  OrvWatchDelivery delivery("orv", runner, std::chrono::milliseconds(300));
  EXPECT_EQ(watch_cycle(*client_, "acme", "hub", delivery),
            (Lines{"acme/hub#2: delivery to agent-hung refused (orv send did not end within 0.3 s; killed) — watch "
                   "kept, will re-fire",
                   "acme/hub#2 fired (backlog → eval) at agent-7 [accepted]"}));
  EXPECT_EQ(runner->calls().size(), 2u);
  const auto advanced = watch_on(number, "eval", true, {}, "agent-7");
  EXPECT_EQ(comment_bodies(), (Lines{requests::format_watch_comment(hung), requests::format_watch_comment(advanced)}));

  // The daemon's own delivery asks for the named limit.
  runner->clear_calls();
  // Built without a limit, the delivery passes kWatchDeliveryTimeLimit to the runner. A clean exit
  // with no output counts as accepted with empty text.
  OrvWatchDelivery daemons("orv", runner);
  EXPECT_EQ(daemons.watch_deliver("agent-7", "body"), DeliveryOutcome(std::string()));
  ASSERT_EQ(runner->calls().size(), 1u);
  EXPECT_EQ(runner->calls()[0].time_limit, std::chrono::milliseconds(kWatchDeliveryTimeLimit));
}

// `orv send` through the fake platform program, started for real.
class OrvWatchDeliveryTest : public ::testing::Test {
 protected:
  // The members are built in order: the scratch dir first, then the environment variable that
  // points the fake `orv` at it, then the helper that scripts and reads that dir. Both later
  // members use dir_, so dir_ must stay first.
  test_support::ScratchDir dir_;
  test_support::ScopedEnv orv_dir_{fakes::kFakeOrvDirVar, dir_.path().string()};
  fakes::FakeOrvDir orv_{dir_.path()};
};

// Accepted output is trimmed and invalid bytes are replaced. A refusal carries only the trimmed
// standard error: the exit code and standard output ("out") are dropped, and blanks trim to empty
// text. Every case must run exactly "send agent-7", with no --from argument, and the body on
// stdin.
TEST_F(OrvWatchDeliveryTest, SendsTheBodyWithoutFromAndReadsTheOutcome) {
  struct Case {
    const char* name;
    std::function<void(fakes::FakeOrvDir&)> script;
    DeliveryOutcome outcome;
  };
  const Case cases[] = {
      {"accepted, output trimmed", [](auto& o) { o.set_send_output("  delivered to agent-7 \n"); },
       std::string("delivered to agent-7")},
      {"accepted in silence", [](auto& o) { o.set_send_output(""); }, std::string()},
      {"invalid UTF-8 replaced", [](auto& o) { o.set_send_output("ok \xff"); }, std::string("ok \xEF\xBF\xBD")},
      {"refused with the bare standard error", [](auto& o) { o.fail("send", 3, "\n no such endpoint \n", "out"); },
       tl::unexpected(std::string("no such endpoint"))},
      // Silence is refused with silence: the log line carries "refused ()".
      {"refused in silence", [](auto& o) { o.fail("send", 1, ""); }, tl::unexpected(std::string())},
      {"refused with only blanks on standard error", [](auto& o) { o.fail("send", 4, " \n\t\n", "out"); },
       tl::unexpected(std::string())},
  };
  for (const auto& c : cases) {
    // Removes the call log and any failure left by the previous case, so each case sees only its
    // own single call.
    std::filesystem::remove(dir_ / "calls.jsonl");
    orv_.clear_failure("send");
    c.script(orv_);
    OrvWatchDelivery delivery(TESSARY_FAKE_ORV, std::make_shared<SystemProcessRunner>());
    EXPECT_EQ(delivery.watch_deliver("agent-7", "WATCH fired: x\nline two\nline three"), c.outcome) << c.name;
    const auto calls = orv_.calls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"send", "agent-7"})) << c.name;
    EXPECT_EQ(calls[0].stdin_data, "WATCH fired: x\nline two\nline three") << c.name;
  }
}

// An `orv` ended by a signal, played by the fake runner, is refused like any
// other end: with its trimmed standard error, possibly empty.
TEST(OrvWatchDeliveryBySignal, IsRefusedWithItsStandardErrorAlone) {
  struct Case {
    const char* name;
    int signal;
    std::string stderr_text;
    std::string refusal;
  };
  const Case cases[] = {
      {"in silence", SIGTERM, "", ""},
      {"only blanks on standard error", SIGSEGV, " \n", ""},
      {"after saying why", SIGTERM, "  shutting down\n", "shutting down"},
  };
  for (const auto& c : cases) {
    const auto runner = std::make_shared<fakes::FakeProcessRunner>();
    ProcessResult ended;
    ended.signal = c.signal;
    ended.stderr_data = c.stderr_text;
    // The fake runner answers only this exact argv, so the test also checks that the delivery ran
    // "orv send agent-7".
    runner->answer({"orv", "send", "agent-7"}, ended);
    OrvWatchDelivery delivery("orv", runner);
    EXPECT_EQ(delivery.watch_deliver("agent-7", "body"), DeliveryOutcome(tl::unexpected(c.refusal))) << c.name;
  }
}

// A program path that cannot be spawned turns into a refusal naming the path and the system error,
// rather than a failed call.
TEST_F(OrvWatchDeliveryTest, AProgramThatCannotStartRefusesEveryFire) {
  const std::string missing = (dir_ / "no-such-orv").string();
  OrvWatchDelivery delivery(missing, std::make_shared<SystemProcessRunner>());
  EXPECT_EQ(delivery.watch_deliver("agent-7", "body"),
            DeliveryOutcome(tl::unexpected("spawn " + missing + ": No such file or directory")));
}

}  // namespace
}  // namespace tess::daemon
