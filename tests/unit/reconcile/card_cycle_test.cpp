// Whole cycles with the default phases against the loopback fake GitHub and
// the in-memory board: cards follow the issues from one cycle to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/bag_index.hpp"
#include "board/card.hpp"
#include "core/text.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "fakes/memory_log.hpp"
#include "reconcile/cycle.hpp"
#include "reconcile/drift.hpp"
#include "support/test_support.hpp"
#include "unit/reconcile/card_fixture.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::Json;
using fakes::MemoryBoard;
using test::Strings;
using test::thread_of;

// Runs whole reconcile cycles against the fake GitHub and the in-memory board, and returns only
// the log lines each cycle adds. Members are built in declaration order, so dir, logged, fake and
// guild all exist before inputs is built from them; project is filled in by the constructor
// afterwards and handed to each cycle on its own.
class CardCycleTest : public ::testing::Test {
 protected:
  // The repository is registered with the fake before any issue is added to it; add_project
  // returns the board::ProjectBoard whose Updates thread and state threads the tests look up.
  CardCycleTest() {
    fake.add_repo("acme", "widgets");
    project = test::add_project(*guild, "acme/widgets");
  }

  // The log lines the cycle adds.
  Strings cycle() {
    const std::size_t before = log().size();
    // Clearing the recorded board calls and the fake's request log first lets board_writes and
    // later checks see this cycle alone.
    guild->clear_calls();
    fake.clear_log();
    // The cycle's own outcome is not checked here; the tests judge it by its log lines and the
    // board.
    reconcile_cycle(inputs, project);
    const Strings all = log();
    // The iterator offset must be a signed difference, hence the cast.
    return Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  Strings log() const { return logged->lines(); }
  // Counts the board calls of the last cycle that change the board, by the same read/write split
  // the card fixture uses.
  std::size_t board_writes() const {
    std::size_t n = 0;
    for (const auto& call : guild->calls()) n += test::is_board_write(call.op) ? 1 : 0;
    return n;
  }

  test_support::ScratchDir dir;
  std::shared_ptr<fakes::MemoryLog> logged = std::make_shared<fakes::MemoryLog>();
  fakes::FakeGitHub fake;
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  board::ProjectBoard project;
  CycleInputs inputs =
      test::memory_cycle_inputs(dir.path(), logged, guild, fake, std::make_shared<fakes::ManualClock>(test::kCardStart),
                                test::kCardOwner, test::kCardGuild);
};

// Three issues: #1 and #2 carry state labels and get cards, while #3 has none and is skipped with
// a note on every cycle. An unchanged second cycle must only read, and relabelling #1 on the fake
// moves its card to the WIP thread.
TEST_F(CardCycleTest, CardsArePostedThenLeftAloneThenMovedWithTheirIssue) {
  fake.add_issue("acme", "widgets", {{"title", "First"}, {"labels", {"type: BUGFIX", "state: BACKLOG"}}});
  fake.add_issue("acme", "widgets", {{"title", "Plan"}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
  fake.add_issue("acme", "widgets", {{"title", "Loose"}, {"labels", {"type: IDEA"}}});

  EXPECT_EQ(cycle(),
            (Strings{"⚙widgets: GitHub truth — 3 issues, 0 releases", "reconcile ⚙widgets: #1 posted in Backlog",
                     "reconcile ⚙widgets: #2 posted in Active Milestones",
                     "reconcile ⚙widgets: #3: no state label — skipped"}));
  // One Updates note per posted card; the skipped #3 adds none.
  EXPECT_EQ(guild->messages(project.updates).size(), 2u);

  EXPECT_EQ(cycle(), (Strings{"⚙widgets: GitHub truth — 3 issues, 0 releases",
                              "reconcile ⚙widgets: #3: no state label — skipped"}));
  // Both cards already match, so the second cycle's board calls are reads only.
  EXPECT_EQ(board_writes(), 0u);

  // The fake's client changes the issue as a GitHub API edit would, so the next cycle's truth
  // holds the new label; the factory is called once to get that client.
  auto client = github::test::fake_github_clients(fake)();
  ASSERT_TRUE(client);
  // The label list is replaced whole, so state: BACKLOG is dropped and state: WIP takes its place.
  ASSERT_TRUE(client->update_issue("acme", "widgets", 1, Json{{"labels", {"type: BUGFIX", "state: WIP"}}}));
  EXPECT_EQ(cycle(),
            (Strings{"⚙widgets: GitHub truth — 3 issues, 0 releases", "reconcile ⚙widgets: #1 relocated Backlog → WIP",
                     "reconcile ⚙widgets: #3: no state label — skipped"}));
  // After the move the old Backlog card is gone, WIP holds the one new card, and a third Updates
  // note records the move.
  EXPECT_TRUE(guild->messages(thread_of(project, "Backlog")).empty());
  EXPECT_EQ(guild->messages(thread_of(project, "WIP")).size(), 1u);
  EXPECT_EQ(guild->messages(project.updates).size(), 3u);
}

// A 10000-character title would overflow a message, so the Updates note is cut to exactly
// board::kMessageLimit scalars while keeping its link head and its state tail; the next issue's
// note must still come out whole.
TEST_F(CardCycleTest, AnIssueTitleTooLongForAMessageStillGetsItsUpdatesNote) {
  // GitHub Enterprise takes titles far longer than a Discord message.
  fake.add_issue("acme", "widgets",
                 {{"title", std::string(10000, 'x')}, {"labels", {"type: BUGFIX", "state: BACKLOG"}}});
  fake.add_issue("acme", "widgets", {{"title", "Second"}, {"labels", {"type: BUGFIX", "state: BACKLOG"}}});

  EXPECT_EQ(cycle(), (Strings{"⚙widgets: GitHub truth — 2 issues, 0 releases",
                              "reconcile ⚙widgets: #1 posted in Backlog", "reconcile ⚙widgets: #2 posted in Backlog"}));
  const auto notes = guild->messages(project.updates);
  ASSERT_EQ(notes.size(), 2u);
  // The limit is measured in Unicode scalars, not bytes, since the note holds multi-byte
  // characters such as the ellipsis and the dash.
  EXPECT_EQ(text::scalar_count(notes[0].content), board::kMessageLimit);
  EXPECT_TRUE(notes[0].content.starts_with("[#1](https://discord.com/channels/")) << notes[0].content;
  // The cut lands inside the title: the ellipsis follows the last kept x and the state suffix
  // survives intact.
  EXPECT_TRUE(notes[0].content.ends_with("xxx… — now Backlog")) << notes[0].content;
  EXPECT_TRUE(notes[1].content.ends_with(") | Second — now Backlog")) << notes[1].content;
}

// A Milestone title set through the API can hold a CRLF blank line or bare
// carriage returns, which the card of each sub-issue shows in its first
// paragraph.
struct MilestoneTitleCase {
  // Names the case in test names and printouts.
  const char* name;
  // The raw Milestone title put on issue #1.
  const char* title;
  const char* shown;  // the moved card's text around its carried line
  // Prints only the case name, since the titles hold control characters that would make gtest's
  // output hard to read.
  friend void PrintTo(const MilestoneTitleCase& c, std::ostream* os) { *os << c.name; }
};

// Reuses the whole-cycle fixture, one instance per MilestoneTitleCase.
class CardCycleMilestoneTitleTest : public CardCycleTest, public ::testing::WithParamInterface<MilestoneTitleCase> {};

// Milestone #1 in EVAL has #2 as its sub-issue; the owner holds #2 by reacting 🎒 on its Backlog
// card, then #2 is relabelled to EVAL. The moved card must keep the owner on its carried line, and
// the bag index must still list them after the move and two more cycles, whatever line breaks the
// Milestone title holds.
TEST_P(CardCycleMilestoneTitleTest, ABagHolderCarriedPastTheTitleStaysInTheBag) {
  fake.add_issue("acme", "widgets", {{"title", GetParam().title}, {"labels", {"kind: MILESTONE", "state: EVAL"}}});
  const Json child =
      fake.add_issue("acme", "widgets", {{"title", "Child"}, {"labels", {"type: BUGFIX", "state: BACKLOG"}}});
  // Links the child by its id under issue number 1, making #2 a sub-issue of the Milestone.
  fake.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) { r.sub_issues[1].push_back(child["id"]); });
  // Posts the Milestone card and #2's Backlog card.
  cycle();
  const auto cards = guild->messages(thread_of(project, "Backlog"));
  ASSERT_EQ(cards.size(), 1u);
  // The owner's 🎒 reaction on the card is what makes them #2's holder before the move.
  guild->react(thread_of(project, "Backlog"), cards[0].id, test::kCardOwner, "🎒");

  // The move to Eval writes the holder onto the carried line; the cycles after it read it back.
  auto client = github::test::fake_github_clients(fake)();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->update_issue("acme", "widgets", 2, Json{{"labels", {"type: BUGFIX", "state: EVAL"}}}));
  // The first pass performs the move; the second and third must keep the same single entry for #2
  // and the owner, so the index stays put once the card sits in Eval.
  for (int pass = 0; pass < 3; ++pass) {
    cycle();
    const auto read = board::read_bag_index(dir.path());
    // Both the read and the index it yields must be present before the entries are looked up.
    ASSERT_TRUE(read && *read) << pass;
    // Entries are keyed by the project's owner/repo name.
    const auto& entries = (*read)->projects.at("acme/widgets");
    ASSERT_EQ(entries.size(), 1u) << pass;
    EXPECT_EQ(entries[0].number, 2u);
    ASSERT_EQ(entries[0].tessarists.size(), 1u) << pass;
    EXPECT_EQ(entries[0].tessarists[0].id, test::kCardOwner);
  }
  const auto moved = guild->messages(thread_of(project, "Eval"));
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_TRUE(moved[0].card);
  // Checks where the carried line sits relative to the title's line breaks; on failure the
  // description is printed with its control characters escaped.
  EXPECT_NE(moved[0].card->description.find(GetParam().shown), std::string::npos)
      << ::testing::PrintToString(moved[0].card->description);
}

// Each case's name becomes its test name. <@500> is the mention of kCardOwner, and in each
// expected text the carried line sits next to the title's break characters: for Big\r\n\r\nthing
// it comes right before the CRLF blank line, leaving thing after it.
INSTANTIATE_TEST_SUITE_P(
    Titles, CardCycleMilestoneTitleTest,
    ::testing::Values(MilestoneTitleCase{"CrlfBlankLine", "Big\r\n\r\nthing", "🎒 carried: <@500>\r\n\r\nthing"},
                      MilestoneTitleCase{"LineOfACarriageReturn", "\n\r\r\n", " — \n\r\r\n🎒 carried: <@500>"},
                      MilestoneTitleCase{"LineOfACarriageReturnBeforeABlankLine", "a\n\r\r\n\nb",
                                         " — a\n\r\r\n🎒 carried: <@500>\r\n\nb"}),
    [](const ::testing::TestParamInfo<MilestoneTitleCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tess::reconcile
