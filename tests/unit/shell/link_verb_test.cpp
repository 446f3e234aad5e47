// The link verb: native "blocked by" dependencies inside the bound repository,
// a reference comment with a Watch hint for any other one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unit/shell/request_log.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Json;
using test::Sent;
using test::sent_requests;

std::string link_issue_path(std::uint64_t n) { return fmt::format("/repos/acme/hub/issues/{}", n); }

class ShellLink : public test::ShellFixture {};

// Each case builds a fresh Local/Other pair and checks that one link call creates exactly one
// native dependency in the bound repository. The direction word's case does not matter, and the
// target may be a bare #N, an owner/repo ref or a repo-only ref, as long as it names acme/hub.
TEST_F(ShellLink, SameRepositoryMakesOneNativeDependency) {
  struct Case {
    // Worked case: with Local #1 and Other #2, "link #{0} blocks #{1}" becomes "link #1 blocks
    // #2". Local is then the blocker, so the answer reads "acme/hub#2 blocked by acme/hub#1".
    const char* payload;  // {0} is the local Request, {1} the other one
    bool local_blocks;    // the local Request is the blocker
  };
  const std::vector<Case> cases = {
      {"link #{0} blocks #{1}", true},
      {"link #{0} BLOCKED-BY #{1}", false},
      {"link #{0} Blocks acme/hub#{1}", true},
      {"link #{0} blocked-by hub#{1}", false},
  };
  // A new pair is added each time round, so the numbers grow from case to case and every payload
  // has to be formatted from them.
  for (const auto& c : cases) {
    const Json local = add_issue("Local");
    const Json other = add_issue("Other");
    const std::uint64_t l = local["number"];
    const std::uint64_t o = other["number"];
    // The blocker and blocked roles swap with the direction word. The native edge always hangs off
    // the blocked issue.
    const std::uint64_t blocker = c.local_blocks ? l : o;
    const std::uint64_t blocked = c.local_blocks ? o : l;
    // The dependency body carries the blocker's id, not its number, so the id is picked with the
    // same rule as the number.
    const std::uint64_t blocker_id = c.local_blocks ? local["id"] : other["id"];
    // Clearing here leaves only this case's link traffic in the log, without the add_issue setup
    // before it.
    fake.clear_log();
    // fmt::runtime is needed because the pattern comes from the table, not from a literal.
    const std::string payload = fmt::format(fmt::runtime(c.payload), l, o);

    EXPECT_EQ(run(payload), fmt::format("acme/hub#{} blocked by acme/hub#{} (native dependency)", blocked, blocker))
        << payload;
    // The verb first reads the blocker, then posts on the blocked issue's blocked_by endpoint.
    // Order counts, because the two vectors are compared element by element.
    const std::vector<Sent> expected = {
        {"GET", link_issue_path(blocker), ""},
        {"POST", link_issue_path(blocked) + "/dependencies/blocked_by", Json{{"issue_id", blocker_id}}.dump()}};
    EXPECT_EQ(sent_requests(fake), expected) << payload;
    // The edge exists on the blocked side only. The next check rules out a reverse edge.
    EXPECT_EQ(fake.blocked_by_ids("acme", "hub", blocked), std::vector<std::uint64_t>{blocker_id}) << payload;
    EXPECT_TRUE(fake.blocked_by_ids("acme", "hub", blocker).empty()) << payload;
  }
}

