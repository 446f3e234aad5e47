// The sweep, release cards and Contents refresh as the cycle runs them: with
// those three default phases alone, the loopback fake GitHub, the in-memory board, a manual
// clock and message ids made from times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/project_lock.hpp"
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

using fakes::MemoryBoard;
using std::chrono::hours;
using Strings = std::vector<std::string>;

// 2026-02-01T08:00:00Z
const SystemTime kUpkeepStart = SystemTime{} + std::chrono::seconds(1769932800);

class UpkeepCycleTest : public ::testing::Test {
 protected:
  UpkeepCycleTest() {
    fake.add_repo("acme", "widgets");
    project = test::add_project(*guild, "acme/widgets");
    // The card reconcile has tests of its own; here it would only add its lines.
    inputs.phases = test::only_default_phases(&Phases::sweep_transient_posts, &Phases::announce_releases,
                                              &Phases::refresh_contents);

    // On GitHub: #1 closed as Done, #2 open; a release whose commits fix #2,
    // then a second release with nothing in it.
    fake.add_issue("acme", "widgets", {{"title", "Done one"}, {"state", "closed"}, {"labels", {"state: DONE"}}});
    fake.add_issue("acme", "widgets", {{"title", "Open one"}, {"labels", {"state: WIP"}}});
    for (const char* message : {"Parser\n\nFixes #2", "Docs"}) {
      tags.push_back(fake.add_commit("acme", "widgets", message).substr(0, 24));
      fake.add_release("acme", "widgets", {{"tag_name", tags.back()}});
    }

    // On the board: an expired receipt and notice, a young receipt, and a
    // stale pinned Contents post.
    receipt = post_aged(hours(13), "🔧 promoted: [#3](https://discord.com/channels/10/1/2) | Three");
    notice = post_aged(hours(9), "🎒 dropped from your bag — [#4](https://x) | Four left Backlog 1: <@7>");
    young = post_aged(hours(2), "🔧 promoted: [#5](https://discord.com/channels/10/1/3) | Five");
    contents = post_aged(hours(1), "**Contents**\nstale");
    guild->set_pinned(project.channel_id, contents);
  }

  std::uint64_t post_aged(hours age, std::string_view text) {
    guild->set_next_id(fakes::snowflake_at(kUpkeepStart - age));
    return guild->post(project.channel_id, MemoryBoard::kBotUserId, text);
  }
  Strings log() const { return logged->lines(); }
  Strings first_cycle_log() const {
    return {"⚙widgets: GitHub truth — 2 issues, 2 releases",
            "sweep ⚙widgets: ⚙widgets: mint receipt " + std::to_string(receipt) + " expired",
            "sweep ⚙widgets: ⚙widgets: bag-drop notice " + std::to_string(notice) + " expired",
            "releases ⚙widgets: release " + tags[0] + " announced (2 shipped)",
            "releases ⚙widgets: release " + tags[1] + " announced (0 shipped)",
            "contents ⚙widgets: ⚙widgets contents refreshed"};
  }
  std::vector<std::uint64_t> deleted() const {
    std::vector<std::uint64_t> ids;
    for (const auto& call : guild->calls_of("delete_message")) ids.push_back(std::stoull(call.args.at(1)));
    return ids;
  }

  test_support::ScratchDir dir;
  std::shared_ptr<fakes::MemoryLog> logged = std::make_shared<fakes::MemoryLog>();
  fakes::FakeGitHub fake;
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  std::shared_ptr<fakes::ManualClock> clock = std::make_shared<fakes::ManualClock>(kUpkeepStart);
  board::ProjectBoard project;
  CycleInputs inputs = test::memory_cycle_inputs(dir.path(), logged, guild, fake, clock, 500, 10);
  Strings tags;
  std::uint64_t receipt = 0;
  std::uint64_t notice = 0;
  std::uint64_t young = 0;
  std::uint64_t contents = 0;
};

TEST_F(UpkeepCycleTest, ACycleSweepsAnnouncesAndRefreshesAndTheNextFindsNothingToDo) {
  reconcile_cycle(inputs, project);
  EXPECT_EQ(log(), first_cycle_log());
  EXPECT_EQ(deleted(), (std::vector<std::uint64_t>{receipt, notice}));
  const auto cards = guild->messages(project.releases);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].card->description,
            "Shipped Requests:\n- [#1](https://github.com/acme/widgets/issues/1) | Done one\n- "
            "[#2](https://github.com/acme/widgets/issues/2) | Open one");

  guild->clear_calls();
  clock->set(kUpkeepStart + std::chrono::minutes(1));
  reconcile_cycle(inputs, project);
  Strings twice = first_cycle_log();
  twice.push_back(twice.front());
  EXPECT_EQ(log(), twice);
  for (const auto& call : guild->calls()) EXPECT_TRUE(call.op.starts_with("list_")) << call.op;

  // Ten hours on, the young receipt is as old as its expiry line says.
  clock->set(kUpkeepStart + hours(10));
  reconcile_cycle(inputs, project);
  EXPECT_EQ(log().back(), "sweep ⚙widgets: ⚙widgets: mint receipt " + std::to_string(young) + " expired");
}

TEST_F(UpkeepCycleTest, TwoOverlappingCyclesPostOneCardPerTagAndDeleteEveryMessageOnce) {
  // Both cycles read GitHub and then wait for the Project's lock together, so
  // both start their board work from the same board.
  std::optional<board::ProjectLockGuard> held(inputs.state->project_locks.lock(project.project.text()));
  std::thread a([&] { reconcile_cycle(inputs, project); });
  std::thread b([&] { reconcile_cycle(inputs, project); });
  const bool both_waiting =
      inputs.state->project_locks.wait_for_waiters(project.project.text(), 2, std::chrono::seconds(30));
  EXPECT_TRUE(both_waiting);
  held.reset();
  a.join();
  b.join();

  EXPECT_EQ(guild->calls_of("send_card").size(), tags.size());
  std::set<std::string> announced;
  for (const auto& m : guild->messages(project.releases)) announced.insert(m.card->footer);
  EXPECT_EQ(announced, (std::set<std::string>{"release: " + tags[0], "release: " + tags[1]}));
  EXPECT_EQ(deleted(), (std::vector<std::uint64_t>{receipt, notice}));
  EXPECT_EQ(guild->calls_of("edit_text").size(), 1u);
  // The first cycle's lines, then the second's truth line alone: nothing failed.
  Strings expected = first_cycle_log();
  expected.insert(expected.begin() + 1, expected.front());
  EXPECT_EQ(log(), expected);
}

}  // namespace
}  // namespace tess::reconcile
