// Release cards from a GitHub snapshot, on the in-memory board.
#include "reconcile/release_cards.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/card_texts.hpp"
#include "fakes/memory_board.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::MemoryBoard;
using Strings = std::vector<std::string>;
using U64s = std::vector<std::uint64_t>;

// Builds a GitHub issue for these tests: the id is offset by 1000 so that it never equals the
// number, the title falls back to "Request N" when none is given, and the state is "closed"
// exactly when a close time is passed. Passing an empty title cannot produce an empty title.
github::Issue release_issue(std::uint64_t number, Strings labels = {},
                            std::optional<std::string> closed_at = std::nullopt, std::string title = "") {
  github::Issue issue;
  issue.id = 1000 + number;
  issue.number = number;
  issue.title = title.empty() ? "Request " + std::to_string(number) : title;
  // `labels` is taken by value, so moving each name out leaves the caller's vector untouched.
  // Every label gets no colour.
  for (auto& name : labels) issue.labels.push_back(github::Label{std::move(name), std::nullopt});
  issue.state = closed_at ? "closed" : "open";
  issue.closed_at = std::move(closed_at);
  issue.updated_at = "2026-01-01T00:00:00Z";
  issue.html_url = "https://github.com/acme/widgets/issues/" + std::to_string(number);
  return issue;
}

// Puts "state: DONE" first and appends the extra labels after it. Because only the first State
// label counts, extra labels here can never hide the Done state.
github::Issue done_issue(std::uint64_t number, std::string closed_at, Strings more = {}) {
  Strings labels{"state: DONE"};
  labels.insert(labels.end(), more.begin(), more.end());
  return release_issue(number, labels, std::move(closed_at));
}

// The tag is copied rather than moved because it is read again to build the page URL. An untagged
// release gets no URL at all.
github::Release release_record(std::uint64_t id, std::optional<std::string> tag, std::optional<std::string> published,
                               bool draft = false, std::optional<std::string> name = std::nullopt) {
  github::Release r;
  r.id = id;
  r.draft = draft;
  r.name = std::move(name);
  r.tag_name = tag;
  r.published_at = std::move(published);
  if (tag) r.html_url = "https://github.com/acme/widgets/releases/tag/" + *tag;
  return r;
}

// Reduces a shipped list to issue numbers, so the expectations check both membership and order.
U64s shipped_numbers(const std::vector<const github::Issue*>& issues) {
  U64s out;
  for (const auto* issue : issues) out.push_back(issue->number);
  return out;
}

const std::string kReleaseJan10 = "2026-01-10T00:00:00Z";
const std::string kReleaseJan20 = "2026-01-20T00:00:00Z";

// By these cases the window is half-open: a close at the lower bound is out and a close at the
// upper bound is in. A missing lower bound admits any earlier close. The label match is
// case-sensitive. An issue with no close time is never Done.
TEST(ReleaseWindowTest, DoneInWindowTakesTheFirstStateLabelAndAHalfOpenInterval) {
  struct Case {
    const char* name;
    github::Issue issue;
    std::optional<std::string_view> lower;
    bool in;
  };
  const std::vector<Case> cases = {
      {"closed as Done inside", done_issue(1, "2026-01-15T00:00:00Z"), kReleaseJan10, true},
      {"closed exactly at the upper bound", done_issue(1, kReleaseJan20), kReleaseJan10, true},
      {"closed exactly at the lower bound", done_issue(1, kReleaseJan10), kReleaseJan10, false},
      {"closed after the upper bound", done_issue(1, "2026-01-20T00:00:01Z"), kReleaseJan10, false},
      {"no lower bound reaches back for ever", done_issue(1, "2001-01-01T00:00:00Z"), std::nullopt, true},
      {"open", release_issue(1, {"state: DONE"}), std::nullopt, false},
      {"no State label", release_issue(1, {"type: BUGFIX"}, "2026-01-15T00:00:00Z"), std::nullopt, false},
      {"first State label is Cut", release_issue(1, {"state: CUT", "state: DONE"}, "2026-01-15T00:00:00Z"),
       std::nullopt, false},
      {"Done after other labels", release_issue(1, {"type: BUGFIX", "state: DONE"}, "2026-01-15T00:00:00Z"),
       kReleaseJan10, true},
      {"case counts", release_issue(1, {"state: Done"}, "2026-01-15T00:00:00Z"), std::nullopt, false},
      {"a prefix of the bound sorts first", done_issue(1, "2026-01-20"), kReleaseJan10, true},
  };
  // The case name is streamed into the failure message so that a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(is_done_in_window(c.issue, kReleaseJan20, c.lower), c.in) << c.name;
}

