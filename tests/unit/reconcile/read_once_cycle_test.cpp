// Whole cycles with the default phases on two in-memory boards laid out
// alike, against one fake GitHub: on one the phases share the cycle's one
// reading of the board, on the other each phase reads afresh what it needs.
// A busy cycle must leave both boards, both logs and both bag indexes alike,
// and a quiet cycle reads each listing once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/bag_line.hpp"
#include "board/bags.hpp"
#include "board/card.hpp"
#include "board/staging_posts.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "fakes/memory_log.hpp"
#include "reconcile/cycle.hpp"
#include "support/test_support.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::Json;
using fakes::MemoryBoard;
using std::chrono::hours;
using Strings = std::vector<std::string>;

// 2026-03-02T10:00:00Z
const SystemTime kReadOnceStart = SystemTime{} + std::chrono::seconds(1772445600);
constexpr std::uint64_t kReadOnceGuild = 10;
constexpr std::uint64_t kReadOnceOwner = 500;
constexpr std::uint64_t kReadOnceBot = MemoryBoard::kBotUserId;

// One daemon node's board, log and bag index, laid out as provisioning lays
// a Project out, with two Tessarists, a third person and a stale Contents post.
class ReadOnceNode {
 public:
  ReadOnceNode(const fakes::FakeGitHub& fake, std::shared_ptr<fakes::ManualClock> clock, bool read_once)
      : inputs(test::memory_cycle_inputs(dir.path(), lines, guild, fake, std::move(clock), kReadOnceOwner,
                                         kReadOnceGuild)) {
    // Everything made now is fourteen hours old when the cycles run.
    guild->set_next_id(fakes::snowflake_at(kReadOnceStart - hours(14)));
    project = test::add_project(*guild, "acme/widgets");
    if (!read_once) inputs.phases.board_view = nullptr;
    const std::uint64_t role = guild->add_role("tessarist:" + project.legacy_name);
    ann = guild->add_user("ann");
    bo = guild->add_user("bo");
    cy = guild->add_user("cy");
    for (const std::uint64_t user : {ann, bo}) {
      guild->add_member(user);
      guild->grant_role(user, role);
    }
    guild->set_pinned(project.channel_id, guild->post(project.channel_id, kReadOnceBot, "**Contents**\nstale"));
  }

  void cycle() {
    guild->clear_calls();
    reconcile_cycle(inputs, project);
  }

  std::uint64_t thread(std::string_view base) const { return test::thread_of(project, base); }
  // The id of the issue's card in the thread; 0 for none.
  std::uint64_t card_of(std::string_view base, std::uint64_t number) const {
    const std::string ref = "acme/widgets#" + std::to_string(number);
    for (const auto& m : guild->messages(thread(base)))
      if (m.card && (m.card->footer == ref || m.card->footer.starts_with(ref + " "))) return m.id;
    return 0;
  }

  // What people did between the cycles.
  void arrange() {
    const std::uint64_t backlog = thread("Backlog");
    const std::uint64_t eval = thread("Eval");
    // #1 stays in Backlog: Ann bags it; Bo, carried, reacts 🎒 again and so leaves it.
    const std::uint64_t one = card_of("Backlog", 1);
    const std::vector<std::uint64_t> carried = {bo};
    ASSERT_TRUE(
        guild->edit_card(backlog, one, board::render_carried_post(*guild->message(backlog, one)->card, carried)));
    guild->react(backlog, one, ann, board::kBagEmoji);
    guild->react(backlog, one, bo, board::kBagEmoji);
    // #2 moves from Eval to Backlog in Ann's Bag, #3 from Backlog to WIP out of Bo's.
    guild->react(eval, card_of("Eval", 2), ann, board::kBagEmoji);
    guild->react(backlog, card_of("Backlog", 3), bo, board::kBagEmoji);
    // #4 carries Ann's retired mark, #5 the bot's retired seed.
    guild->react(eval, card_of("Eval", 4), ann, board::kRetiredBagEmoji);
    guild->react(backlog, card_of("Backlog", 5), kReadOnceBot, board::kRetiredBagEmoji);
    // #6 has a second card in WIP.
    guild->post(thread("WIP"), kReadOnceBot, "", 0, guild->message(thread("Greenlit"), card_of("Greenlit", 6))->card);
    // Ann's staging post, an expired mint receipt, and a Seed posted while the daemon was away.
    guild->post(backlog, kReadOnceBot, "", 0, board::render_staging_post(ann, board::StagingKind::New, {}));
    guild->post(project.channel_id, kReadOnceBot, "🔧 promoted: [#3](https://discord.com/channels/10/1/2) | Three");
    guild->set_next_id(fakes::snowflake_at(kReadOnceStart - hours(1)));
    guild->post(project.channel_id, cy, "#Offline idea\nposted while the daemon was away");
  }

