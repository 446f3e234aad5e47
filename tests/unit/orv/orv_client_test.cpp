// The orv client against the fake platform program, started for real.
#include "orv/orv_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/fake_environment.hpp"
#include "fakes/fake_orv.hpp"
#include "support/test_support.hpp"

namespace tess::orv {
namespace {

using Argv = std::vector<std::string>;
using test_support::error_text;
using test_support::ScratchDir;
using ::testing::StartsWith;

// Each test gets its own scratch directory, points the fake's directory variable at it and runs
// the fake program for real through a client bound to link-1 and shell-1. Members are initialised
// in declaration order, so dir_ exists before orv_dir_, fake_ and orv_ use its path.
class OrvClientTest : public ::testing::Test {
 protected:
  // The one call the fake recorded.
  fakes::OrvCall only_call() {
    // EXPECT rather than ASSERT lets a wrong count still return; on an empty list a default
    // OrvCall comes back, so the comparisons fail with a report instead of calling front() on
    // nothing.
    auto calls = fake_.calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? fakes::OrvCall{} : calls.front();
  }

  ScratchDir dir_;
  test_support::ScopedEnv orv_dir_{fakes::kFakeOrvDirVar, dir_.path().string()};
  fakes::FakeOrvDir fake_{dir_.path()};
  SystemProcessRunner runner_;
  OrvClient orv_{TESSARY_FAKE_ORV, "link-1", "shell-1", runner_};
};

// Every adapter subcommand passes "--adapter tessary", ends with "--link link-1" and writes
// nothing to standard input.
TEST_F(OrvClientTest, AdapterCallsCarryTheLinkAndNoInput) {
  struct Case {
    const char* name;
    // Every call returns a string, so results of different kinds compare alike: error_text turns
    // the bind result into "(success)" or its message.
    std::function<std::string(const OrvClient&)> call;
    Argv argv;
    std::string result;
  };
  const Case cases[] = {
      {"bind-shell",
       [](const OrvClient& o) { return error_text(o.bind_shell()); },
       {"api", "--adapter", "tessary", "bind-shell", "--link", "link-1"},
       "(success)"},
      {"poll",
       [](const OrvClient& o) { return o.poll_frames(); },
       {"api", "--adapter", "tessary", "poll", "shell-1", "--link", "link-1"},
       ""},
      {"drive-poll",
       [](const OrvClient& o) { return o.drive_poll(); },
       {"api", "--adapter", "tessary", "drive-poll", "shell-1", "--link", "link-1"},
       "  <EVENT x>\n"},
      {"emit",
       [](const OrvClient& o) {
         o.emit_event("tessary shell-1 online — unbound");
         return std::string("(ignored)");
       },
       {"api", "--adapter", "tessary", "emit", "shell-1", "tessary shell-1 online — unbound", "--type", "event",
        "--link", "link-1"},
       "(ignored)"},
  };
  for (const auto& c : cases) {
    // Removing the recorded calls file before each case leaves only_call seeing just that case's
    // single call.
    std::filesystem::remove(dir_ / "calls.jsonl");
    // Activity is queued only for drive-poll, so it returns the queued line with a newline while
    // poll, with nothing queued, returns "".
    if (std::string(c.name) == "drive-poll") fake_.queue_activity({"  <EVENT x>"});
    EXPECT_EQ(c.call(orv_), c.result) << c.name;
    const auto call = only_call();
    EXPECT_EQ(call.argv, c.argv) << c.name;
    EXPECT_EQ(call.stdin_data, "") << c.name;
  }
}

TEST_F(OrvClientTest, PollHandsBackTheWholeOutputUntrimmed) {
  fake_.queue_frames({R"(<EVENT type="shell_text" from="a">help</EVENT>)"});
  const std::string out = orv_.poll_frames();
  // The expected value keeps the fake's trailing "\n", so a result that was trimmed would not
  // match.
  EXPECT_EQ(out, fakes::fake_orv_frame_line("link-1", R"(<EVENT type="shell_text" from="a">help</EVENT>)") + "\n");
}

TEST_F(OrvClientTest, SendWritesTheBodyToStandardInputByteForByte) {
  // The send output persists in the fake, so both sends print it; the result is trimmed ("  queued
  // for agent-2 \n" becomes "queued for agent-2") while the body reaches standard input unchanged,
  // with its spaces, blank line and non-ASCII.
  fake_.set_send_output("  queued for agent-2 \n");
  const std::string body = "line one\nligne deux — ünïcode ✓\n\n  trailing  ";
  EXPECT_EQ(orv_.send_plain("agent-2", body), "queued for agent-2");
  EXPECT_EQ(orv_.send_active_only("agent-3", "x"), "queued for agent-2");
  const auto calls = fake_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (Argv{"send", "agent-2", "--from", "shell-1"}));
  EXPECT_EQ(calls[0].stdin_data, body);
  EXPECT_EQ(calls[1].argv, (Argv{"send", "agent-3", "--from", "shell-1", "--active-only"}));
  EXPECT_EQ(calls[1].stdin_data, "x");
}

TEST_F(OrvClientTest, DigestAndRenameArguments) {
  fake_.set_digest("{\"turns\": []}\n");
  // With no cursor, --after is left out; 0 and the largest uint64 are both passed as decimal text.
  EXPECT_EQ(orv_.endpoint_digest("agent-1", std::nullopt), "{\"turns\": []}\n");
  EXPECT_EQ(orv_.endpoint_digest("agent-1", 0), "{\"turns\": []}\n");
  EXPECT_EQ(orv_.endpoint_digest("agent-1", 18446744073709551615ULL), "{\"turns\": []}\n");
  EXPECT_EQ(error_text(orv_.shell_rename("hub-shell", "agent-1")), "(success)");
  const auto calls = fake_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].argv, (Argv{"endpoint", "digest", "agent-1", "--json"}));
  EXPECT_EQ(calls[1].argv, (Argv{"endpoint", "digest", "agent-1", "--json", "--after", "0"}));
  EXPECT_EQ(calls[2].argv, (Argv{"endpoint", "digest", "agent-1", "--json", "--after", "18446744073709551615"}));
  // Rename puts the client's own shell id first, then the new name, then the owner.
  EXPECT_EQ(calls[3].argv, (Argv{"shell", "rename", "shell-1", "hub-shell", "--owner", "agent-1"}));
  for (const auto& call : calls) EXPECT_EQ(call.stdin_data, "");
}