TEST(ReleaseWindowTest, ShippedListTakesTheWindowThenTheCommitsThenTheirMilestonesInShippedOrder) {
  const std::vector<github::Issue> issues = {
      done_issue(1, "2026-01-15T00:00:00Z"),
      release_issue(2, {"state: CUT"}, "2026-01-12T00:00:00Z"),  // shipped only because a commit fixes it
      release_issue(3, {"state: WIP"}),                          // open, referenced
      done_issue(4, "2026-01-11T00:00:00Z"),
      release_issue(10, {"kind: MILESTONE", "state: WIP"}),         // holds #1
      done_issue(20, "2026-01-13T00:00:00Z", {"kind: MILESTONE"}),  // Done itself and holds #4: listed once
      release_issue(30, {"kind: MILESTONE"}),                       // holds nothing shipped
      done_issue(5, "2026-01-05T00:00:00Z"),                        // the previous release's
      release_issue(6, {"state: BACKLOG"}),
  };
  // Maps a Milestone's number to copies of the issues it holds. issues[8] is #6, which is in
  // Backlog and never shipped, so #30 contributes nothing.
  const MilestoneChildren children = {
      {10, {issues[0], issues[8]}},
      {20, {issues[3]}},
      {30, {issues[8]}},
      {99, {issues[2]}},  // a Milestone that is no longer among the issues
  };
  // Trace for the window (Jan 10, Jan 20]. #4, #20 and #1 are Done inside it. #2 and #3 enter only
  // through these commits. #777 matches nothing, and the second 3 adds nothing. The expected order
  // is the closed ones by close time (#4 Jan 11, #2 Jan 12, #20 Jan 13, #1 Jan 15), then the open
  // #3, then #10, which is added for holding #1.
  const U64s refs = {3, 2, 777, 3, 1};  // 777 matches no issue
  const auto shipped = collect_shipped(issues, kReleaseJan20, kReleaseJan10, &refs, children);
  EXPECT_EQ(shipped_numbers(shipped), (U64s{4, 2, 20, 1, 3, 10}));

  // Without commits, #2 and #3 drop out and the close-time order of the rest is unchanged.
  const auto by_state_only = collect_shipped(issues, kReleaseJan20, kReleaseJan10, nullptr, children);
  EXPECT_EQ(shipped_numbers(by_state_only), (U64s{4, 20, 1, 10}));

  // With no lower bound and Jan 10 as the upper bound, only #5 (closed Jan 5) qualifies. #10 holds
  // nothing shipped here, so it is not added.
  const auto first_release = collect_shipped(issues, kReleaseJan10, std::nullopt, nullptr, children);
  EXPECT_EQ(shipped_numbers(first_release), (U64s{5}));

  // The split keeps the shipped order within each half.
  const auto parts = split_milestones(shipped);
  EXPECT_EQ(shipped_numbers(parts.milestones), (U64s{20, 10}));
  EXPECT_EQ(shipped_numbers(parts.requests), (U64s{4, 2, 1, 3}));

  // Only Milestones that hold a listed issue are returned: #10 holds #1. #30 holds only #6, which
  // is not listed.
  std::vector<const github::Issue*> some{&issues[0], &issues[5]};
  EXPECT_EQ(select_shipped_milestones(children, some), (U64s{10}));  // 20 is in the list already
}

