/*
 * Tests the structured entry point. render_command_payload turns an op name and JSON args into a
 * text payload, following a per-op table of argument names. run_shell_command answers help,
 * process-guide, bags, bind-repo and daemon itself, matching those op names exactly and sending no
 * GitHub requests. Any other op, including a differently cased one, is rendered and run as an
 * ordinary text payload of the instance, and the text parser lowercases the verb. The client
 * factory is called only once a payload actually needs GitHub.
 */
#include "shell/structured.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/help.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using json::Value;
using test::ShellFixture;
using test_support::spit;

// Values are trimmed (" #12 " becomes "#12") and emitted in the table's order, not the JSON key
// order: "flag" given ops then ref renders ref first. Non-string or blank-only values and unknown
// keys are skipped, and "link" places its optional dir between ref and target. Ops absent from the
// table, case variants and non-object args render as the bare op name, and a note keeps its
// newline.
TEST(RenderCommandPayload, FollowsTheArgumentTable) {
  struct Case {
    const char* op;
    Value args;
    const char* payload;
  };
  const Case cases[] = {
      {"state", {{"ref", " #12 "}, {"state", "wip"}}, "state #12 wip"},
      {"list", {{"filters", "--state wip --json"}}, "list --state wip --json"},
      {"tag", {{"ref", "#4"}, {"ops", "+perf -old"}}, "tag #4 +perf -old"},
      {"flag", {{"ops", "+needs-operator"}, {"ref", "#4"}}, "flag #4 +needs-operator"},
      {"dispatch",
       {{"ref", "#3"}, {"target", "agent-7"}, {"note", "fix the login"}},
       "dispatch #3 agent-7 fix the login"},
      {"dispatch", {{"ref", "#3"}, {"target", "agent-7"}, {"note", "two\nlines"}}, "dispatch #3 agent-7 two\nlines"},
      {"view", {{"ref", 12}}, "view"},
      {"view", {{"ref", "#1"}, {"opts", "--json"}}, "view #1 --json"},
      {"watch", {{"ref", "#1"}, {"opts", "--states done --persistent"}}, "watch #1 --states done --persistent"},
      {"unwatch", {{"ref", "#1"}, {"opts", "--for agent-b"}}, "unwatch #1 --for agent-b"},
      {"link", {{"ref", "#2"}, {"target", "acme/web#9"}}, "link #2 acme/web#9"},
      {"link", {{"ref", "#2"}, {"dir", "blocks"}, {"target", "#9"}}, "link #2 blocks #9"},
      {"type", {{"ref", "#2"}, {"type", "bugfix"}}, "type #2 bugfix"},
      {"milestone", {{"op", "add"}, {"opts", "#10 #3,#4"}}, "milestone add #10 #3,#4"},
      {"release", {{"tag", "v1.2.0"}}, "release v1.2.0"},
      {"bags", {{"opts", "--json"}}, "bags --json"},
      {"bind-repo", {{"repo", "acme/hub"}}, "bind-repo acme/hub"},
      {"process-guide", {{"section", "shell"}}, "process-guide shell"},
      {"sweep", {{"ref", "#1"}, {"anything", "x"}}, "sweep"},
      {"create", {{"title", "New"}}, "create"},
      {"comment", {{"ref", "#1"}, {"body", "hi"}}, "comment"},
      {"help", {{"topic", "x"}}, "help"},
      {"state", {{"ref", "   "}, {"state", "done"}}, "state done"},                     // blanks only: skipped
      {"state", {{"ref", nullptr}, {"state", true}}, "state"},                          // not strings
      {"state", {{"ref", Value::array({"#1"})}, {"state", Value::object()}}, "state"},  // not strings
      {"State", {{"ref", "#1"}, {"state", "wip"}}, "State"},                            // rows match exactly
      {"Bags", {{"opts", "--json"}}, "Bags"},
      {"frobnicate", {{"x", "y"}}, "frobnicate"},
      {"", {{"ref", "#1"}}, ""},
      {"state", Value::array({"#1"}), "state"},  // not an object: no values at all
  };
  // Streaming c.args puts the JSON into the failure message.
  for (const auto& c : cases) EXPECT_EQ(render_command_payload(c.op, c.args), c.payload) << c.op << " " << c.args;
}

