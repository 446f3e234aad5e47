// `view` through the runtime: the text and --json answers, references into
// other repositories, and the refusals made before any GitHub call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Json;
using ::testing::StartsWith;

// Reads an issue's updated_at as the fake stored it, so expected answers reuse the fake's
// timestamp; value() throws if the issue does not exist.
class ShellView : public test::ShellFixture {
 protected:
  std::string updated(const std::string& owner, const std::string& repo, std::uint64_t n) const {
    return fake.issue(owner, repo, n).value()["updated_at"];
  }
};

// Text answer: the ref and title, a line of State, type, flags and tags, the GitHub state with any
// close reason in parentheses and the update time, the link, then the body and the comments, each
// after a blank line. Flag and tag parts are dropped when empty, and type shows "?" when absent.
TEST_F(ShellView, TextShowsLabelsGitHubStateBodyAndComments) {
  add_issue("Login race", {"state: WIP", "flag: NEEDS-OPERATOR", "perf"}, {{"body", "Line one\nLine two"}});
  const std::string c1 = fake.add_comment("acme", "hub", 1, "First", "mona")["created_at"];
  const std::string c2 = fake.add_comment("acme", "hub", 1, "Second\nline", "octocat")["created_at"];
  add_issue("Closed one", {"type: BUGFIX", "state: DONE"},
            {{"state", "closed"}, {"state_reason", "completed"}, {"body", ""}});
  add_issue("Bare", {}, {});

  EXPECT_EQ(run("view #1"),
            "acme/hub#1 Login race\nstate: wip · type: ? · flags: needs-operator · tags: perf\n"
            "github: open · updated " +
                updated("acme", "hub", 1) +
                "\nhttps://github.com/acme/hub/issues/1\n\nLine one\nLine two\n\ncomments (2):\n- "
                "mona (" +
                c1 + "): First\n- octocat (" + c2 + "): Second\nline");
  // An empty body, like a missing one, adds no paragraph.
  EXPECT_EQ(run("VIEW #2"), "acme/hub#2 Closed one\nstate: done · type: bugfix\ngithub: closed (completed) · updated " +
                                updated("acme", "hub", 2) + "\nhttps://github.com/acme/hub/issues/2");
  EXPECT_EQ(run("view #3 --needs-operator"), "acme/hub#3 Bare\nstate: ? · type: ?\ngithub: open · updated " +
                                                 updated("acme", "hub", 3) + "\nhttps://github.com/acme/hub/issues/3");
  // view only reads: no write request was sent.
  EXPECT_TRUE(writes().empty());
}

// Keys are sorted, indented by two spaces, and there is no final newline; a missing body is null,
// flags are lowercased without their prefix, and the kind label shows up in no field.
TEST_F(ShellView, JsonIsSortedIndentedAndHasNoTrailingNewline) {
  add_issue("No body", {"state: EVAL", "type: idea", "flag: NEEDS-ROUTING", "perf", "kind: MILESTONE"});
  EXPECT_EQ(run("view --json #1"),
            "{\n"
            "  \"body\": null,\n"
            "  \"comments\": [],\n"
            "  \"flags\": [\n"
            "    \"needs-routing\"\n"
            "  ],\n"
            "  \"issue_state\": \"open\",\n"
            "  \"number\": 1,\n"
            "  \"ref\": \"acme/hub#1\",\n"
            "  \"state\": \"eval\",\n"
            "  \"state_reason\": null,\n"
            "  \"tags\": [\n"
            "    \"perf\"\n"
            "  ],\n"
            "  \"title\": \"No body\",\n"
            "  \"type\": \"idea\",\n"
            "  \"updated_at\": \"" +
                updated("acme", "hub", 1) +
                "\",\n"
                "  \"url\": \"https://github.com/acme/hub/issues/1\"\n"
                "}");
}

TEST_F(ShellView, OtherRepositoriesByQualifiedReference) {
  fake.add_repo("acme", "tools");
  fake.add_repo("other", "web");
  // Three issues in acme/tools so tools#3 exists; a repo#N reference takes its owner from the
  // bound repository.
  for (const char* title : {"t1", "t2", "Tools three"}) fake.add_issue("acme", "tools", {{"title", title}});
  // Closed without a close reason, so state_reason is null; the quotes and the tab exercise JSON
  // escaping.
  fake.add_issue("other", "web", {{"title", "Web \"one\""}, {"body", "tab\there"}, {"state", "closed"}});
  const std::string created = fake.add_comment("other", "web", 1, "ok", "mona")["created_at"];

  EXPECT_EQ(run("view tools#3"), "acme/tools#3 Tools three\nstate: ? · type: ?\ngithub: open · updated " +
                                     updated("acme", "tools", 3) + "\nhttps://github.com/acme/tools/issues/3");
  EXPECT_EQ(run("view other/web#1 --json"),
            "{\n"
            "  \"body\": \"tab\\there\",\n"
            "  \"comments\": [\n"
            "    {\n"
            "      \"author\": \"mona\",\n"
            "      \"body\": \"ok\",\n"
            "      \"created_at\": \"" +
                created +
                "\"\n"
                "    }\n"
                "  ],\n"
                "  \"flags\": [],\n"
                "  \"issue_state\": \"closed\",\n"
                "  \"number\": 1,\n"
                "  \"ref\": \"other/web#1\",\n"
                "  \"state\": null,\n"
                "  \"state_reason\": null,\n"
                "  \"tags\": [],\n"
                "  \"title\": \"Web \\\"one\\\"\",\n"
                "  \"type\": null,\n"
                "  \"updated_at\": \"" +
                updated("other", "web", 1) +
                "\",\n"
                "  \"url\": \"https://github.com/other/web/issues/1\"\n"
                "}");
  // An unknown repository gives an error answer; only its prefix is checked.
  EXPECT_THAT(run("view nowhere#1"), StartsWith("error: "));
}

// None of these inputs reach GitHub: the positional count and the reference shape are checked
// first, and issue numbers must be at least 1.
TEST_F(ShellView, RefusalsComeBeforeAnyGitHubCall) {
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"view", "error: view needs a ref: #N, repo#N, or owner/repo#N"},
      {"view --json", "error: view needs a ref: #N, repo#N, or owner/repo#N"},
      {"view #1 #2", "error: view takes 1 positional arg (got '#2') — one Request per call: view <ref>"},
      {"view 12", "error: bad ref '12': expected #N, repo#N, or owner/repo#N"},
      {"view #0", "error: bad ref '#0': issue numbers start at 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tess::shell