// In every title, a space is put between "]" and "(", so a title cannot form a link. Any kind
// other than MILESTONE, including TRACKING, is listed under Requests. Milestones come first
// whatever order they are passed in.
TEST(ReleaseBodyTest, BodiesListMilestonesThenRequestsWithSafeTitles) {
  const github::Issue milestone = release_issue(7, {"kind: MILESTONE"}, std::nullopt, "Big [a](b) thing");
  const github::Issue request = release_issue(12, {}, std::nullopt, "Fix [login](x)");
  const github::Issue other = release_issue(13, {"kind: TRACKING"}, std::nullopt, "Tracking");
  struct Case {
    const char* name;
    std::vector<const github::Issue*> shipped;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, "(no tracked Requests in this release)"},
      {"Milestones only",
       {&milestone},
       "Shipped Milestones:\n- [#7](https://github.com/acme/widgets/issues/7) | Big [a] (b) thing"},
      {"Requests only",
       {&request, &other},
       "Shipped Requests:\n- [#12](https://github.com/acme/widgets/issues/12) | Fix [login] (x)\n- "
       "[#13](https://github.com/acme/widgets/issues/13) | Tracking"},
      {"both, a blank line apart",
       {&request, &milestone},
       "Shipped Milestones:\n- [#7](https://github.com/acme/widgets/issues/7) | Big [a] (b) thing\n\nShipped "
       "Requests:\n- [#12](https://github.com/acme/widgets/issues/12) | Fix [login] (x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_release_body(c.shipped), c.body) << c.name;
}

// Runs the announce phase on the in-memory board, using whatever each test puts into the fields
// below.
class ReleaseCardsTest : public ::testing::Test {
 protected:
  ReleaseCardsTest() : project(test::add_project(guild, "acme/widgets")) {}

  Result<Lines> announce() { return announce_releases(guild, project, releases, issues, children, refs); }
  // Reads the Releases thread in posting order, taking a card's description or, for a plain post,
  // its text.
  Strings descriptions() const {
    Strings out;
    for (const auto& m : guild.messages(project.releases)) out.push_back(m.card ? m.card->description : m.content);
    return out;
  }
  // Summarises every call except the thread listing as "op first-arg last-arg"; for edit_card, the
  // last argument is the tag.
  Strings writes() const {
    Strings out;
    for (const auto& call : guild.calls())
      if (call.op != "list_bot_posts") out.push_back(call.op + " " + call.args.at(0) + " " + call.args.back());
    return out;
  }
  std::string releases_id() const { return std::to_string(project.releases); }

  MemoryBoard guild;
  board::ProjectBoard project;
  std::vector<github::Release> releases;
  std::vector<github::Issue> issues;
  MilestoneChildren children;
  ReleaseRefs refs;
};

TEST_F(ReleaseCardsTest, EachAnnounceableReleaseGetsOneCardInReleaseOrderAndAnUnchangedCardCostsNoCall) {
  // #3 closed before the draft's and the untagged release's times: neither may bound a window.
  issues = {done_issue(1, "2025-12-01T00:00:00Z"), done_issue(2, kReleaseJan10), done_issue(3, "2026-01-11T00:00:00Z"),
            done_issue(4, kReleaseJan20), release_issue(5, {"state: WIP"})};
  // As GitHub lists them: newest first, drafts and odd ones among them.
  releases = {
      release_record(40, "v3", std::nullopt),                        // no publish time
      release_record(30, "v2", kReleaseJan20, false, "  Second  "),  // name trimmed
      release_record(35, "v2.1-draft", "2026-01-12T00:00:00Z", true),
      release_record(36, std::nullopt, "2026-01-13T00:00:00Z"),  // untagged
      release_record(20, "v1", kReleaseJan10),
      release_record(21, "v1-same-instant", kReleaseJan10),  // published with v1: an empty window
  };
  // Commit references are keyed by tag. #5 is open and reaches the card only through this entry.
  refs = {{"v1-same-instant", {5}}};

  // Trace of the expected result. v3 has no publish time, the draft is skipped, and the untagged
  // release is skipped, so three cards are posted in ascending publish order. v1 has no lower
  // bound, so #1 and #2 are in (#2 exactly at Jan 10). v1-same-instant has the empty window (Jan
  // 10, Jan 10], so only #5 is in, by reference. v2 covers (Jan 10, Jan 20], giving #3 and #4.
  auto lines = announce();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Strings{"release v1 announced (2 shipped)", "release v1-same-instant announced (1 shipped)",
                             "release v2 announced (2 shipped)"}));
  EXPECT_EQ(descriptions(),
            (Strings{"Shipped Requests:\n- [#1](https://github.com/acme/widgets/issues/1) | Request 1\n- "
                     "[#2](https://github.com/acme/widgets/issues/2) | Request 2",
                     "Shipped Requests:\n- [#5](https://github.com/acme/widgets/issues/5) | Request 5",
                     "Shipped Requests:\n- [#3](https://github.com/acme/widgets/issues/3) | Request 3\n- "
                     "[#4](https://github.com/acme/widgets/issues/4) | Request 4"}));
  // Cards are indexed in posting order, so [2] is v2's card. The name "  Second  " is trimmed for
  // the title. v1 has no name, so its title is its tag.
  const auto cards = guild.messages(project.releases);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[2].card->title, "Second");
  EXPECT_EQ(cards[2].card->url, "https://github.com/acme/widgets/releases/tag/v2");
  EXPECT_EQ(cards[2].card->footer, "release: v2");
  EXPECT_EQ(cards[2].card->color, board::kReleaseCardColor);
  EXPECT_EQ(cards[0].card->title, "v1");

  // On the second run every card already matches, so nothing is written and the only call is the
  // thread listing.
  guild.clear_calls();
  lines = announce();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_EQ(guild.calls().size(), 1u);  // the one listing
}