TEST_F(OrvClientTest, ANonZeroExitBecomesEachOperationsOwnResult) {
  // Each operation fails with exit 3 and whitespace-padded stderr. Results carry the trimmed
  // stderr behind an operation-specific prefix, except rename, which returns stderr alone. The
  // polls give "", emit reports nothing, and the "printed anyway" stdout appears in no result.
  for (const char* op : {"bind-shell", "poll", "drive-poll", "emit", "send", "endpoint-digest", "shell-rename"})
    fake_.fail(op, 3, "\n  link unknown to the platform \n", "printed anyway\n");
  EXPECT_EQ(error_text(orv_.bind_shell()), "bind-shell failed: link unknown to the platform");
  EXPECT_EQ(orv_.poll_frames(), "");
  EXPECT_EQ(orv_.drive_poll(), "");
  orv_.emit_event("ignored");
  EXPECT_EQ(error_text(orv_.send_plain("agent-2", "body")), "send to agent-2 failed: link unknown to the platform");
  EXPECT_EQ(error_text(orv_.endpoint_digest("agent-2", 4)),
            "endpoint digest agent-2 failed: link unknown to the platform");
  EXPECT_EQ(error_text(orv_.shell_rename("n", "agent-2")), "link unknown to the platform");
  EXPECT_EQ(fake_.calls().size(), 7u);

  // When stderr is only whitespace, rename falls back to a message built from the exit code.
  fake_.fail("shell-rename", 1, " \n");
  EXPECT_EQ(error_text(orv_.shell_rename("n", "agent-2")), "orv shell rename exited exit code: 1");
}