// Runs every structured command as kSender.
class StructuredCommand : public ShellFixture {
 protected:
  std::string command(std::string_view op, const Value& args = Value::object()) {
    return run_shell_command(context, op, args, test::kSender);
  }
};

// With the binding removed, the direct ops still answer, while anything rendered as a payload gets
// the unbound notice. A non-string value counts as absent: section 3 falls back to the index, and
// repo 7 reports "got ''". Op words are not trimmed here (" setup"), unlike render's argument
// values.
TEST_F(StructuredCommand, DirectOpsAreMatchedExactly) {
  const std::string unbound =
      "unbound — no repo confirmed for this instance yet. Confirm one with: bind-repo <owner/repo> (no candidate "
      "detected; a relay shell cannot see its owner's project dir)";
  context.binding.reset();
  struct Case {
    const char* op;
    Value args;
    std::string answer;
  };
  const Case cases[] = {
      {"help", {{"anything", "x"}}, std::string(kVerbHelpText)},
      {"HELP", Value::object(), unbound},  // rendered, then refused like any payload of an unbound instance
      {"process-guide", {{"section", "shell"}}, std::string(*process_guide_section("shell"))},
      {"process-guide", Value::object(), std::string(kProcessGuideIndex)},
      {"process-guide", {{"section", 3}}, std::string(kProcessGuideIndex)},
      {"bags", {{"opts", 5}}, "bags needs a bound repo — confirm one with: bind-repo <owner/repo>"},
      {"Bags", Value::object(), unbound},
      {"bind-repo", {{"repo", 7}}, "bind-repo needs <owner>/<repo> (got '') — e.g. bind-repo Velmora/tessary-testbed"},
      {"bind-repo",
       {{"repo", " acme/hub"}},
       "bind-repo needs a GitHub <owner>/<repo> (got ' acme/hub') — owner and repo hold only ASCII letters, digits, "
       "'-', '_' and '.', and neither may be '.' or '..'"},
      {"daemon", Value::object(), "daemon: not configured on this node (no daemon.toml)"},
      {"daemon", {{"op", "setup"}, {"opts", "--guild 1"}}, "daemon setup: not available in this build"},
      {"daemon", {{"op", " setup"}}, "daemon: unknown op ' setup' — use run | status | project | setup"},
      {"daemon",
       {{"op", "stop"}},
       "daemon: 'stop' retired at v0.5.0 — the orv daemon's supervisor is the single start "
       "authority for the Hub Daemon (ResidentService, start = \"boot\"). Tessary holds no "
       "start path of its own. Use: orv adapter service status tessary"},
      {"daemon",
       {{"op", "project"}, {"opts", "add"}},
       "daemon project: add acts on the invoking instance's bound repo, and there is none here (an unbound instance, "
       "or the `tessary daemon` CLI outside a shell)"},
      {"", Value::object(), unbound},
  };
  for (const auto& c : cases) EXPECT_EQ(command(c.op, c.args), c.answer) << c.op << " " << c.args;
  // No case contacted GitHub or built a client, not even those refused as unbound.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(factory_calls, 0);
}

// Once the op is rendered, the text parser judges it. "HELP" is lowercased to help, while "Bags"
// becomes 'bags', which is not a text verb. A two-line dispatch note and a bare create are refused
// by the parser, and watch rejects an unknown state before any request is sent.
TEST_F(StructuredCommand, OtherOpsRunAsPayloadsOfTheBoundInstance) {
  add_issue("Ship it", {"state: WIP"});
  struct Case {
    const char* op;
    Value args;
    std::string answer;
  };
  const Case cases[] = {
      {"HELP", Value::object(), std::string(kVerbHelpText)},
      {"frobnicate", {{"x", "y"}}, "error: unknown verb 'frobnicate' — try help"},
      {"Bags", {{"opts", "--json"}}, "error: unknown verb 'bags' — try help"},
      {"", Value::object(), "error: empty payload — line 1 must carry a verb"},
      {"dispatch",
       {{"ref", "#1"}, {"target", "agent-7"}, {"note", "two\nlines"}},
       "error: dispatch is a single-line verb — unexpected extra lines"},
      {"create", {{"title", "New"}}, "error: create needs a title on line 2"},
      {"watch",
       {{"ref", "#1"}, {"opts", "--states finished"}},
       "error: unknown state 'finished' — one of backlog, eval, greenlit, wip, acceptance, done, cut, shelved"},
  };
  for (const auto& c : cases) EXPECT_EQ(command(c.op, c.args), c.answer) << c.op << " " << c.args;
  EXPECT_TRUE(fake.requests().empty());

  // The numeric opts are dropped and the ref is trimmed, so this runs as "view #1".
  const std::string viewed = command("view", {{"ref", " #1 "}, {"opts", 4}});
  EXPECT_EQ(viewed.rfind("acme/hub#1 Ship it\nstate: wip", 0), 0u) << viewed;
  EXPECT_EQ(fake.requests().size(), 2u);  // the issue and its comments
  // The factory runs once, on the first payload that needed GitHub; all the earlier refusals ran
  // without it.
  EXPECT_EQ(factory_calls, 1);
}