// Bot posts are matched to releases by a "release: <tag>" first line, with surrounding spaces and
// "\r" ignored. A stale card is refreshed in place. A plain post is turned into a card while its
// text is kept. Of two posts with the same tag, only the newer is edited. A tag with no release,
// like v0, is left alone.
TEST_F(ReleaseCardsTest, PostsAreConvertedRefreshedOrLeftAloneByTheirTag) {
  issues = {done_issue(1, "2026-01-05T00:00:00Z"), release_issue(2, {"state: CUT"}, "2026-01-06T00:00:00Z")};
  releases = {release_record(1, "v1", kReleaseJan10), release_record(2, "v2", kReleaseJan20),
              release_record(3, "v3", "2026-01-30")};
  const auto bot = MemoryBoard::kBotUserId;
  // Returns the id of the new message; the ids are compared with the edit_card targets below.
  const auto stale = guild.post(project.releases, bot, "", 0, board::compose_release_card("v1", {}, {}, "old"));
  const auto orphan = guild.post(project.releases, bot, "release: v0\nfrom an older board");
  const auto plain = guild.post(project.releases, bot, "release: v2  \r\nshipped things");
  const auto older_twin = guild.post(project.releases, bot, "release: v3");
  const auto newer_twin = guild.post(project.releases, bot, "  release: v3");
  // User 77 is not the bot, so this post is not matched even though its text names v1.
  guild.post(project.releases, 77, "release: v1");  // a person's post is no announcement
  refs = {{"v2", {2}}};

  auto lines = announce();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines,
            (Strings{"release v1 card refreshed", "release v2 converted to a card", "release v3 converted to a card"}));
  EXPECT_EQ(writes(), (Strings{"edit_card " + releases_id() + " v1", "edit_card " + releases_id() + " v2",
                               "edit_card " + releases_id() + " v3"}));
  // For each edit_card call, args[1] is the id of the edited message.
  const auto calls = guild.calls_of("edit_card");
  EXPECT_EQ(calls[0].args[1], std::to_string(stale));
  EXPECT_EQ(calls[1].args[1], std::to_string(plain));
  EXPECT_EQ(calls[2].args[1], std::to_string(newer_twin));
  EXPECT_EQ(guild.message(project.releases, plain)->content, "release: v2  \r\nshipped things");  // the text stays
  EXPECT_EQ(guild.message(project.releases, plain)->card->description,
            "Shipped Requests:\n- [#2](https://github.com/acme/widgets/issues/2) | Request 2");
  EXPECT_FALSE(guild.message(project.releases, older_twin)->card);
  EXPECT_FALSE(guild.message(project.releases, orphan)->card);
  // v3's window (Jan 20, Jan 30] holds no issue, so the card gets the placeholder text.
  EXPECT_EQ(guild.message(project.releases, newer_twin)->card->description, "(no tracked Requests in this release)");

  // After the edits, every card matches, so a second run writes nothing.
  guild.clear_calls();
  lines = announce();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(writes().empty());
}

