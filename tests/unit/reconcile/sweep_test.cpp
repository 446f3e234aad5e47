// The sweep of expired notices, with message ids made from times and the
// cycle's now_ms given directly.
#include "reconcile/sweep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/memory_board.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::MemoryBoard;
using std::chrono::hours;
using std::chrono::milliseconds;
using U64s = std::vector<std::uint64_t>;

// 2026-03-01T12:00:00.250Z
const SystemTime kSweepNow = SystemTime{} + milliseconds(1772366400250LL);
// The same instant as `kSweepNow` as a plain millisecond count, used as the cycle's `now_ms`; the
// two must agree or every age in these tests shifts.
const std::uint64_t kSweepNowMs = 1772366400250ULL;

// Per the cases below, a receipt needs both the `promoted: [#` mark and a markdown link, in either
// order.
constexpr const char* kSweepReceipt =
    "🐛 promoted: [#12](https://discord.com/channels/1/2/3) | Fix login\n-# *This message "
    "expires at <t:1772409600:t>*";
// Per the cases below, a notice must begin exactly with `🎒 dropped from your bag`: case counts,
// and a leading space or a shorter text does not match.
constexpr const char* kSweepNotice = "🎒 dropped from your bag — [#12](https://x) | Fix login left Backlog 1: <@7>";

// The id Discord gives a message made `age` before the sweep's now (a
// negative age: after it).
std::uint64_t id_aged(milliseconds age, std::uint64_t sequence = 0) {
  // The sequence fills the id's low bits, so several posts made in the same millisecond still get
  // distinct ids.
  return fakes::snowflake_at(kSweepNow - age, sequence);
}

// Age is `now_ms` minus the time encoded in the id, floored at zero. A 12 h gap gives 43200000,
// and the sequence bits change nothing.
TEST(SweepAgeTest, AMessageIsAsOldAsItsIdSaysAndNeverOlderThanNothing) {
  struct Case {
    const char* name;
    std::uint64_t id;
    std::uint64_t now_ms;
    std::uint64_t age;
  };
  // Id 0 is the earliest time an id can encode, so a `now_ms` one millisecond later gives an age
  // of 1.
  const std::vector<Case> cases = {
      {"twelve hours", id_aged(hours(12)), kSweepNowMs, 43200000},
      {"sequence bits do not age", id_aged(hours(12), 0x3FFFFF), kSweepNowMs, 43200000},
      {"made this millisecond", id_aged(milliseconds(0)), kSweepNowMs, 0},
      {"from the future", id_aged(-hours(1)), kSweepNowMs, 0},
      {"clock before 1970 reads 0", id_aged(hours(12)), 0, 0},
      {"Discord's first millisecond", 0, 1420070400001ULL, 1},
  };
  // The case name is attached to each failure, so a failing row is easy to spot.
  for (const auto& c : cases) EXPECT_EQ(message_age_ms(c.id, c.now_ms), c.age) << c.name;
}

// The boundary rows pin both limits: a receipt expires at exactly 12 h (43200000 ms) and a notice
// at exactly 8 h (28800000 ms). One millisecond younger is kept, so reaching the limit is enough
// to expire.
TEST(SweepSelectTest, EachKindExpiresAtItsOwnAgeAndOnlyTheExactTextsCount) {
  struct Case {
    const char* name;
    std::string content;
    milliseconds age;
    bool receipt_expired;
    bool notice_expired;
  };
  const std::vector<Case> cases = {
      {"receipt exactly 12 h old", kSweepReceipt, milliseconds(43200000), true, false},
      {"receipt a millisecond younger", kSweepReceipt, milliseconds(43199999), false, false},
      {"receipt 9 h old", kSweepReceipt, hours(9), false, false},
      {"notice exactly 8 h old", kSweepNotice, milliseconds(28800000), false, true},
      {"notice a millisecond younger", kSweepNotice, milliseconds(28799999), false, false},
      {"notice 9 h old", kSweepNotice, hours(9), false, true},
      {"receipt from the future", kSweepReceipt, -hours(30), false, false},
      {"notice from the future", kSweepNotice, -hours(30), false, false},
      {"promoted without a link is no receipt", "🐛 promoted: [#12 | Fix login", hours(100), false, false},
      {"a link without promoted is no receipt", "see [#12](https://x)", hours(100), false, false},
      {"link before the mark still counts", "[x](y) promoted: [#4", hours(12), true, false},
      {"the notice heading alone", "🎒 dropped from your bag", hours(8), false, true},
      {"a notice after a space is none", " 🎒 dropped from your bag — x", hours(100), false, false},
      {"a shorter text is none", "🎒 dropped from your ba", hours(100), false, false},
      {"case counts", "🎒 Dropped from your bag — x", hours(100), false, false},
      {"a receipt-looking notice is both", "🎒 dropped from your bag — 🐛 promoted: [#1](x)", hours(12), true, true},
  };
  for (const auto& c : cases) {
    // A single post with no card, whose id alone carries its age.
    const std::vector<board::BotPost> posts{{c.content, {}, std::nullopt, id_aged(c.age)}};
    // Each selector is checked only for a non-empty result, so one text can count as both a
    // receipt and a notice.
    EXPECT_EQ(!select_expired_receipts(posts, kSweepNowMs, kMintReceiptTtlMs).empty(), c.receipt_expired) << c.name;
    EXPECT_EQ(!select_expired_drop_notices(posts, kSweepNowMs, kDropNoticeTtlMs).empty(), c.notice_expired) << c.name;
  }
}

