// The tag and dispatch verbs, driven through the runtime against the fake GitHub.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "unit/shell/request_log.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Json;
using fakes::Scripted;
using test::Sent;
using test::sent_requests;
using Names = std::vector<std::string>;

// Path of one acme/hub issue: tag and dispatch read it with a GET and PATCH it, and dispatch posts
// its comment under it.
std::string tag_issue_path(std::uint64_t n) { return fmt::format("/repos/acme/hub/issues/{}", n); }
// Tag sends the complete label list after the change, not only the added or removed names.
std::string tag_labels_body(const Names& names) { return Json{{"labels", names}}.dump(); }

class ShellTag : public test::ShellFixture {};

TEST_F(ShellTag, WritesTheWholeLabelListAndAnswersTheTagsGitHubReturns) {
  struct Case {
    Names labels;
    const char* args;
    Names sent;
    const char* tags;
  };
  // Each case gives the starting labels, the tag arguments, the full list expected in the PATCH
  // and the tags line of the answer. All removals apply before any addition, so "+x -x" still ends
  // with x, and each addition is appended once at the end. Labels with a state:, type:, kind: or
  // flag: prefix are kept but left out of the tags line, which shows "(none)" when nothing else
  // remains; matching is exact, so "-needs" leaves "Needs Design" alone.
  const std::vector<Case> cases = {
      {{"state: WIP", "perf", "stale"}, "+ux -stale", {"state: WIP", "perf", "ux"}, "perf, ux"},
      {{"state: WIP"}, "perf +perf", {"state: WIP", "perf"}, "perf"},      // bare adds; once
      {{"state: WIP"}, "+x -x", {"state: WIP", "x"}, "x"},                 // removal of a label it lacked
      {{"x", "state: WIP"}, "-x +x", {"state: WIP", "x"}, "x"},            // removed, then appended
      {{"state: WIP", "perf"}, "-stale", {"state: WIP", "perf"}, "perf"},  // no-op still PATCHes
      {{"perf"}, "State:wip", {"perf", "State:wip"}, "perf, State:wip"},   // prefixes are case-sensitive
      {{"type: BUGFIX", "state: EVAL", "kind: MILESTONE", "perf"},
       "-perf",
       {"type: BUGFIX", "state: EVAL", "kind: MILESTONE"},
       "(none)"},
      {{"flag: NEEDS-OPERATOR", "Needs Design"}, "-needs", {"flag: NEEDS-OPERATOR", "Needs Design"}, "Needs Design"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh issue in the shared fixture, and the log is cleared so only the tag
    // verb's requests are compared.
    const std::uint64_t n = add_issue("Request", c.labels)["number"];
    fake.clear_log();
    const std::string payload = fmt::format("tag #{} {}", n, c.args);
    EXPECT_EQ(run(payload), fmt::format("acme/hub#{} tags: {}", n, c.tags)) << payload;
    // One GET reads the current labels, then one PATCH writes the result, even when the list is
    // unchanged.
    const std::vector<Sent> expected = {{"GET", tag_issue_path(n), ""},
                                        {"PATCH", tag_issue_path(n), tag_labels_body(c.sent)}};
    EXPECT_EQ(sent_requests(fake), expected) << payload;
    EXPECT_EQ(label_names(n), c.sent) << payload;
  }
}

// A qualified reference is refused because tag writes only to the bound repo; reserved prefixes
// compare case-sensitively, so "+state:wip" is refused while "State:wip" above was taken as a tag.
TEST_F(ShellTag, RefusesBeforeAnyGitHubCall) {
  add_issue("Request", {"state: WIP"});
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"tag", "error: tag needs a ref (#N)"},
      {"tag hub#1 +x",
       "error: tag writes to the bound repo only — use a bare ref (#N); foreign refs are legal only "
       "on view"},
      {"tag #1", "error: tag needs at least one +add or -remove (bare = add): tag #N +perf -stale"},
      {"tag #1 +", "error: empty tag name in '+'"},
      {"tag #1 perf -", "error: empty tag name in '-'"},
      {"tag #1 +state:wip",
       "error: 'state:wip' is in the reserved state: namespace — tags are unprefixed (states "
       "move via the state verb)"},
      {"tag #1 type:idea",
       "error: 'type:idea' is in the reserved type: namespace — tags are unprefixed (states move "
       "via the state verb)"},
      {"tag #1 -flag:x",
       "error: 'flag:x' is in the reserved flag: namespace — tags are unprefixed (states move via "
       "the state verb)"},
      // A valid first argument does not save a reserved later one.
      {"tag #1 +perf kind:MILESTONE",
       "error: 'kind:MILESTONE' is in the reserved kind: namespace — tags are "
       "unprefixed (states move via the state verb)"},
  };
  fake.clear_log();
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  // The log was cleared after seeding, so any request here would have come from a refused command.
  EXPECT_TRUE(fake.requests().empty());
}

