/*
 * Checks how a Project's contents post is built, recognised and found, and the lookups beside it.
 * Single entries are rendered first, then whole posts with a heading, fixed threads, state threads
 * and a roster trimmed to one message. Further tests cover picking the contents post out of bot
 * posts, finding a Project by channel or thread id and finding a thread by name. The compose tests
 * use ComposeFixture. It lays out a channel, threads, posts and role members on the in-memory
 * board, then clears the call log so that only the reads made by compose_contents_post are
 * checked.
 */
#include "board/contents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "fakes/memory_board.hpp"
#include "unit/config/owner_repo_values.hpp"

namespace tess::board {
namespace {

constexpr std::uint64_t kGuild = 10;

// Each entry is count, label, thread id. A nullopt count drops the " - **n**" suffix, but zero
// still shows **0**. Every line begins with a newline instead of ending with one, so entries
// append straight after a heading.
TEST(ContentsEntry, LinksTheThreadAndShowsItsCount) {
  struct Case {
    ContentsEntry entry;
    std::string_view line;
  };
  // The UINT64_MAX case checks that both the thread id and the count print as full unsigned
  // decimals, with no sign and no truncation.
  const Case cases[] = {
      {{7, "Seeds 2", 21}, "\n- [Seeds 2](https://discord.com/channels/10/21) - **7**"},
      {{0, "Backlog 0", 31}, "\n- [Backlog 0](https://discord.com/channels/10/31) - **0**"},
      {{std::nullopt, "Updates 2", 24}, "\n- [Updates 2](https://discord.com/channels/10/24)"},
      {{UINT64_MAX, "WIP 1", UINT64_MAX},
       "\n- [WIP 1](https://discord.com/channels/10/18446744073709551615) - **18446744073709551615**"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_contents_entry(kGuild, c.entry), c.line) << c.entry.label;
}

// The five fixed threads in post order. Updates has no count, matching its uncounted line in
// kHead.
const std::vector<ContentsEntry> kFixed{{3, "Seeds 2", 21},
                                        {1, "Active Milestones 2", 22},
                                        {0, "Inactive Milestones 2", 23},
                                        {std::nullopt, "Updates 2", 24},
                                        {2, "Releases 2", 25}};
const std::vector<ContentsEntry> kStates{{5, "Backlog 2", 31}, {0, "Done 2", 36}};

// The exact post for kFixed, kStates and owner 500 with an empty roster. It has no trailing
// newline, so each roster line appends as "\n- <@id>".
constexpr std::string_view kHead =
    "# [Octo/Widgets](https://github.com/Octo/Widgets)\n"
    "\n"
    "**Contents**\n"
    "- [Seeds 2](https://discord.com/channels/10/21) - **3**\n"
    "- [Active Milestones 2](https://discord.com/channels/10/22) - **1**\n"
    "- [Inactive Milestones 2](https://discord.com/channels/10/23) - **0**\n"
    "- [Updates 2](https://discord.com/channels/10/24)\n"
    "- [Releases 2](https://discord.com/channels/10/25) - **2**\n"
    "\n"
    "**State threads**\n"
    "- [Backlog 2](https://discord.com/channels/10/31) - **5**\n"
    "- [Done 2](https://discord.com/channels/10/36) - **0**\n"
    "\n"
    "**Tessarists**\n"
    "- <@500> (bot owner)";

// The roster drops the owner and repeated ids and is sorted numerically. 10000000000000000000
// follows 9, although it would come first as text.
TEST(ContentsPost, RosterFollowsTheOwnerAscendingWithoutRepeats) {
  struct Case {
    std::vector<std::uint64_t> roster;
    std::string_view tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{500}, ""},  // the owner is listed once, in the owner's line
      {{42}, "\n- <@42>"},
      {{900, 42, 500, 42, 7}, "\n- <@7>\n- <@42>\n- <@900>"},
      {{10000000000000000000u, 9}, "\n- <@9>\n- <@10000000000000000000>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_contents_post(kGuild, "Octo/Widgets", kFixed, kStates, c.roster, 500),
              std::string(kHead) + std::string(c.tail));
  }
}

// 200 ids of 19 digits give roster lines of 25 characters each, far more than one message holds.
TEST(ContentsPost, LargeRosterIsShortenedToFitOneMessage) {
  std::vector<std::uint64_t> roster;
  for (std::uint64_t i = 0; i < 200; ++i) roster.push_back(1100000000000000000 + i);
  const std::string text = render_contents_post(kGuild, "Octo/Widgets", kFixed, kStates, roster, 500);
  // Length is measured in scalars, not bytes, because the closing ellipsis is one character but
  // several bytes.
  EXPECT_LT(text::scalar_count(text), kMessageLimit);
  ASSERT_TRUE(text.starts_with(std::string(kHead) + "\n- <@1100000000000000000>\n- <@1100000000000000001>"));
  EXPECT_TRUE(text.ends_with(">\n- …"));
  // Only whole lines are kept, and as many as fit.
  const std::size_t lines = std::count(text.begin() + kHead.size(), text.end(), '\n') - 1;
  EXPECT_LT(lines, roster.size());
  // One more 25-character roster line would pass the limit, so the renderer kept as many whole
  // lines as fit.
  EXPECT_GT(text::scalar_count(text) + std::string_view("\n- <@1100000000000000000>").size(), kMessageLimit);

  // A text of exactly the limit is whole; one more roster line shortens it.
  const std::size_t room = kMessageLimit - text::scalar_count(kHead);
  std::vector<std::uint64_t> exact;
  // With room 1234, for example, 123 lines fill 1230 characters and leave 4 to make up.
  for (std::size_t i = 0; i < room / 10; ++i) exact.push_back(1000 + i);  // "\n- <@1xxx>": 10 characters
  if (room % 10 != 0) {
    std::uint64_t longer = 1;  // 4 + room % 10 digits, so its line is room % 10 characters longer
    // The loop yields 10 raised to 3 + room % 10, which has 4 + room % 10 digits. With room % 10
    // of 4 that is 10000000: eight digits, a 14-character line, four longer than the others.
    for (std::size_t d = 1; d < 4 + room % 10; ++d) longer *= 10;
    // longer exceeds every four-digit id, so the renderer's ascending sort keeps it last, in the
    // same order whole is built.
    exact.back() = longer;
  }
  std::string whole(kHead);
  for (const auto id : exact) whole += "\n- <@" + std::to_string(id) + ">";
  ASSERT_EQ(text::scalar_count(whole), kMessageLimit);
  // A text exactly at the limit is returned unshortened, so the limit is inclusive.
  EXPECT_EQ(render_contents_post(kGuild, "Octo/Widgets", kFixed, kStates, exact, 500), whole);
  // 9999 adds another 10-character line, taking the full roster 10 characters past the limit.
  exact.push_back(9999);
  const std::string cut = render_contents_post(kGuild, "Octo/Widgets", kFixed, kStates, exact, 500);
  EXPECT_TRUE(cut.ends_with(">\n- …")) << cut;
  EXPECT_LE(text::scalar_count(cut), kMessageLimit);

  // With no roster there is nothing to shorten: an overlong heading is left to Discord to refuse.
  const std::string project(2000, 'p');
  const std::string alone = render_contents_post(kGuild, project, kFixed, kStates, {}, 500);
  EXPECT_TRUE(alone.ends_with("**Tessarists**\n- <@500> (bot owner)"));
}

// The cases fit text that begins with the bold Contents marker, or begins with a "# [" heading and
// has the marker later. A marker after other text, a heading without "[", a lowercase marker or a
// heading with only State threads is refused.
TEST(ContentsPost, ToldByItsText) {
  struct Case {
    std::string_view text;
    bool contents;
  };
  const Case cases[] = {
      {kHead, true},
      {"**Contents**", true},
      {"**Contents**\n- [Seeds 0](x)", true},
      {"# [a/b](u)\n\n**Contents**", true},
      {"# [a/b](u) and later **Contents**", true},
      {"intro **Contents**", false},
      {"# [a/b](u)\n\n**State threads**", false},
      {"# **Contents**", false},
      {"**contents**", false},
      {"# [", false},
      {"**", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_contents_post(c.text), c.contents) << c.text;
}

// Posts are given as text, two empty fields and an id. An empty list and a list without a contents
// post both give nullopt.
TEST(ContentsPost, FoundAmongBotPosts) {
  EXPECT_EQ(find_contents_post({}), std::nullopt);
  EXPECT_EQ(find_contents_post({{"note", {}, std::nullopt, 1}, {"# [a/b](u)", {}, std::nullopt, 2}}), std::nullopt);
  const auto found = find_contents_post({{"note", {}, std::nullopt, 1},
                                         {"**Contents**", {}, std::nullopt, 2},
                                         {std::string(kHead), {}, std::nullopt, 3}});
  ASSERT_TRUE(found);
  // Posts 2 and 3 both qualify and the earlier one is returned.
  EXPECT_EQ(found->id, 2u);
}

// Builds a record whose channel is base, whose five fixed threads are base+1 to base+5, and whose
// state threads count up from base+10. For base 100 with the eight state names, ids 106 to 109 and
// 118 onward belong to nothing.
ProjectBoard project_at(std::uint64_t base, std::uint64_t number) {
  ProjectBoard p;
  p.project = config::test::owner_repo("o/r" + std::to_string(number));
  p.number = number;
  p.channel_id = base;
  p.seeds = base + 1;
  p.active_milestones = base + 2;
  p.inactive_milestones = base + 3;
  p.updates = base + 4;
  p.releases = base + 5;
  for (std::size_t i = 0; i < kStateThreadNames.size(); ++i) {
    p.state_threads.emplace_back(std::string(kStateThreadNames[i]), base + 10 + i);
  }
  return p;
}

TEST(ContentsLookups, BoardForChannelOrThread) {
  Board board;
  // Records 0 and 2 share base 100, so every id in that range matches both and lookup must prefer
  // vector order.
  board.projects = {project_at(100, 0), project_at(200, 1), project_at(100, 2)};
  board.category_id = 7;
  struct Case {
    std::uint64_t id;
    std::optional<std::size_t> project;
  };
  const Case cases[] = {
      {100, 0},
      {101, 0},
      {105, 0},
      {117, 0},  // the earlier of two matching records wins
      {200, 1},
      {202, 1},
      {203, 1},
      {204, 1},
      {210, 1},
      {217, 1},
      {7, std::nullopt},  // the category is no Project's
      {1, std::nullopt},  // a Project's number is not an id
      {2, std::nullopt},
      {106, std::nullopt},
      {218, std::nullopt},
      {0, std::nullopt},
  };
  for (const auto& c : cases) {
    const ProjectBoard* found = find_board_for_channel(board, c.id);
    if (!c.project) {
      EXPECT_EQ(found, nullptr) << c.id;
    } else {
      EXPECT_EQ(found, &board.projects[*c.project]) << c.id;
    }
  }
  // An empty board finds nothing, whatever the id.
  EXPECT_EQ(find_board_for_channel(Board{}, 100), nullptr);
}

// Names match exactly, case included. Of the two "Backlog 0" threads, the first in the list is
// returned.
TEST(ContentsLookups, ThreadByExactName) {
  const std::vector<ThreadInfo> threads{
      {"Backlog 0", 1, 10080, false}, {"WIP 0", 2, std::nullopt, false}, {"Backlog 0", 3, 10080, true}};
  struct Case {
    std::string_view name;
    const ThreadInfo* found;
  };
  const Case cases[] = {
      {"Backlog 0", &threads[0]}, {"WIP 0", &threads[1]}, {"backlog 0", nullptr}, {"Backlog", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(find_thread_by_name(threads, c.name), c.found) << c.name;
  EXPECT_EQ(find_thread_by_name({}, "WIP 0"), nullptr);
}

// A Project laid out on the in-memory board, with a few posts and Tessarists.
struct ComposeFixture {
  // In-memory board that serves the reads and records each call for the order checks below.
  fakes::MemoryBoard discord;
  ProjectBoard project;
  std::uint64_t owner = 0;
  std::uint64_t person = 0;

  // Threads are named through full_thread_name with number 3, giving titles such as "Seeds 3".
  // State threads are created first, in kStateThreadNames order.
  ComposeFixture() {
    project.project = config::test::owner_repo("Octo/Widgets");
    project.legacy_name = legacy_channel_name(project.project);
    project.channel_name = project_channel_name(project.project);
    project.number = 3;
    project.channel_id = discord.add_channel(project.channel_name);
    auto thread = [&](std::string_view base) {
      return discord.add_thread(project.channel_id, full_thread_name(base, 3));
    };
    for (const auto base : kStateThreadNames) project.state_threads.emplace_back(std::string(base), thread(base));
    project.seeds = thread("Seeds");
    project.active_milestones = thread("Active Milestones");
    project.inactive_milestones = thread("Inactive Milestones");
    project.updates = thread("Updates");
    project.releases = thread("Releases");

    // Seeds gets a card and a text post, so it counts 2. WIP, state_threads[3], gets a card and
    // counts 1.
    Card card;
    card.title = "#1 First";
    (void)discord.send_card(project.seeds, card);
    (void)discord.send_text(project.seeds, "- [seed](link) — a seed");
    (void)discord.send_text(project.updates, "an update");  // Updates is never counted
    (void)discord.send_card(project.state_threads[3].second, card);
    person = discord.add_user("alice");
    // A post by a person in Releases leaves its count at 0, since only bot posts are listed.
    discord.post(project.releases, person, "a person's message is no bot post");

    owner = discord.add_user("owner");
    // The owner is also given the role, yet the expected roster shows the owner once.
    // tessarist:_other is never granted, so only the Project's own role may be read.
    const auto role = discord.add_role("tessarist:_widgets");
    discord.add_role("tessarist:_other");
    for (const auto user : {owner, person}) {
      discord.add_member(user);
      discord.grant_role(user, role);
    }
    // Clears the setup calls so calls() holds only what compose_contents_post asks for.
    discord.clear_calls();
  }

  // Builds links with guild 10, the same value as kGuild passed to compose.
  std::string link(std::uint64_t id) const { return "https://discord.com/channels/10/" + std::to_string(id); }
};

TEST(ContentsCompose, CountsEachThreadAndReadsTheRoster) {
  ComposeFixture f;
  const auto text = compose_contents_post(f.discord, f.project, kGuild, f.owner);
  ASSERT_TRUE(text) << text.error().full();
  const auto& s = f.project.state_threads;
  const std::string expected =
      "# [Octo/Widgets](https://github.com/Octo/Widgets)\n\n**Contents**"
      "\n- [Seeds 3](" +
      f.link(f.project.seeds) +
      ") - **2**"
      "\n- [Active Milestones 3](" +
      f.link(f.project.active_milestones) +
      ") - **0**"
      "\n- [Inactive Milestones 3](" +
      f.link(f.project.inactive_milestones) +
      ") - **0**"
      "\n- [Updates 3](" +
      f.link(f.project.updates) +
      ")"
      "\n- [Releases 3](" +
      f.link(f.project.releases) +
      ") - **0**"
      "\n\n**State threads**"
      "\n- [Backlog 3](" +
      f.link(s[0].second) +
      ") - **0**"
      "\n- [Eval 3](" +
      f.link(s[1].second) +
      ") - **0**"
      "\n- [Greenlit 3](" +
      f.link(s[2].second) +
      ") - **0**"
      "\n- [WIP 3](" +
      f.link(s[3].second) +
      ") - **1**"
      "\n- [Acceptance 3](" +
      f.link(s[4].second) +
      ") - **0**"
      "\n- [Done 3](" +
      f.link(s[5].second) +
      ") - **0**"
      "\n- [Cut 3](" +
      f.link(s[6].second) +
      ") - **0**"
      "\n- [Shelved 3](" +
      f.link(s[7].second) +
      ") - **0**"
      "\n\n**Tessarists**"
      "\n- <@" +
      std::to_string(f.owner) +
      "> (bot owner)"
      "\n- <@" +
      std::to_string(f.person) + ">";
  EXPECT_EQ(*text, expected);

  // One read per counted thread in the order of the post, then the roster; nothing written.
  std::vector<std::string> asked;
  // Each call is reduced to its operation and first argument, enough to tell which thread or role
  // was read.
  for (const auto& call : f.discord.calls()) asked.push_back(call.op + " " + (call.args.empty() ? "" : call.args[0]));
  std::vector<std::string> wanted;
  // Updates is left out, as it is never counted. The reads follow the post: four fixed threads,
  // the eight state threads, then the role members.
  for (const auto id :
       {f.project.seeds, f.project.active_milestones, f.project.inactive_milestones, f.project.releases})
    wanted.push_back("list_bot_posts " + std::to_string(id));
  for (const auto& [base, id] : s) wanted.push_back("list_bot_posts " + std::to_string(id));
  wanted.push_back("list_role_member_ids tessarist:_widgets");
  EXPECT_EQ(asked, wanted);
}

TEST(ContentsCompose, AMissingRoleLeavesTheOwnerAlone) {
  ComposeFixture f;
  // Changing legacy_name makes the role lookup find nothing. Compose still succeeds, and owner 42,
  // not a member, is listed alone.
  f.project.legacy_name = "_renamed";
  const auto text = compose_contents_post(f.discord, f.project, kGuild, 42);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("**Tessarists**\n- <@42> (bot owner)")) << *text;
}

TEST(ContentsCompose, TheFirstFailingReadEndsIt) {
  struct Case {
    const char* op;
    bool on_state_thread;
    std::size_t calls;
  };
  // Counts of calls made before stopping. Failing on Seeds stops at 1. Failing on the second state
  // thread stops at 6: four fixed, one state thread, then the failing read. Failing the role read
  // stops at 13: 4 + 8 + 1.
  const Case cases[] = {
      {"list_bot_posts", false, 1},
      {"list_bot_posts", true, 6},
      {"list_role_member_ids", false, 13},
  };
  for (const auto& c : cases) {
    ComposeFixture f;
    std::optional<std::uint64_t> on;
    if (std::string_view(c.op) == "list_bot_posts")
      on = c.on_state_thread ? f.project.state_threads[1].second : f.project.seeds;
    // The optional id limits the failure to reads of that thread. The role read is failed with no
    // id.
    f.discord.fail(c.op, Error("HTTP 503: unavailable"), on);
    const auto text = compose_contents_post(f.discord, f.project, kGuild, f.owner);
    ASSERT_FALSE(text) << c.op;
    // The error carries only the fake's message, with no context added on top.
    EXPECT_EQ(text.error().chain(), std::vector<std::string>{"HTTP 503: unavailable"});
    EXPECT_EQ(f.discord.calls().size(), c.calls) << c.op << " " << c.on_state_thread;
  }
}

}  // namespace
}  // namespace tess::board