// With `now_ms` at 0 every age is 0, so nothing reaches its limit. The last check shows the same
// posts do expire at the real now, so the empty result comes from the clock alone.
TEST(SweepSelectTest, AClockBefore1970SelectsNothing) {
  const std::vector<board::BotPost> posts{{kSweepReceipt, {}, std::nullopt, id_aged(hours(1000))},
                                          {kSweepNotice, {}, std::nullopt, id_aged(hours(1000), 1)}};
  EXPECT_TRUE(select_expired_receipts(posts, 0, kMintReceiptTtlMs).empty());
  EXPECT_TRUE(select_expired_drop_notices(posts, 0, kDropNoticeTtlMs).empty());
  EXPECT_EQ(select_expired_receipts(posts, kSweepNowMs, kMintReceiptTtlMs), U64s{posts[0].id});
}

class SweepTest : public ::testing::Test {
 protected:
  SweepTest() : project(test::add_project(guild, "acme/widgets")) {}

  // Posts in the order of the calls, so each must be younger than the one before.
  std::uint64_t post_aged(std::uint64_t channel, milliseconds age, std::string_view text,
                          std::uint64_t author = MemoryBoard::kBotUserId) {
    // The next post takes the id for `age`, which is the only age the sweep can see.
    guild.set_next_id(id_aged(age));
    return guild.post(channel, author, text);
  }
  // Defaults to the fixed sweep time, so a test need only pass 0 to model a clock before 1970.
  Result<Lines> sweep(std::uint64_t now_ms = kSweepNowMs) { return sweep_transient_posts(guild, project, now_ms); }
  // Also checks that every deletion targets the project channel and not a thread; ids come back in
  // call order.
  U64s deleted() const {
    U64s ids;
    for (const auto& call : guild.calls_of("delete_message")) {
      EXPECT_EQ(call.args.at(0), std::to_string(project.channel_id));
      ids.push_back(std::stoull(call.args.at(1)));
    }
    return ids;
  }
  // What is left in the project channel after the sweep.
  U64s remaining() const {
    U64s ids;
    for (const auto& m : guild.messages(project.channel_id)) ids.push_back(m.id);
    return ids;
  }

  MemoryBoard guild;
  board::ProjectBoard project;
};

// Expired: the 20 h receipt and the 9 h and 30 h notices. Kept: the receipt in a thread, the one
// posted by user 77, the 11 h receipt, the 7 h notice and the plain note. Receipts are deleted
// before notices, and each kind newest first.
TEST_F(SweepTest, DeletesReceiptsFirstThenNoticesNewestFirstAndKeepsTheRest) {
  const auto old_notice = post_aged(project.channel_id, hours(30), kSweepNotice);
  const auto receipt = post_aged(project.channel_id, hours(20), kSweepReceipt);
  const auto in_thread = post_aged(project.updates, hours(19), kSweepReceipt);  // threads are never swept
  const auto by_person = post_aged(project.channel_id, hours(18), kSweepReceipt, 77);
  const auto young_receipt = post_aged(project.channel_id, hours(11), kSweepReceipt);
  const auto notice = post_aged(project.channel_id, hours(9), kSweepNotice);
  const auto young_notice = post_aged(project.channel_id, hours(7), kSweepNotice);
  const auto other = post_aged(project.channel_id, hours(1), "a note");

  auto lines = sweep();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Lines{"⚙widgets: mint receipt " + std::to_string(receipt) + " expired",
                           "⚙widgets: bag-drop notice " + std::to_string(notice) + " expired",
                           "⚙widgets: bag-drop notice " + std::to_string(old_notice) + " expired"}));
  EXPECT_EQ(deleted(), (U64s{receipt, notice, old_notice}));
  EXPECT_EQ(guild.calls_of("list_bot_posts").size(), 1u);
  EXPECT_EQ(remaining(), (U64s{by_person, young_receipt, young_notice, other}));
  EXPECT_EQ(guild.messages(project.updates).size(), 1u);
  EXPECT_EQ(guild.messages(project.updates)[0].id, in_thread);

  // A second sweep over what is left finds nothing to delete.
  guild.clear_calls();
  lines = sweep();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(deleted().empty());
}

TEST_F(SweepTest, AClockBefore1970SweepsNothing) {
  post_aged(project.channel_id, hours(100), kSweepReceipt);
  post_aged(project.channel_id, hours(90), kSweepNotice);
  auto lines = sweep(0);
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(deleted().empty());
}

// Deletion runs newest first: `newest` goes, the call on `middle` fails and ends the sweep, and
// `oldest` is never tried.
TEST_F(SweepTest, AFailedDeletionEndsTheSweepWithItsErrorAndNoLines) {
  const auto oldest = post_aged(project.channel_id, hours(30), kSweepNotice);
  const auto middle = post_aged(project.channel_id, hours(20), kSweepNotice);
  const auto newest = post_aged(project.channel_id, hours(10), kSweepNotice);
  // The second deletion finds the message gone (another cycle took it).
  guild.fail("delete_message", Error("HTTP 404: Unknown Message (code 10008)"), project.channel_id, 1, 1);

  const auto lines = sweep();
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().full(), "HTTP 404: Unknown Message (code 10008)");
  EXPECT_EQ(deleted(), (U64s{newest, middle}));  // the oldest is left for the next cycle
  EXPECT_EQ(remaining(), (U64s{oldest, middle}));
}

// The listing fails before anything is selected, so the error comes back and no deletion is
// attempted.
TEST_F(SweepTest, AListingFailureDeletesNothing) {
  post_aged(project.channel_id, hours(30), kSweepReceipt);
  guild.fail("list_bot_posts", Error("HTTP 403: Missing Access (code 50001)"));
  const auto lines = sweep();
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().full(), "HTTP 403: Missing Access (code 50001)");
  EXPECT_TRUE(deleted().empty());
}

}  // namespace
}  // namespace tess::reconcile