TEST_F(StructuredCommand, DaemonAndBagsUseTheBinding) {
  // daemon.toml is written into scratch, which is the context's config_dir. project add appends
  // the bound repo to the one listed, giving 2, and "≤60s" comes from poll_interval_secs.
  spit(scratch / "daemon.toml", "guild_id = 1\nprojects = [\"acme/web\"]\npoll_interval_secs = 60\n");
  EXPECT_EQ(command("daemon", {{"op", "project"}, {"opts", "add"}}),
            "daemon project: added acme/hub — this instance's bound repo (2 total). Live in ≤60s — the running daemon "
            "re-reads the registry each cycle, so no restart (a restart would drop the gateway for every other "
            "Project).");
  EXPECT_EQ(command("daemon", {{"op", "project"}, {"opts", "list"}}), "daemon projects (2):\n  acme/web\n  acme/hub");

  // With as_of_ms 0, the snapshot time renders as the Unix epoch.
  spit(scratch / "bag.json", R"({"as_of_ms":0,"projects":{}})");
  EXPECT_EQ(command("bags", {{"opts", "--json"}}),
            "{\n  \"as_of\": \"1970-01-01T00:00:00Z\",\n  \"as_of_ms\": 0,\n  \"bagged\": [],\n  \"live\": false,\n  "
            "\"project\": \"acme/hub\"\n}");
  // A non-string opts is dropped, so no --json is passed and the text form is produced.
  EXPECT_EQ(command("bags", {{"opts", 5}}),
            "Bagged Requests in acme/hub — none, as of 1970-01-01T00:00:00Z (the daemon's last cycle; not live)");
}

TEST_F(StructuredCommand, DaemonSetupGoesToTheWiredFlowOnly) {
  std::vector<std::pair<std::filesystem::path, std::string>> calls;
  // The setup flow receives config_dir and the opts text untrimmed; a non-string opts arrives as
  // an empty string.
  context.daemon_setup = [&](const std::filesystem::path& dir, std::string_view setup_args) {
    calls.emplace_back(dir, std::string(setup_args));
    return std::string("setup answered");
  };
  struct Case {
    Value args;
    std::string answer;
  };
  const Case cases[] = {
      {{{"op", "setup"}, {"opts", " --guild 1 "}}, "setup answered"},
      {{{"op", "setup"}, {"opts", 3}}, "setup answered"},
      // Only the exact op word reaches the setup flow; the rest stay with the daemon verb.
      {{{"op", "Setup"}}, "daemon: unknown op 'Setup' — use run | status | project | setup"},
      {{{"op", " setup"}}, "daemon: unknown op ' setup' — use run | status | project | setup"},
  };
  for (const auto& c : cases) EXPECT_EQ(command("daemon", c.args), c.answer) << c.args;
  const std::vector<std::pair<std::filesystem::path, std::string>> expected = {{context.config_dir, " --guild 1 "},
                                                                               {context.config_dir, ""}};
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(StructuredCommand, BindRepoTakesTheSender) {
  std::vector<std::pair<std::string, std::string>> renames;
  // Records each rename call; returning an empty optional lets bind-repo report the alias as set.
  context.rename_transport = [&](const std::string& alias, const std::string& owner) {
    renames.emplace_back(alias, owner);
    return std::optional<std::string>{};
  };
  const std::string answer = command("bind-repo", {{"repo", "acme/hub"}});
  EXPECT_NE(answer.find("\nalias set to hub — drive this instance by that name\n"), std::string::npos) << answer;
  // The alias is the repo's name and the owner is the sending agent.
  EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{{"hub", test::kSender}}));
}

}  // namespace
}  // namespace tess::shell
