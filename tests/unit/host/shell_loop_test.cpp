// The shell loop over an in-memory platform program and a manual clock, so
// that hours of passes run at once.
#include "host/shell_loop.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_orv.hpp"
#include "fakes/fake_process_runner.hpp"
#include "fakes/manual_clock.hpp"
#include "host/instance.hpp"
#include "shell/help.hpp"
#include "support/test_support.hpp"

namespace tess::host {
namespace {

using Argv = std::vector<std::string>;
using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The loop's client, its link_key and the scripted signer all use this link; if they differed,
// every polled frame would be dropped.
constexpr const char* kLoopLink = "link-42";
// The shell's instance id. It is passed as --from on sends and names the tag file
// shell-1.tags.toml.
constexpr const char* kId = "shell-1";

// Plays `orv` in memory on a fake process runner: frames (signed as the fake
// program signs them) and activity lines queued per poll, a fixed digest and
// scripted failures. The runner keeps the record of calls.
class ScriptedOrv {
 public:
  // One recorded invocation, kept so tests can compare the arguments and stdin of each call.
  struct Call {
    Argv argv;  // without the program name
    std::string stdin_data;
  };
  // A scripted non-zero exit together with its stderr.
  struct Failure {
    int exit_code;
    std::string stderr_text;
  };

  // Registers answer as the runner's responder through a captured this pointer.
  ScriptedOrv() {
    runner.respond([this](const ProcessRequest& request) { return answer(request); });
  }
  // Copying is deleted because a copy would share a runner responder that still points at the
  // original object.
  ScriptedOrv(const ScriptedOrv&) = delete;
  ScriptedOrv& operator=(const ScriptedOrv&) = delete;

  // Drops argv[0], the program name, so tests compare only the arguments.
  std::vector<Call> calls() const {
    std::vector<Call> out;
    for (const auto& request : runner.calls())
      out.push_back({Argv(request.argv.begin() + 1, request.argv.end()), request.stdin_data});
    return out;
  }
  void clear_calls() { runner.clear_calls(); }

  // Filters the calls by the op name that fakes::fake_orv_op derives from argv, such as
  // "endpoint-digest" for an argv that starts with endpoint digest.
  std::vector<Call> of(const std::string& op) const {
    std::vector<Call> out;
    for (const auto& call : calls())
      if (fakes::fake_orv_op(call.argv) == op) out.push_back(call);
    return out;
  }
  // The texts of every `emit` call.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    // Uses the sixth argument of each emit call, and throws if a call is shorter than that.
    for (const auto& call : of("emit")) out.push_back(call.argv.at(5));
    return out;
  }

  fakes::FakeProcessRunner runner;
  // Each poll takes one batch from the front and signs each line with kLoopLink; once the queue is
  // empty, polls print nothing.
  std::deque<std::vector<std::string>> frames;
  // One unsigned batch is taken per drive-poll.
  std::deque<std::vector<std::string>> activity;
  // These lines are printed on every drive-poll after any queued batch, which stands in for a
  // steady report.
  std::vector<std::string> sticky_activity;
  // Returned unchanged for every endpoint-digest request, whatever --after says.
  std::string digest = R"({"turns":[]})";
  // Checked before anything else. A returned Failure ends the call with that exit code and stderr
  // and leaves the queues untouched.
  std::function<std::optional<Failure>(const Argv&)> fail;