class ShellDispatch : public test::ShellFixture {
 protected:
  // One captured call of the push transport: the endpoint and the message text.
  struct Delivery {
    std::string endpoint;
    std::string message;
  };

  // Wires a push transport that records each delivery and answers `reply`.
  void wire_push(tl::expected<std::string, std::string> reply) {
    // The lambda copies reply and appends to deliveries on each call, so one wiring serves every
    // loop iteration; assigning replaces any earlier transport.
    context.push_transport = [this, reply](const std::string& endpoint, const std::string& message) {
      deliveries.push_back({endpoint, message});
      return reply;
    };
  }

  // The fixture never clears this; tests clear it between cases themselves.
  std::vector<Delivery> deliveries;
};

// Expected push text: {0} the issue number, {1} the title, {2} the lowercased type or "?", {3} a
// note line ending in a newline or nothing, which gives three lines without a note and four with
// one.
std::string dispatch_message(std::uint64_t n, const std::string& title, const std::string& type,
                             const std::string& note_line) {
  return fmt::format(
      "DISPATCH from agent-a via tessary (acme/hub): Request #{0} '{1}' (type {2}).\n"
      "https://github.com/acme/hub/issues/{0}\n"
      "{3}You are expected to implement this Request and reference it in the implementing commit or PR with 'fixes "
      "#{0}' so merge-close flows back to the Hub. Comment progress on the issue.",
      n, title, type, note_line);
}

TEST_F(ShellDispatch, MovesToWipCommentsAndPushesTheMessage) {
  struct Case {
    Names labels;
    Json fields;
    const char* args;
    Names after;
    const char* comment;
    const char* type;
    const char* note_line;
  };
  // Dispatch drops the State label and appends state: WIP after the other labels, lowercases the
  // type for the message ("type: Feature" gives feature), and collapses runs of blanks in the
  // note, so "please  fix   fast" becomes "please fix fast". The endpoint is the first word after
  // the ref, agent-7 in every case.
  const std::vector<Case> cases = {
      {{"type: BUGFIX", "state: GREENLIT"},
       {},
       "agent-7",
       {"type: BUGFIX", "state: WIP"},
       "Dispatched to `agent-7` by agent-a.",
       "bugfix",
       ""},
      {{"state: GREENLIT", "type: Feature"},
       {},
       "agent-7 please  fix   fast",
       {"type: Feature", "state: WIP"},
       "Dispatched to `agent-7` by agent-a: please fix fast",
       "feature",
       "Dispatch note: please fix fast\n"},
      // From done: the issue reopens and loses its close reason.
      {{"state: DONE", "type: CHANGE"},
       {{"state", "closed"}, {"state_reason", "completed"}},
       "agent-7",
       {"type: CHANGE", "state: WIP"},
       "Dispatched to `agent-7` by agent-a.",
       "change",
       ""},
      // No Type at all.
      {{"perf"},
       {},
       "agent-7 — see thread",
       {"perf", "state: WIP"},
       "Dispatched to `agent-7` by agent-a: — see thread",
       "?",
       "Dispatch note: — see thread\n"},
      // A Milestone moves alone: no sub-issue is read or moved.
      {{"kind: MILESTONE", "state: GREENLIT"},
       {},
       "agent-7",
       {"kind: MILESTONE", "state: WIP"},
       "Dispatched to `agent-7` by agent-a.",
       "?",
       ""},
  };
  // The transport's surrounding whitespace is trimmed, so the answer ends with "push to agent-7:
  // queued as 42".
  wire_push(std::string("\n  queued as 42 \n"));
  for (const auto& c : cases) {
    const std::uint64_t n = add_issue("Fix login", c.labels, c.fields)["number"];
    fake.clear_log();
    deliveries.clear();
    const std::string payload = fmt::format("dispatch #{} {}", n, c.args);
    EXPECT_EQ(run(payload), fmt::format("acme/hub#{} → dispatched to agent-7 (github open)\npush to agent-7: queued "
                                        "as 42",
                                        n))
        << payload;

    // The PATCH always sets state open and clears state_reason, also for issues that were already
    // open.
    const Json patch = {{"labels", c.after}, {"state", "open"}, {"state_reason", nullptr}};
    // GET, then PATCH, then the audit comment POST; the push comes only after these.
    const std::vector<Sent> expected = {{"GET", tag_issue_path(n), ""},
                                        {"PATCH", tag_issue_path(n), patch.dump()},
                                        {"POST", tag_issue_path(n) + "/comments", Json{{"body", c.comment}}.dump()}};
    EXPECT_EQ(sent_requests(fake), expected) << payload;
    EXPECT_EQ(issue(n)["state"], "open") << payload;
    EXPECT_EQ(issue(n)["state_reason"], nullptr) << payload;

    ASSERT_EQ(deliveries.size(), 1u) << payload;
    EXPECT_EQ(deliveries[0].endpoint, "agent-7");
    EXPECT_EQ(deliveries[0].message, dispatch_message(n, "Fix login", c.type, c.note_line)) << payload;
    // Counts lines as newlines plus one to check that the note line is present only when a note
    // was given.
    const auto lines = std::count(deliveries[0].message.begin(), deliveries[0].message.end(), '\n') + 1;
    EXPECT_EQ(lines, *c.note_line == '\0' ? 3 : 4) << payload;
  }
}

