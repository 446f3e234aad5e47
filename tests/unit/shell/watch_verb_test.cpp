/*
 * Drives the watch and unwatch verbs through the runtime against the fake GitHub, then tests two
 * watch helpers directly. The first watch in a repository creates a tracking label and a tracking
 * issue there; each later watch is one comment on that issue in a fixed line format, and unwatch
 * deletes the matching comments. A watch already satisfied when registered is reported at once, or
 * pushed to another endpoint through the recording transport the fixture wires. The refusal cases
 * show that arguments and States are checked before GitHub is written to, and States before it is
 * read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requests/watch_registry.hpp"
#include "shell/verbs/watch.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using test::ShellFixture;

// Shared by several refusal cases; "Finished,done" yields the same text, so State names are
// lowercased before they are checked and the unknown one is named.
const std::string kUnknownState =
    "error: unknown state 'finished' — one of backlog, eval, greenlit, wip, acceptance, done, cut, shelved";

class WatchVerb : public ShellFixture {
 protected:
  WatchVerb() {
    // Records each push and answers "ok", so every push in these tests reports success.
    context.push_transport = [this](const std::string& endpoint, const std::string& message) {
      pushes.emplace_back(endpoint, message);
      return tl::expected<std::string, std::string>("ok");
    };
    // Seeds #1; the first watch's tracking issue then becomes #2.
    add_issue("Ship it", {"type: FEATURE", "state: WIP"});  // #1
  }

  // Link of an issue as the fake stored it, used in satisfied notices.
  std::string url(std::uint64_t number) { return issue(number)["html_url"].get<std::string>(); }

  // Bodies of the comments on acme/hub's tracking issues.
  std::vector<std::string> watch_comments() {
    std::vector<std::string> bodies;
    // Walks numbers from 1 and stops at the first one the fake lacks, so it relies on contiguous
    // numbering; comments come only from issues carrying the tracking label, in issue order and
    // then comment order.
    for (std::uint64_t n = 1;; ++n) {
      auto found = fake.issue("acme", "hub", n);
      if (!found) break;
      bool tracking = false;
      for (const auto& l : (*found)["labels"]) tracking = tracking || l["name"] == requests::kTrackingLabelName;
      if (!tracking) continue;
      for (const auto& c : fake.comments("acme", "hub", n)) bodies.push_back(c["body"].get<std::string>());
    }
    return bodies;
  }

  std::size_t count(std::string_view method, std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.method == method && r.path == path ? 1 : 0;
    return n;
  }

  // Each push as (endpoint, message), in call order.
  std::vector<std::pair<std::string, std::string>> pushes;
};

TEST_F(WatchVerb, FirstWatchCreatesTheRegistryThenAddsItsComment) {
  EXPECT_EQ(run("watch #1"), "watch registered: acme/hub#1 for agent-a (every State change, one-shot) — currently wip");
  // Creating the registry costs a label POST and an issue POST before the comment.
  EXPECT_EQ(count("POST", "/repos/acme/hub/labels"), 1u);
  EXPECT_EQ(count("POST", "/repos/acme/hub/issues"), 1u);
  EXPECT_EQ(count("POST", "/repos/acme/hub/issues/2/comments"), 1u);
  const auto tracking = issue(2);
  EXPECT_EQ(tracking["title"], test::kNodeName);
  EXPECT_EQ(watch_comments(), std::vector<std::string>{"TESSARY-WATCH v1\nowner: agent-a\ntarget: acme/hub#1\nstates: "
                                                       "*\npersistent: false\nlast: wip\nregistered-by: agent-a"});

  fake.clear_log();
  // --states is lowercased and its empty item dropped; --for sets the owner while registered-by
  // stays the actor.
  EXPECT_EQ(run("watch #1 --states Done,,CUT --persistent --for agent-b"),
            "watch registered: acme/hub#1 for agent-b (states: done,cut, persistent) — currently wip");
  // The registry exists now, so the only write is the new comment.
  EXPECT_EQ(writes().size(), 1u);  // the comment alone
  EXPECT_EQ(count("POST", "/repos/acme/hub/issues/2/comments"), 1u);
  EXPECT_EQ(watch_comments().back(),
            "TESSARY-WATCH v1\nowner: agent-b\ntarget: acme/hub#1\nstates: done,cut\npersistent: true\nlast: "
            "wip\nregistered-by: agent-a");
  EXPECT_TRUE(pushes.empty());
}

// The tracking issue is created in acme/web, as its #2, and nothing is written to acme/hub.
TEST_F(WatchVerb, AWatchOnAnotherRepositoryLivesInThatRepository) {
  fake.add_repo("acme", "web");
  fake.add_issue("acme", "web", {{"title", "Elsewhere"}, {"labels", {"state: BACKLOG"}}});
  EXPECT_EQ(run("watch acme/web#1 --states done"),
            "watch registered: acme/web#1 for agent-a (states: done, one-shot) — currently backlog");
  EXPECT_EQ(count("POST", "/repos/acme/web/issues"), 1u);
  EXPECT_EQ(count("POST", "/repos/acme/hub/issues"), 0u);
  EXPECT_EQ(fake.comments("acme", "web", 2).size(), 1u);
}

// #1 is in wip; watching greenlit counts as satisfied because wip is already past it.
TEST_F(WatchVerb, ASatisfiedWatchIsReportedAtOnce) {
  const std::string notice =
      "WATCH satisfied at registration: acme/hub#1 'Ship it' is already wip (watched: greenlit)\n" + url(1);
  fake.clear_log();

  // One-shot, for the actor: the notice is the answer and nothing is written.
  EXPECT_EQ(run("watch #1 --states greenlit"), notice + "\none-shot satisfied — nothing registered");
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(pushes.empty());

  // One-shot, for another endpoint: the notice is pushed to it.
  EXPECT_EQ(run("watch #1 --states greenlit --for agent-b"),
            "acme/hub#1 is already wip — reported to agent-b\none-shot satisfied — nothing registered\npush to "
            "agent-b: ok");
  // For another endpoint the notice went out as a push, and the answer only reports that it did.
  EXPECT_EQ(pushes, (std::vector<std::pair<std::string, std::string>>{{"agent-b", notice}}));
  EXPECT_TRUE(writes().empty());

  // Persistent: reported and registered, with the current State as `last`.
  EXPECT_EQ(run("watch #1 --states greenlit --persistent"),
            notice + "\nwatch registered: acme/hub#1 for agent-a (states: greenlit, persistent) — currently wip");
  // The persistent watch was registered after its notice, with last set to the current wip.
  EXPECT_EQ(watch_comments(),
            std::vector<std::string>{"TESSARY-WATCH v1\nowner: agent-a\ntarget: acme/hub#1\nstates: "
                                     "greenlit\npersistent: true\nlast: wip\nregistered-by: agent-a"});
}

// Satisfied when the current State equals a watched one or ranks above it; cut and shelved share a
// rank yet differ, so a cut issue does not satisfy a shelved watch. An unknown State refuses the
// command, so its answer is no notice either.
TEST_F(WatchVerb, SatisfactionComparesStatesAndRanks) {
  add_issue("Finished", {"state: DONE"});  // #2
  add_issue("Dropped", {"state: CUT"});    // #3
  struct Case {
    const char* payload;
    bool satisfied;
  };
  const Case cases[] = {
      {"watch #2 --states done", true},           // equal State
      {"watch #2 --states wip,finished", false},  // refused before any read: not a State
      {"watch #3 --states shelved", false},       // equal rank, another State
      {"watch #3 --states wip", true},            // ranked below
      {"watch #1 --states wip,done", true},
      {"watch #1 --states acceptance", false},
      {"watch #1", false},  // every State change is never satisfied at registration
  };
  for (const auto& c : cases) {
    const std::string answer = run(c.payload);
    // rfind at position 0 checks the prefix only.
    EXPECT_EQ(answer.rfind("WATCH satisfied at registration: ", 0) == 0, c.satisfied) << c.payload << "\n" << answer;
  }
}

// The positional count is checked before the States, as the "extra --states finished" case gets
// the positional error, and an endpoint beginning with '-' is refused whether given as a separate
// word or after '='.
TEST_F(WatchVerb, RefusalsComeBeforeAnyWriteAndInOrder) {
  add_issue("Milestone", {"kind: MILESTONE", "state: WIP"});  // #2
  add_issue("Loose issue", {"perf"});                         // #3
  const std::pair<const char*, std::string> cases[] = {
      {"watch", "error: watch needs a ref: #N, repo#N, or owner/repo#N"},
      {"watch #1 extra", "error: watch takes 1 positional arg (got 'extra') — narrow with --states, seat with --for"},
      {"watch #1 extra --states finished",
       "error: watch takes 1 positional arg (got 'extra') — narrow with --states, seat with --for"},
      {"watch #1 --states finished", kUnknownState},
      {"watch #1 --states Finished,done", kUnknownState},
      {"watch #1 --for -x", "error: --for '-x' is not an endpoint — endpoint ids never begin with '-'"},
      {"watch #2", "error: acme/hub#2 is a kind:-labeled issue (infrastructure/milestone) — not a watchable Request"},
      {"watch #3", "error: acme/hub#3 has no state label — not a Request"},
      {"unwatch", "error: unwatch needs a ref: #N, repo#N, or owner/repo#N"},
      {"unwatch #1 #2", "error: unwatch takes 1 positional arg (got '#2') — cancel for another owner with --for"},
      {"unwatch #1 --for=-rf", "error: --for '-rf' is not an endpoint — endpoint ids never begin with '-'"},
  };
  for (const auto& [payload, expected] : cases) EXPECT_EQ(run(payload), expected) << payload;
  // No case wrote anything to GitHub.
  EXPECT_TRUE(writes().empty());

  // The States are checked before GitHub is asked about the reference.
  fake.clear_log();
  // #99 does not exist, yet the State refusal comes first and nothing is requested.
  EXPECT_EQ(run("watch #99 --states finished"), kUnknownState);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(run("watch #1 --for=-x"), "error: --for '-x' is not an endpoint — endpoint ids never begin with '-'");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(WatchVerb, TheTrackingIssueItselfIsNotWatchable) {
  // The first watch creates #2 as the tracking issue, which the verb then refuses like any
  // kind:-labelled issue.
  ASSERT_EQ(run("watch #1").rfind("watch registered: ", 0), 0u);
  EXPECT_EQ(run("watch #2"),
            "error: acme/hub#2 is a kind:-labeled issue (infrastructure/milestone) — not a watchable Request");
}

// Four watches go on tracking issue #3, plus a look-alike comment from a commenter without write
// access, five comments in all; unwatch #1 for agent-a deletes only agent-a's two watches on #1.
TEST_F(WatchVerb, UnwatchCancelsEveryWatchOfOneOwnerOnOneRequest) {
  add_issue("Other", {"state: BACKLOG"});  // #2
  EXPECT_EQ(run("unwatch #1"), "no watch registry in acme/hub — nothing to cancel");

  ASSERT_EQ(run("watch #1").rfind("watch registered: ", 0), 0u);  // creates #3
  ASSERT_EQ(run("watch #1 --states done --persistent").rfind("watch registered: ", 0), 0u);
  ASSERT_EQ(run("watch #1 --for agent-b").rfind("watch registered: ", 0), 0u);
  ASSERT_EQ(run("watch #2").rfind("watch registered: ", 0), 0u);
  // A look-alike by someone without write access is not a Watch, so it is not cancelled either.
  fake.add_comment("acme", "hub", 3,
                   "TESSARY-WATCH v1\nowner: agent-a\ntarget: acme/hub#1\nstates: *\npersistent: false\nlast: "
                   "wip\nregistered-by: agent-a",
                   "stranger");
  ASSERT_EQ(watch_comments().size(), 5u);

  // No watch matches this owner, so nothing is deleted.
  EXPECT_EQ(run("unwatch #1 --for agent-c"), "no watches on acme/hub#1 owned by agent-c");
  fake.clear_log();
  EXPECT_EQ(run("unwatch #1"), "unwatched acme/hub#1 for agent-a (2 cancelled)");
  EXPECT_EQ(requests("DELETE").size(), 2u);
  const auto left = watch_comments();
  // Left: agent-b's watch on #1, agent-a's on #2, and the look-alike.
  ASSERT_EQ(left.size(), 3u);
  EXPECT_NE(left[0].find("owner: agent-b\ntarget: acme/hub#1"), std::string::npos);
  EXPECT_NE(left[1].find("owner: agent-a\ntarget: acme/hub#2"), std::string::npos);

  EXPECT_EQ(run("unwatch #1"), "no watches on acme/hub#1 owned by agent-a");
  // A qualified reference to the bound repo works too.
  EXPECT_EQ(run("unwatch acme/hub#1 --for agent-b"), "unwatched acme/hub#1 for agent-b (1 cancelled)");
}

TEST(WatchHelpers, StatesOptionAndCommentIds) {
  // Names are trimmed and lowercased, beyond ASCII as the accented letter shows, and empty items
  // are dropped.
  EXPECT_EQ(parse_states_option("Done,,CUT"), (std::vector<std::string>{"done", "cut"}));
  EXPECT_EQ(parse_states_option(" wip , ÉVAL ,"), (std::vector<std::string>{"wip", "éval"}));
  EXPECT_EQ(parse_states_option(",,"), std::vector<std::string>{});

  auto entry = [](std::uint64_t id, std::uint64_t number, const char* owner) {
    // Builds an entry from a comment id and a Watch; the cases vary only the id, the issue number
    // and the owner.
    return requests::WatchEntry{id, requests::Watch{owner, "o", "r", number, {}, false, "wip", "x"}};
  };
  const std::vector<requests::WatchEntry> entries = {entry(10, 1, "a"), entry(11, 2, "a"), entry(12, 1, "A"),
                                                     entry(13, 1, "a"), entry(14, 1, "b")};
  // Both the number and the owner must match exactly, owner "A" not being "a", and entry order is
  // kept.
  EXPECT_EQ(watch_comment_ids_for(entries, 1, "a"), (std::vector<std::uint64_t>{10, 13}));
  EXPECT_EQ(watch_comment_ids_for(entries, 3, "a"), std::vector<std::uint64_t>{});
}

}  // namespace
}  // namespace tess::shell