  Strings log() const { return lines->lines(); }
  std::string bag_index() const {
    std::ifstream in(dir / "bag.json");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Every message of the channel and of each of its threads.
  std::vector<std::vector<MemoryBoard::Message>> board() const {
    std::vector<std::vector<MemoryBoard::Message>> all{guild->messages(project.channel_id)};
    for (const std::uint64_t id :
         {project.seeds, project.active_milestones, project.inactive_milestones, project.updates, project.releases})
      all.push_back(guild->messages(id));
    for (const auto& [name, id] : project.state_threads) all.push_back(guild->messages(id));
    return all;
  }
  std::size_t reads() const {
    std::size_t n = 0;
    for (const auto& call : guild->calls()) n += call.op.starts_with("list_") ? 1 : 0;
    return n;
  }
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& call : guild->calls())
      n += call.op.starts_with("list_") || call.op == "resolve_display_names" ? 0 : 1;
    return n;
  }

  test_support::ScratchDir dir;
  std::shared_ptr<fakes::MemoryLog> lines = std::make_shared<fakes::MemoryLog>();
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  board::ProjectBoard project;
  CycleInputs inputs;
  std::uint64_t ann = 0;
  std::uint64_t bo = 0;
  std::uint64_t cy = 0;
};

Json read_once_request(std::string title, std::string state) {
  return {{"title", std::move(title)}, {"labels", {"type: BUGFIX", "state: " + std::move(state)}}};
}

TEST(ReadOnceCycle, ABusyCycleLeavesBoardLogAndBagIndexAsPhasesReadingAfreshDo) {
  fakes::FakeGitHub fake;
  fake.add_repo("acme", "widgets");
  // #1 to #6, then the Milestone #7 over #6, then #8 closed as Done.
  std::vector<Json> requests;
  for (const auto& [title, state] : std::vector<std::pair<const char*, const char*>>{{"Keep", "BACKLOG"},
                                                                                     {"Mover", "EVAL"},
                                                                                     {"Leaver", "BACKLOG"},
                                                                                     {"Marked", "EVAL"},
                                                                                     {"Retired", "BACKLOG"},
                                                                                     {"Twice", "GREENLIT"}})
    requests.push_back(fake.add_issue("acme", "widgets", read_once_request(title, state)));
  fake.add_issue("acme", "widgets", {{"title", "Plan"}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
  fake.add_issue("acme", "widgets",
                 {{"title", "Shipped"}, {"state", "closed"}, {"labels", {"type: BUGFIX", "state: DONE"}}});
  fake.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) { r.sub_issues[7] = {requests[5]["id"]}; });

  const auto clock = std::make_shared<fakes::ManualClock>(kReadOnceStart);
  ReadOnceNode once(fake, clock, true);
  ReadOnceNode afresh(fake, clock, false);
  for (ReadOnceNode* node : {&once, &afresh}) {
    node->cycle();  // every card posted
    node->arrange();
  }
  ASSERT_EQ(once.board(), afresh.board());

  auto client = github::test::fake_github_clients(fake)();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->update_issue("acme", "widgets", 2, Json{{"labels", {"type: BUGFIX", "state: BACKLOG"}}}));
  ASSERT_TRUE(client->update_issue("acme", "widgets", 3, Json{{"labels", {"type: BUGFIX", "state: WIP"}}}));
  fake.add_issue("acme", "widgets", read_once_request("Fresh", "BACKLOG"));
  fake.add_release("acme", "widgets", {{"tag_name", fake.add_commit("acme", "widgets", "Fixes #8").substr(0, 24)}});

  for (ReadOnceNode* node : {&once, &afresh}) node->cycle();
  EXPECT_EQ(once.log(), afresh.log());
  EXPECT_EQ(once.board(), afresh.board());
  EXPECT_EQ(once.bag_index(), afresh.bag_index());
  EXPECT_LT(once.reads(), afresh.reads());

  // The cycle had all this to do, each later phase seeing what the earlier ones wrote.
  std::string log;
  for (const auto& line : once.log()) log += line + "\n";
  for (const std::string& done :
       {std::string("#1 bag cleared for ") + std::to_string(once.bo), std::string("#2 relocated Eval → Backlog"),
        std::string("#3 dropped from every bag leaving Backlog"),
        std::string("#4 retired bag mark folded for ") + std::to_string(once.ann),
        std::string("#5 retired bag seed cleared"), std::string("#6 duplicate cleared from WIP"),
        std::string("#9 posted in Backlog"), std::string("mint receipt"),
        std::string("recovered (posted while offline)"), std::string("announced (1 shipped)"),
        std::string("staging post refreshed for ") + std::to_string(once.ann), std::string("contents refreshed")})
    EXPECT_NE(log.find(done), std::string::npos) << done << "\n" << log;
  // Ann's staging post lists the card #2 moved into her Bag by this very cycle.
  for (const auto& m : once.guild->messages(once.thread("Backlog")))
    if (m.card && board::is_staging_footer(m.card->footer)) {
      EXPECT_NE(m.card->description.find("[#2]("), std::string::npos) << m.card->description;
    }

  // The next cycle has nothing to do, and reads each listing once.
  for (ReadOnceNode* node : {&once, &afresh}) node->cycle();
  EXPECT_EQ(once.writes(), 0u);
  EXPECT_EQ(afresh.writes(), 0u);
  EXPECT_EQ(once.log(), afresh.log());
  std::set<std::pair<std::string, Strings>> listed;
  for (const auto& call : once.guild->calls())
    if (call.op.starts_with("list_")) {
      EXPECT_TRUE(listed.emplace(call.op, call.args).second) << call.op;
    }
  // The channel, the Seeds, Releases, Milestone and State threads: one history each.
  EXPECT_EQ(once.guild->calls_of("list_messages").size(), 13u);
}

}  // namespace
}  // namespace tess::reconcile