// The last part of the answer depends on the push: with no transport or a refused push the full
// DISPATCH message follows for manual relay; blank or empty output is reported as accepted.
TEST_F(ShellDispatch, AnswerEndsWithTheOutcomeOfThePush) {
  struct Case {
    const char* name;
    bool wired;
    tl::expected<std::string, std::string> reply;
    std::string suffix;  // {} is the DISPATCH message
  };
  const std::vector<Case> cases = {
      {"no transport", false, std::string(), "\nno push transport wired — relay this to agent-7 yourself:\n---\n{}"},
      {"refused", true, tl::unexpected(std::string("send to agent-7 failed: no such endpoint")),
       "\nPUSH FAILED (send to agent-7 failed: no such endpoint) — relay this to agent-7 yourself:\n---\n{}"},
      {"blank output", true, std::string(" \n\t "), "\npush to agent-7: accepted"},
      {"empty output", true, std::string(), "\npush to agent-7: accepted"},
  };
  for (const auto& c : cases) {
    const std::uint64_t n = add_issue("Ship it", {"state: GREENLIT"})["number"];
    // Cleared each time so a transport wired in an earlier case cannot answer this one.
    context.push_transport = nullptr;
    if (c.wired) wire_push(c.reply);
    // The issue has no type label, so the message shows "?".
    const std::string message = dispatch_message(n, "Ship it", "?", "");
    EXPECT_EQ(run(fmt::format("dispatch #{} agent-7", n)),
              fmt::format("acme/hub#{} → dispatched to agent-7 (github open)", n) +
                  fmt::format(fmt::runtime(c.suffix), message))
        << c.name;
  }
}

// All refusals come before GitHub and before any push; an endpoint beginning with '-' is refused,
// even a lone '-'.
TEST_F(ShellDispatch, RefusesItsArgumentsBeforeAnyGitHubCall) {
  add_issue("Request", {"state: GREENLIT"});
  wire_push(std::string("ok"));
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"dispatch", "error: dispatch needs a ref (#N)"},
      {"dispatch #1", "error: dispatch needs a target endpoint: dispatch #N <endpoint> [note]"},
      {"dispatch acme/hub#1 agent-7",
       "error: dispatch writes to the bound repo only — use a bare ref (#N); foreign "
       "refs are legal only on view"},
      // It would reach `orv send` as an option.
      {"dispatch #1 -rf note",
       "error: dispatch endpoint '-rf' must not begin with '-' — it would reach orv send as "
       "an option"},
      {"dispatch #1 - note",
       "error: dispatch endpoint '-' must not begin with '-' — it would reach orv send as an "
       "option"},
  };
  fake.clear_log();
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(deliveries.empty());
}

// Dispatch stops at the first failed write, keeps what it already wrote, and pushes only after all
// writes succeed.
TEST_F(ShellDispatch, FailurePartWayKeepsEarlierWritesAndPushesNothing) {
  wire_push(std::string("ok"));
  // The audit comment fails: the Request stays in wip, nothing is delivered.
  const std::uint64_t n = add_issue("Request", {"state: GREENLIT"})["number"];
  fake.script({"POST", tag_issue_path(n) + "/comments", 500, R"({"message":"boom"})"});
  EXPECT_EQ(run(fmt::format("dispatch #{} agent-7", n)), "error: GitHub API error 500: boom");
  // The PATCH to wip went through before the comment failed, and it is not undone.
  EXPECT_EQ(label_names(n), Names{"state: WIP"});
  EXPECT_TRUE(fake.comments("acme", "hub", n).empty());

  // The State change fails: no comment is tried.
  const std::uint64_t m = add_issue("Request", {"state: GREENLIT"})["number"];
  fake.script({"PATCH", tag_issue_path(m), 500, R"({"message":"boom"})"});
  // Clears the seeding POST so the check below sees only requests made by dispatch.
  fake.clear_log();
  EXPECT_EQ(run(fmt::format("dispatch #{} agent-7", m)), "error: GitHub API error 500: boom");
  EXPECT_EQ(label_names(m), Names{"state: GREENLIT"});
  EXPECT_TRUE(requests("POST").empty());
  EXPECT_TRUE(deliveries.empty());
}

}  // namespace
}  // namespace tess::shell