TEST_F(ReleaseCardsTest, ARequestReferencedByTwoReleasesIsOnBothCardsAndMilestonesAppearOnce) {
  issues = {release_issue(7, {"state: WIP"}), done_issue(8, "2026-01-05T00:00:00Z"),
            done_issue(9, "2026-01-06T00:00:00Z", {"kind: MILESTONE"})};
  children = {{9, {issues[1]}}};
  releases = {release_record(1, "v1", kReleaseJan10), release_record(2, "v2", kReleaseJan20)};
  // #7 is referenced by both tags and so appears on both cards. #9 is Done in v1's window, holds
  // #8, and is referenced, yet it is listed once, under Milestones, giving v1 a count of 3.
  refs = {{"v1", {7, 9}}, {"v2", {7}}};
  auto lines = announce();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Strings{"release v1 announced (3 shipped)", "release v2 announced (1 shipped)"}));
  EXPECT_EQ(descriptions(),
            (Strings{"Shipped Milestones:\n- [#9](https://github.com/acme/widgets/issues/9) | Request 9\n\nShipped "
                     "Requests:\n- [#8](https://github.com/acme/widgets/issues/8) | Request 8\n- "
                     "[#7](https://github.com/acme/widgets/issues/7) | Request 7",
                     "Shipped Requests:\n- [#7](https://github.com/acme/widgets/issues/7) | Request 7"}));
}

TEST_F(ReleaseCardsTest, AFailedWriteEndsThePhaseAndWhatWasSentStays) {
  releases = {release_record(1, "v1", kReleaseJan10), release_record(2, "v2", kReleaseJan20),
              release_record(3, "v3", "2026-01-30")};
  // By the expectations below, the first card is sent, the second send fails, and the phase stops
  // there.
  guild.fail("send_card", Error("HTTP 429: You are being rate limited."), std::nullopt, 1, 1);
  auto lines = announce();
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().full(), "HTTP 429: You are being rate limited.");
  EXPECT_EQ(guild.calls_of("send_card").size(), 2u);  // v3 is not tried
  EXPECT_EQ(guild.messages(project.releases).size(), 1u);

  guild.clear_calls();
  // v1's card already exists, so this run posts only the cards for v2 and v3. Neither window holds
  // an issue, so both report 0 shipped.
  lines = announce();  // the next cycle finishes the work
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (Strings{"release v2 announced (0 shipped)", "release v3 announced (0 shipped)"}));
}

TEST_F(ReleaseCardsTest, WithoutAnnounceableReleasesTheThreadIsReadOnceAndAFailedReadPostsNothing) {
  // The draft has no publish time and the other release is untagged, so nothing can be announced.
  // The thread is still listed once.
  releases = {release_record(1, "v1", std::nullopt, true), release_record(2, std::nullopt, kReleaseJan10)};
  auto lines = announce();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_EQ(guild.calls_of("list_bot_posts").size(), 1u);
  EXPECT_EQ(guild.calls().size(), 1u);

  releases = {release_record(3, "v1", kReleaseJan10)};
  // Once the listing fails, the error is returned as it stands and no card is sent.
  guild.fail("list_bot_posts", Error("HTTP 403: Missing Access (code 50001)"));
  lines = announce();
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().full(), "HTTP 403: Missing Access (code 50001)");
  EXPECT_TRUE(guild.calls_of("send_card").empty());
}

}  // namespace
}  // namespace tess::reconcile