TEST_F(OrvClientTest, AProgramThatCannotStart) {
  // For a missing or an empty path, every call with a result reports the spawn error naming the
  // path, e.g. "spawn : No such file or directory" for the empty one.
  for (const std::string bin : {"/nonexistent/orv", ""}) {
    const OrvClient orv(bin, "link-1", "shell-1", runner_);
    const std::string spawn = "spawn " + bin + ": No such file or directory";
    EXPECT_EQ(error_text(orv.bind_shell()), spawn);
    EXPECT_EQ(orv.poll_frames(), "");
    EXPECT_EQ(orv.drive_poll(), "");
    orv.emit_event("ignored");
    EXPECT_EQ(error_text(orv.send_plain("agent-2", "body")), spawn);
    EXPECT_EQ(error_text(orv.endpoint_digest("agent-2", std::nullopt)), spawn);
    EXPECT_EQ(error_text(orv.shell_rename("n", "agent-2")), spawn);
  }
}

// A leading '-' on an endpoint, name or instance id is refused before anything runs, and the
// message names which argument it was.
TEST_F(OrvClientTest, NeverPassesAnOptionLikeEndpointOrId) {
  EXPECT_EQ(error_text(orv_.send_plain("-rf", "x")),
            "refusing to pass endpoint '-rf' to orv: it begins with '-' and would be read as an option");
  EXPECT_THAT(error_text(orv_.endpoint_digest("--all", 3)), StartsWith("refusing to pass endpoint '--all' to orv"));
  EXPECT_THAT(error_text(orv_.shell_rename("name", "-o")), StartsWith("refusing to pass endpoint '-o' to orv"));
  EXPECT_THAT(error_text(orv_.shell_rename("-name", "agent")), StartsWith("refusing to pass name '-name' to orv"));

  // With a dashed shell id, the polls return "" and emit stays silent, while send reports the
  // refusal.
  const OrvClient dashed(TESSARY_FAKE_ORV, "link-1", "-shell", runner_);
  EXPECT_EQ(dashed.poll_frames(), "");
  EXPECT_EQ(dashed.drive_poll(), "");
  dashed.emit_event("x");
  EXPECT_THAT(error_text(dashed.send_plain("agent", "x")), StartsWith("refusing to pass instance id '-shell' to orv"));
  // Nothing was recorded, so none of the refused calls started the program.
  EXPECT_TRUE(fake_.calls().empty());
}

// Which source wins depends on whether it is present, not on whether it is empty. The flag beats
// ORV_BIN, and the bare name "orv" is used only when neither is set or the variable is not valid
// UTF-8.
TEST(ResolveOrvBin, PrefersTheFlagThenTheVariable) {
  struct Case {
    const char* name;
    std::optional<std::string> flag;
    std::optional<std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {"flag wins", "/opt/orv", "/usr/bin/orv-env", "/opt/orv"},
      {"an empty flag still wins", "", "/usr/bin/orv-env", ""},
      {"variable", std::nullopt, "/usr/bin/orv-env", "/usr/bin/orv-env"},
      {"an empty variable is used", std::nullopt, "", ""},
      {"a variable that is not UTF-8 counts as unset", std::nullopt, "/bin/orv\xff", "orv"},
      {"neither", std::nullopt, std::nullopt, "orv"},
  };
  for (const auto& c : cases) {
    fakes::FakeEnvironment environment;
    // PATH is set in every case, yet the fallback stays the bare "orv", so the result is never a
    // path looked up in PATH.
    environment.set("PATH", "/usr/bin");
    if (c.env) environment.set("ORV_BIN", *c.env);
    EXPECT_EQ(resolve_orv_bin(c.flag, environment), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tess::orv
