// `create` and `comment` through the runtime against the fake GitHub: labels,
// body layout, the length limit, signatures and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using Names = std::vector<std::string>;
using ::testing::StartsWith;

// Concatenates piece the given number of times; used for bodies whose byte length exceeds their
// character count.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Expected refusal for an over-long create body; count is the body's character count, against the
// quoted 1600 limit.
std::string too_long(std::size_t count) {
  return "error: body is " + std::to_string(count) +
         " characters — a create takes at most 1600 (comments have no limit). Mint the Request with the ask itself, "
         "then `comment #N` with the detail: the discussion belongs on the Request, not inside it";
}

class CreateVerb : public test::ShellFixture {};
class CommentVerb : public test::ShellFixture {};

TEST_F(CreateVerb, LabelsInOrderAndTheMintedAnswer) {
  struct Case {
    const char* flags;
    const char* type;
    Names labels;
  };
  // Labels come in a fixed order whatever the flag order: type, then state BACKLOG, then
  // NEEDS-OPERATOR before NEEDS-ROUTING. The idea type adds NEEDS-OPERATOR by itself, and asking
  // for it again does not duplicate it. --type=idea works like --type idea, and --json and --all
  // are ignored.
  const std::vector<Case> cases = {
      {"--type bugfix", "bugfix", {"type: BUGFIX", "state: BACKLOG"}},
      {"--type idea", "idea", {"type: IDEA", "state: BACKLOG", "flag: NEEDS-OPERATOR"}},
      {"--needs-operator --type=idea", "idea", {"type: IDEA", "state: BACKLOG", "flag: NEEDS-OPERATOR"}},
      {"--type change --needs-routing", "change", {"type: CHANGE", "state: BACKLOG", "flag: NEEDS-ROUTING"}},
      {"--needs-routing --type feature --needs-operator",
       "feature",
       {"type: FEATURE", "state: BACKLOG", "flag: NEEDS-OPERATOR", "flag: NEEDS-ROUTING"}},
      {"--type addition --json --all", "addition", {"type: ADDITION", "state: BACKLOG"}},
  };
  // The fake numbers issues from 1 in creation order, so this counter predicts each minted number.
  std::uint64_t number = 0;
  for (const auto& c : cases) {
    ++number;
    const std::string payload = std::string("CREATE ") + c.flags + "\n  Crash on save  ";
    EXPECT_EQ(run(payload), "minted acme/hub#" + std::to_string(number) + " Crash on save — state backlog, type " +
                                c.type + "\nhttps://github.com/acme/hub/issues/" + std::to_string(number))
        << payload;
    EXPECT_EQ(label_names(number), c.labels) << payload;
    EXPECT_EQ(issue(number)["title"], "Crash on save");
  }
}

TEST_F(CreateVerb, BodyThenFooter) {
  run("create --type idea\nNo body");
  // With no body lines, the body is only the footer naming the requester, agent-a by default.
  EXPECT_EQ(issue(1)["body"], "---\nRequester: agent-a");
  run("create --type idea\nWith body\n\n  First line\n\n  second  \n\n", "agent-b");
  // The body is trimmed as a whole: the leading blank lines, the first line's indentation and the
  // trailing spaces and blank lines go. The inner blank line and the second line's indentation
  // stay, and the footer names agent-b, the actor passed to this run.
  EXPECT_EQ(issue(2)["body"], "First line\n\n  second\n\n---\nRequester: agent-b");
}

TEST_F(CreateVerb, BodyLimitCountsCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string body;
    std::string refusal;  // empty: accepted
  };
  // 1600 characters pass whatever their byte width and 1601 fail. The mixed case counts 2000
  // characters although its bytes number 3000.
  const std::vector<Case> cases = {
      {"1600 ASCII", std::string(1600, 'a'), ""},
      {"1600 two-byte characters", repeat("é", 1600), ""},
      {"1600 four-byte characters", repeat("🦀", 1600), ""},
      {"1601 ASCII", std::string(1601, 'a'), too_long(1601)},
      {"1601 two-byte characters", repeat("é", 1601), too_long(1601)},
      {"2000 mixed", repeat("aé", 1000), too_long(2000)},
  };
  for (const auto& c : cases) {
    // Clearing the log for each case lets writes() show that a refused case sent nothing.
    fake.clear_log();
    const std::string reply = run("create --type change\nLong\n" + c.body);
    if (c.refusal.empty()) {
      EXPECT_THAT(reply, StartsWith("minted ")) << c.name;
    } else {
      EXPECT_EQ(reply, c.refusal) << c.name;
      EXPECT_TRUE(writes().empty()) << c.name;
    }
  }
}

TEST_F(CreateVerb, RefusalsComeBeforeAnyWrite) {
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"create\nTitle", "error: create requires --type <bugfix|change|addition|feature|idea>"},
      {"create --type Bugfix #3\nTitle",
       "error: unknown type 'Bugfix' — one of bugfix, change, addition, feature, idea"},
      {"create --type bugfix #3\nTitle", "error: create takes no positional args (got '#3') — title goes on line 2"},
      {"create --type bugfix", "error: create needs a title on line 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  // Every refusal is decided before any request, so no write reaches the fake.
  EXPECT_TRUE(writes().empty());
}

TEST_F(CommentVerb, SignedWithActorAndNodeName) {
  add_issue("Target");
  // CRLF line ends become LF and the trailing line end is dropped. The body then gets a blank line
  // and an italic signature of actor and node name, with its leading dash backslash-escaped.
  const std::string reply = run("comment #1\r\nLooks good.\r\n\r\nMore detail.\r\n");
  const auto comments = fake.comments("acme", "hub", 1);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0]["body"], "Looks good.\n\nMore detail.\n\n*\\-agent-a@" + test::kNodeName + "*");
  // The answer reports the id the fake assigned to the new comment.
  EXPECT_EQ(reply, "comment " + std::to_string(comments[0]["id"].get<std::uint64_t>()) + " added to acme/hub#1");
}

TEST_F(CommentVerb, RefusalsAndGitHubFailuresWriteNothing) {
  add_issue("Target");
  struct Case {
    const char* payload;
    const char* expected;
  };
  // The ref checks match require_local_ref, a second positional is surplus, and a body of only
  // whitespace counts as absent.
  const std::vector<Case> cases = {
      {"comment\nbody", "error: comment needs a ref (#N)"},
      {"comment hub#1\nbody",
       "error: comment writes to the bound repo only — use a bare ref (#N); foreign refs are legal only on view"},
      {"comment acme/hub#1\nbody",
       "error: comment writes to the bound repo only — use a bare ref (#N); foreign refs are legal only on view"},
      {"comment #1 #2\nbody", "error: comment takes 1 positional arg (got '#2') — the body goes on line 2 and below"},
      {"comment #1", "error: comment needs a body from line 2 on"},
      {"comment #1\n  \n\t", "error: comment needs a body from line 2 on"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(writes().empty());

  // No earlier read: the number is only found wanting by the write itself.
  fake.clear_log();
  // Issue 7 does not exist, yet no GET is sent first; the failing write produces the error and no
  // comment is stored.
  EXPECT_THAT(run("comment #7\nhello"), StartsWith("error: "));
  EXPECT_TRUE(requests("GET").empty());
  EXPECT_TRUE(fake.comments("acme", "hub", 7).empty());
}

}  // namespace
}  // namespace tess::shell