 private:
  Result<ProcessResult> answer(const ProcessRequest& request) {
    const Argv argv(request.argv.begin() + 1, request.argv.end());
    ProcessResult result;
    result.exit_code = 0;
    if (fail)
      if (auto failure = fail(argv)) {
        result.exit_code = failure->exit_code;
        result.stderr_data = failure->stderr_text;
        return result;
      }
    const std::string op = fakes::fake_orv_op(argv);
    // A poll with an empty queue falls through to an empty stdout and exit code 0.
    if (op == "poll" && !frames.empty()) {
      for (const auto& line : frames.front()) result.stdout_data += fakes::fake_orv_frame_line(kLoopLink, line) + "\n";
      frames.pop_front();
    } else if (op == "drive-poll") {
      if (!activity.empty()) {
        for (const auto& line : activity.front()) result.stdout_data += line + "\n";
        activity.pop_front();
      }
      for (const auto& line : sticky_activity) result.stdout_data += line + "\n";
    } else if (op == "endpoint-digest") {
      result.stdout_data = digest;
    }
    return result;
  }
};

// Builds an unsigned activity line, as drive-poll prints them.
std::string activity(const char* state, const char* from, std::uint64_t since) {
  return fmt::format(R"(<EVENT type="activity" state="{}" from="{}" since="{}">)", state, from, since);
}

// Builds an unsigned text frame; ScriptedOrv signs it when a poll hands it out.
std::string text_frame(const std::string& from, const std::string& body) {
  return fmt::format(R"(<EVENT type="shell_text" from="{}">{}</EVENT>)", from, body);
}

class ShellLoopTest : public ::testing::Test {
 protected:
  // The state and config directories are both the scratch directory, so the scan log, tag file and
  // config all land where the tests read them. The loop is given a client on the scripted runner,
  // the key for the same link, the manual clock and err_ for diagnostics.
  ShellLoopTest() {
    shell::ShellContext context;
    context.state_dir = dir_.path();
    context.config_dir = dir_.path();
    context.instance_id = kId;
    loop_ = std::make_unique<ShellLoop>(orv::OrvClient("orv", kLoopLink, kId, orv_->runner), link_key(kLoopLink),
                                        std::move(context), open_tag_scanner(dir_.path(), kId, err_), clock_, err_);
  }

  // Advancing the manual clock by kPassPause stands in for the loop's wait, so many passes run
  // instantly.
  void passes(int n) {
    for (int i = 0; i < n; ++i) {
      loop_->run_pass();
      clock_.sleep(kPassPause);
    }
  }
  // One activity check (a drive-poll) happens per kPassesPerActivityCheck passes, so checks(n)
  // covers n checks.
  void checks(int n) { passes(n * static_cast<int>(kPassesPerActivityCheck)); }

  // The scan log without its time stamps.
  std::vector<std::string> scan_log() const {
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir_ / "scan.log"));
    // Keeps the text after the first space. For a line without a space, npos + 1 wraps to 0 and
    // the whole line is kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }

  ScratchDir dir_;
  // Held by pointer so the object's address stays stable for the responder and the client built on
  // its runner. It is declared before loop_ so it is built before the loop and destroyed after it.
  std::unique_ptr<ScriptedOrv> orv_ = std::make_unique<ScriptedOrv>();
  // A fixed start time keeps the time stamps and expiry times deterministic.
  fakes::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
  std::ostringstream err_;
  std::unique_ptr<ShellLoop> loop_;
};

// Trace of 26 checks: the first idle report gives idle-edge and 11 skips (12 checks). Then a
// heartbeat and 11 skips (24 checks), then a heartbeat and one skip (26). That makes three scans,
// so three digest requests.
TEST_F(ShellLoopTest, IdleReportsScanOnTheEdgeThenEveryTwelfthCheck) {
  spit(dir_ / "scan-log.on", "");
  orv_->sticky_activity = {activity("idle", "agent-1", 100)};
  checks(26);

  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    expected.push_back(round == 0 ? "scan:idle-edge quiesced=true" : "scan:heartbeat quiesced=true");
    for (int i = 0; i < 11; ++i) expected.push_back("skip:quiesced quiesced=true");
  }
  expected.push_back("scan:heartbeat quiesced=true");
  expected.push_back("skip:quiesced quiesced=true");
  EXPECT_EQ(scan_log(), expected);
  EXPECT_EQ(orv_->of("endpoint-digest").size(), 3u);
  // There is one drive-poll per check and one poll per pass.
  EXPECT_EQ(orv_->of("drive-poll").size(), 26u);
  EXPECT_EQ(orv_->of("poll").size(), 26u * kPassesPerActivityCheck);
}