// A ref outside acme/hub yields a single comment on local #1 and no dependency. The Watch hint
// names whichever side blocks: for "blocks" that is acme/hub#1, and for "blocked-by" it is the
// foreign ref exactly as written, casing included.
TEST_F(ShellLink, ForeignTargetGetsAReferenceCommentWithAWatchHint) {
  // #1 is the only issue, so every case comments on it.
  add_issue("Local");  // #1
  struct Case {
    const char* payload;
    const char* comment;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"link #1 blocks other#9",
       "Blocks acme/other#9.\nCross-Project blocking is a Watch, not a dependency (ADR-0003) — the waiting side "
       "registers one to hear when the blocker clears: `watch acme/hub#1 --states done`",
       "acme/hub#1 blocks acme/other#9 — foreign ref: reference comment + Watch hint recorded (no cross-repo "
       "dependency, ADR-0003)"},
      {"link #1 blocked-by acme/tools#9",
       "Blocked by acme/tools#9.\nCross-Project blocking is a Watch, not a dependency (ADR-0003) — the waiting side "
       "registers one to hear when the blocker clears: `watch acme/tools#9 --states done`",
       "acme/hub#1 blocked-by acme/tools#9 — foreign ref: reference comment + Watch hint recorded (no cross-repo "
       "dependency, ADR-0003)"},
      // Repository names compare byte for byte: another spelling of the bound one is foreign.
      {"link #1 BLOCKS Acme/Hub#9",
       "Blocks Acme/Hub#9.\nCross-Project blocking is a Watch, not a dependency (ADR-0003) — the waiting side "
       "registers one to hear when the blocker clears: `watch acme/hub#1 --states done`",
       "acme/hub#1 blocks Acme/Hub#9 — foreign ref: reference comment + Watch hint recorded (no cross-repo "
       "dependency, ADR-0003)"},
      {"link #1 Blocked-By acme/HUB#2",
       "Blocked by acme/HUB#2.\nCross-Project blocking is a Watch, not a dependency (ADR-0003) — the waiting side "
       "registers one to hear when the blocker clears: `watch acme/HUB#2 --states done`",
       "acme/hub#1 blocked-by acme/HUB#2 — foreign ref: reference comment + Watch hint recorded (no cross-repo "
       "dependency, ADR-0003)"},
  };
  for (const auto& c : cases) {
    // The log is cleared per case, so each comparison sees exactly one POST.
    fake.clear_log();
    EXPECT_EQ(run(c.payload), c.answer) << c.payload;
    // Nothing is read from or written to the other repository.
    const std::vector<Sent> expected = {{"POST", link_issue_path(1) + "/comments", Json{{"body", c.comment}}.dump()}};
    EXPECT_EQ(sent_requests(fake), expected) << c.payload;
  }
  // Four foreign links later, #1 still has no native blocked_by entry.
  EXPECT_TRUE(fake.blocked_by_ids("acme", "hub", 1).empty());
}

// Every malformed payload is answered before GitHub is touched. The table follows the verb's order
// of checks: ref present, bound repo only, direction present, direction known (lowercased in the
// message), target present, arity, then ref syntax.
TEST_F(ShellLink, RefusesBeforeAnyGitHubCall) {
  // Both issues exist, so none of these refusals can come from a missing issue.
  add_issue("Local");
  add_issue("Other");
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"link", "error: link needs a ref (#N)"},
      {"link repo#1 blocks #2",
       "error: link writes to the bound repo only — use a bare ref (#N); foreign refs are "
       "legal only on view"},
      {"link #1", "error: link needs a direction: link #N blocks|blocked-by <ref>"},
      {"link #1 depends #2", "error: unknown link direction 'depends' — blocks or blocked-by"},
      {"link #1 DEPENDS", "error: unknown link direction 'depends' — blocks or blocked-by"},
      {"link #1 blocks", "error: link needs a target ref: link #N blocks|blocked-by <ref>"},
      {"link #1 blocks #2 #3",
       "error: link takes 3 positional args (got '#3') — one edge per call: link #N "
       "blocks|blocked-by <ref>"},
      {"link #1 blocks 2", "error: bad ref '2': expected #N, repo#N, or owner/repo#N"},
  };
  // The log is cleared once, so the single check after the loop covers every case together.
  fake.clear_log();
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(fake.requests().empty());
}

// The first GitHub error ends the verb and becomes its answer with an "error: " prefix.
TEST_F(ShellLink, GitHubFailuresEndTheVerb) {
  add_issue("Local");  // #1
  // The blocker cannot be read: no dependency is attempted.
  fake.clear_log();
  // #7 does not exist, so the blocker GET fails with 404 and no POST follows.
  EXPECT_EQ(run("link #1 blocked-by #7"), "error: GitHub API error 404: Not Found");
  EXPECT_EQ(sent_requests(fake), (std::vector<Sent>{{"GET", link_issue_path(7), ""}}));

  // GitHub refuses the edge itself; the verb does not check it first.
  EXPECT_EQ(run("link #1 blocks #1"), "error: GitHub API error 422: An issue cannot be blocked by itself");
  // Once the 422 has been refused, #1 has no dependency on itself.
  EXPECT_TRUE(fake.blocked_by_ids("acme", "hub", 1).empty());
}

}  // namespace
}  // namespace tess::shell