// A busy report makes its sender the owner and arms the scanner. Each check then scans without
// skipping.
TEST_F(ShellLoopTest, ABusyAgentIsScannedAtEveryCheck) {
  spit(dir_ / "scan-log.on", "");
  orv_->sticky_activity = {activity("busy", "agent-1", 5)};
  checks(3);
  EXPECT_EQ(scan_log(), std::vector<std::string>(3, "scan:ticking quiesced=false"));
  const auto digests = orv_->of("endpoint-digest");
  ASSERT_EQ(digests.size(), 3u);
  // The first request has no --after because the empty digest gives no cursor.
  EXPECT_EQ(digests[0].argv, (Argv{"endpoint", "digest", "agent-1", "--json"}));
  EXPECT_EQ(loop_->scanner().state.owner, "agent-1");
  EXPECT_TRUE(loop_->scanner().state.armed);
}

TEST_F(ShellLoopTest, AFrameOrANewerBusyReportEndsAQuietStretch) {
  spit(dir_ / "scan-log.on", "");
  orv_->sticky_activity = {activity("idle", "agent-1", 100)};
  // The two idle checks log idle-edge then skip. The frame in the next check ends the quiet
  // stretch, so that check logs ticking even though the sticky idle report has not changed.
  checks(2);
  orv_->frames.push_back({text_frame("agent-1", "help")});
  checks(1);
  // Busy with a lower `since` than the last idle report: the state differs, so it counts.
  orv_->sticky_activity = {};
  orv_->activity.push_back({activity("idle", "agent-1", 200)});
  // A queued idle report with a newer since (200) starts a fresh idle edge; the following check,
  // with no report, skips.
  checks(2);
  orv_->activity.push_back({activity("busy", "agent-1", 50)});
  checks(1);
  EXPECT_THAT(scan_log(), ElementsAre("scan:idle-edge quiesced=true", "skip:quiesced quiesced=true",
                                      "scan:ticking quiesced=false", "scan:idle-edge quiesced=true",
                                      "skip:quiesced quiesced=true", "scan:ticking quiesced=false"));
}

// With no owner there is nothing to scan or send, but drive-poll still runs at its usual cadence.
TEST_F(ShellLoopTest, WithoutAnOwnerNothingIsScannedOrLogged) {
  spit(dir_ / "scan-log.on", "");
  passes(100);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "scan.log"));
  EXPECT_TRUE(orv_->of("send").empty());
  EXPECT_TRUE(orv_->of("endpoint-digest").empty());
  EXPECT_EQ(orv_->of("drive-poll").size(), 5u);
}

TEST_F(ShellLoopTest, ActivityAboutAnOptionLikeEndpointIsRefused) {
  spit(dir_ / "scan-log.on", "");
  // The option-like endpoint gets a message, while the unreadable second line is dropped without
  // one.
  orv_->activity.push_back({activity("idle", "-x", 100), "<EVENT garbage"});
  checks(1);
  EXPECT_EQ(loop_->scanner().state.owner, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "scan.log"));
  EXPECT_EQ(err_.str(),
            "tessary: ignoring activity report from '-x': an endpoint beginning with '-' would be read by orv as an "
            "option\n");
}

// Answering the frame makes agent-1 the owner. The digest's input_seq 3 then becomes the cursor
// when the scanner arms.
TEST_F(ShellLoopTest, FramesAreAnsweredToTheirSenderWhoBecomesTheOwner) {
  orv_->digest = R"({"turns":[{"input_seq":3,"entries":[]}]})";
  orv_->frames.push_back({text_frame("agent-1", "help")});
  checks(1);  // answers, then arms on agent-1's digest
  EXPECT_EQ(loop_->scanner().state, (config::TagState{"agent-1", 3, true}));
  const auto sends = orv_->of("send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].argv, (Argv{"send", "agent-1", "--from", kId}));
  EXPECT_EQ(sends[0].stdin_data, shell::kVerbHelpText);

  // A frame from a different sender takes over ownership, clearing the cursor and disarming. The
  // tag file is rewritten without a cursor key.
  orv_->frames.push_back({text_frame("agent-2", "help")});
  passes(1);
  EXPECT_EQ(loop_->scanner().state, (config::TagState{"agent-2", std::nullopt, false}));
  EXPECT_EQ(slurp(dir_ / "shell-1.tags.toml"), "owner = \"agent-2\"\narmed = false\n");
}

// A close frame is acknowledged only with an emit; it neither replies nor claims ownership.
TEST_F(ShellLoopTest, ACloseFrameIsAcknowledgedByAnEventOnly) {
  orv_->frames.push_back({R"(<EVENT type="shell_close" from="agent-9">bye for now</EVENT>)"});
  passes(1);
  EXPECT_THAT(orv_->events(),
              ElementsAre("shell_close from agent-9 (bye for now) — state persisted, ready for teardown"));
  EXPECT_TRUE(orv_->of("send").empty());
  EXPECT_EQ(loop_->scanner().state.owner, std::nullopt);
}

TEST_F(ShellLoopTest, CommandsAndFilesReachTheShell) {
  // Both frames arrive in one poll batch and are answered in order, one send each.
  orv_->frames.push_back({R"(<EVENT type="shell_command" from="agent-1" op="help">{}</EVENT>)",
                          R"(<EVENT type="shell_file" from="agent-1" xfer-id="x1" path="in/x1">plan.md</EVENT>)"});
  passes(1);
  const auto sends = orv_->of("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].stdin_data, shell::kVerbHelpText);
  EXPECT_THAT(sends[1].stdin_data, StartsWith("attachment 'plan.md' received but attachments pending"));
}

// Only sends to agent-1 fail. The failure goes to err_ and to an emit, and the next frame in the
// same batch is still answered.
TEST_F(ShellLoopTest, AFailedReplyIsReportedAndTheNextFrameFollows) {
  orv_->fail = [](const Argv& argv) -> std::optional<ScriptedOrv::Failure> {
    if (argv.size() > 1 && argv[0] == "send" && argv[1] == "agent-1") return ScriptedOrv::Failure{1, "no route\n"};
    return std::nullopt;
  };
  orv_->frames.push_back({text_frame("agent-1", "help"), text_frame("agent-2", "help")});
  passes(1);
  EXPECT_EQ(err_.str(), "tessary: send to agent-1 failed: no route\n");
  EXPECT_THAT(orv_->events(), ElementsAre("error: reply to agent-1 failed: send to agent-1 failed: no route"));
  std::vector<std::string> order;
  for (const auto& call : orv_->calls()) order.push_back(fakes::fake_orv_op(call.argv));
  EXPECT_THAT(order, ElementsAre("poll", "send", "emit", "send"));
  // The fourth call is the reply to the second frame.
  EXPECT_EQ(orv_->calls()[3].argv.at(1), "agent-2");
}

TEST_F(ShellLoopTest, ForgedFramesVanishAndOptionLikeSendersAreRefused) {
  // A bad signature, an unsigned line, garbage and a blank line are all dropped without a message.
  // Only the signed frame from "-rf" reaches the sender check, and it is refused with a message.
  orv_->frames.push_back(
      {"!badsig " + text_frame("agent-1", "help"), text_frame("-rf", "help"), "!raw not a frame at all", "   "});
  passes(1);
  EXPECT_TRUE(orv_->of("send").empty());
  EXPECT_EQ(loop_->scanner().state.owner, std::nullopt);
  EXPECT_EQ(err_.str(),
            "tessary: ignoring frame from '-rf': an endpoint beginning with '-' would be read by orv as an option\n");
}

// A busy report arms the scanner; the next digest holds an unwatch tag, which is parked as a
// confirmation with a token and a creation time.
TEST_F(ShellLoopTest, ParkedTagsExpireWithANoticeAfterExactlyOneDay) {
  orv_->sticky_activity = {activity("busy", "agent-1", 1)};
  checks(1);  // arms on an empty digest
  orv_->digest = R"({"turns":[{"input_seq":1,"entries":[{"Agent":{"text":"#< unwatch #9 #>"}}]}]})";
  checks(1);
  ASSERT_EQ(loop_->scanner().pending.size(), 1u);
  const auto& [token, parked] = *loop_->scanner().pending.begin();
  const std::string notice = "[tag] confirm " + token +
                             " expired unconfirmed after 24h — `unwatch #9` was NOT run; re-issue the tag if you "
                             "still mean it";
  const auto parked_at = std::chrono::system_clock::time_point(std::chrono::seconds(parked.created));
  // Clearing the sticky report and the call record means only the expiry notice is left to count.
  orv_->sticky_activity = {};
  orv_->clear_calls();

  // One second before created + kConfirmLifetimeSecs, nothing is sent.
  clock_.set(parked_at + std::chrono::seconds(kConfirmLifetimeSecs - 1));
  loop_->run_pass();
  EXPECT_TRUE(orv_->of("send").empty());
  clock_.set(parked_at + std::chrono::seconds(kConfirmLifetimeSecs));
  // The second pass at the expiry time must not send again, because the expired entry has already
  // left pending.
  loop_->run_pass();
  loop_->run_pass();
  const auto sends = orv_->of("send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].argv, (Argv{"send", "agent-1", "--from", kId}));
  EXPECT_EQ(sends[0].stdin_data, notice);
  EXPECT_TRUE(loop_->scanner().pending.empty());
}

TEST_F(ShellLoopTest, TagRepliesGoToTheOwnerAndFailuresAreReported) {
  orv_->sticky_activity = {activity("busy", "agent-1", 1)};
  checks(1);  // arms
  // The first turn has no input_seq, only an entry seq of 4, so the cursor advances past it with a
  // notice. The second turn's help tag gets a "[tag]"-prefixed reply.
  orv_->digest = R"({"turns":[
      {"input":"x","entries":[{"Agent":{"seq":4}}]},
      {"input_seq":2,"entries":[{"Agent":{"text":"#< help #>"}}]}]})";
  // Fails only the sends that carry --active-only, so the cursor notice fails while the tag reply
  // gets through.
  orv_->fail = [](const Argv& argv) -> std::optional<ScriptedOrv::Failure> {
    if (argv.back() == "--active-only") return ScriptedOrv::Failure{2, "inactive"};
    return std::nullopt;
  };
  orv_->clear_calls();
  checks(1);
  const auto sends = orv_->of("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].argv, (Argv{"send", "agent-1", "--from", kId, "--active-only"}));
  EXPECT_THAT(sends[0].stdin_data, StartsWith("[tag] cursor advanced past turn 0 (entry seq 4)"));
  EXPECT_EQ(sends[1].argv, (Argv{"send", "agent-1", "--from", kId}));
  EXPECT_EQ(sends[1].stdin_data, "[tag] " + std::string(shell::kVerbHelpText));
  EXPECT_EQ(err_.str(), "tessary: tag reply to agent-1 failed: send to agent-1 failed: inactive\n");
  EXPECT_EQ(orv_->of("endpoint-digest").back().argv,
            (Argv{"endpoint", "digest", "agent-1", "--json"}));  // still no cursor when this scan began
}

TEST_F(ShellLoopTest, AnUnreadableDigestKeepsTheCursor) {
  // A turn with input_seq 7 and no entries still sets the cursor to 7.
  orv_->digest = R"({"turns":[{"input_seq":7}]})";
  orv_->sticky_activity = {activity("busy", "agent-1", 1)};
  checks(1);
  // Fails every endpoint call, so the digest request of the next check fails.
  orv_->fail = [](const Argv& argv) -> std::optional<ScriptedOrv::Failure> {
    if (argv[0] == "endpoint") return ScriptedOrv::Failure{5, "digest store offline"};
    return std::nullopt;
  };
  checks(1);
  EXPECT_EQ(err_.str(), "tessary: endpoint digest agent-1 failed: digest store offline\n");
  // The failed read keeps cursor 7, and the failing request already carried --after 7.
  EXPECT_EQ(loop_->scanner().state.cursor, 7u);
  EXPECT_EQ(orv_->of("endpoint-digest").back().argv, (Argv{"endpoint", "digest", "agent-1", "--json", "--after", "7"}));
}

// flag_value needs an exact, case-sensitive match and takes the next argument as it is, even when
// that is another flag or an empty string. It has no --flag=value form, and a flag with nothing
// after it gives nullopt.
TEST(FlagValue, TakesTheArgumentAfterTheFirstExactMatch) {
  struct Case {
    Argv args;
    const char* flag;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"--link", "L", "--id", "X"}, "--id", "X"},
      {{"--link", "A", "--link", "B"}, "--link", "A"},
      {{"--link", "--id"}, "--link", "--id"},
      {{"--link", "L", "--id"}, "--id", std::nullopt},
      {{"--id"}, "--id", std::nullopt},
      {{"--ID", "x"}, "--id", std::nullopt},
      {{"--id=x"}, "--id", std::nullopt},
      {{"status", "--id", "x"}, "--id", "x"},
      {{}, "--id", std::nullopt},
      {{"--id", "", "--id", "y"}, "--id", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(flag_value(c.args, c.flag), c.expected) << c.flag;
}

TEST(OpenInstance, StartsUnboundWhenTheBindingCannotBeRead) {
  ScratchDir dir;
  std::ostringstream err;
  // A number where a string is expected fails to parse. The instance then starts unbound and
  // reports this on err rather than failing.
  spit(dir / "shell-1.toml", "repo_owner = 3\n");
  const auto broken = open_instance(dir.path(), "shell-1", nullptr, err);
  EXPECT_FALSE(broken.binding);
  EXPECT_THAT(err.str(), StartsWith("tessary: config load failed (treating as fresh): parse "));

  spit(dir / "shell-2.toml", "repo_owner = \"acme\"\nrepo_name = \"hub\"\ntoken_provenance = \"env\"\n");
  const auto bound = open_instance(dir.path(), "shell-2", nullptr, err);
  ASSERT_TRUE(bound.binding);
  EXPECT_EQ(bound.binding->repo_owner, "acme");
  EXPECT_EQ(bound.state_dir, dir.path());
  EXPECT_EQ(bound.config_dir, dir.path());
  EXPECT_EQ(bound.instance_id, "shell-2");
  // With a null third argument, none of the perch, client or transports is set up.
  EXPECT_FALSE(bound.perch || bound.client || bound.push_transport || bound.rename_transport);
}

TEST(Transports, RunSendAndRenameOnTheirOwnClient) {
  ScriptedOrv platform;
  const orv::OrvClient client("orv", kLoopLink, kId, platform.runner);
  const auto push = push_transport(client);
  const auto rename = rename_transport(client);
  // push gives an empty success value, and rename gives nullopt on success.
  EXPECT_EQ(push("agent-2", "WATCH fired"), "");
  EXPECT_EQ(rename("hub", "agent-1"), std::nullopt);
  const auto calls = platform.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (Argv{"send", "agent-2", "--from", kId}));
  EXPECT_EQ(calls[0].stdin_data, "WATCH fired");
  EXPECT_EQ(calls[1].argv, (Argv{"shell", "rename", kId, "hub", "--owner", "agent-1"}));

  // Failures reach the shell as the whole text of their chain.
  platform.fail = [](const Argv&) { return std::optional<ScriptedOrv::Failure>({4, " \n"}); };
  // The white-space stderr leaves nothing after "failed: ".
  EXPECT_EQ(push("agent-2", "x"), tl::unexpected<std::string>("send to agent-2 failed: "));
  EXPECT_EQ(rename("hub", "agent-1"), "orv shell rename exited exit code: 4");
  // An option-like endpoint yields this refusal in place of a send failure.
  EXPECT_EQ(push("-x", "y"), tl::unexpected<std::string>(
                                 "refusing to pass endpoint '-x' to orv: it begins with '-' and would be read as an "
                                 "option"));
}

}  // namespace
}  // namespace tess::host
