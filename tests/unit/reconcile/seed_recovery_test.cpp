// Seed recovery against the in-memory guild, alone and as overlapping cycles
// run it, with message ids made from times.
#include "reconcile/seed_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "board/card_texts.hpp"
#include "board/links.hpp"
#include "board/project_lock.hpp"
#include "board/seed_texts.hpp"
#include "discord/snowflake.hpp"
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
using RecoveryCall = MemoryBoard::Call;
using RecoveryStrings = std::vector<std::string>;

// 2026-04-01T09:00:00Z, when the daemon comes back.
const SystemTime kRecoveryBack = SystemTime{} + std::chrono::seconds(1775034000);
constexpr std::uint64_t kRecoveryGuild = 10;
constexpr std::uint64_t kRecoveryPerson = 77;

class SeedRecoveryTest : public ::testing::Test {
 protected:
  SeedRecoveryTest() : project(test::add_project(*guild, "acme/widgets")) {}

  // A person's message posted `age` before the daemon came back; posts must
  // come oldest first.
  std::uint64_t say_aged(hours age, std::string_view text, std::optional<std::uint64_t> channel = std::nullopt) {
    guild->set_next_id(fakes::snowflake_at(kRecoveryBack - age));
    return guild->post(channel.value_or(project.channel_id), kRecoveryPerson, text);
  }
  std::string seed_link(std::uint64_t seed) const {
    return board::message_link(kRecoveryGuild, project.channel_id, seed);
  }
  Result<Lines> recover() {
    return recover_offline_seeds(*guild, kRecoveryGuild, project,
                                 MintSettling{.issues = issues,
                                              .mints = *mints,
                                              .read_mark = read_mark,
                                              .now = unix_seconds(kRecoveryBack),
                                              .read_issue = read_issue});
  }
  static std::string recovered_line(std::uint64_t seed) {
    return "⚙widgets: seed " + std::to_string(seed) + " recovered (posted while offline)";
  }
  RecoveryStrings texts(std::uint64_t channel) const {
    RecoveryStrings out;
    for (const auto& m : guild->messages(channel))
      if (m.type == 0) out.push_back(m.content);
    return out;
  }
  // The writes of one recovered Seed, in the order they must happen.
  std::vector<RecoveryCall> writes_for(std::uint64_t seed, const std::string& entry, const std::string& note) const {
    const std::string at = std::to_string(project.channel_id);
    const std::string id = std::to_string(seed);
    return {{"add_reaction", {at, id, "🐛"}},
            {"add_reaction", {at, id, "🔧"}},
            {"add_reaction", {at, id, "➕"}},
            {"add_reaction", {at, id, "✨"}},
            {"add_reaction", {at, id, "💡"}},
            {"send_text", {std::to_string(project.seeds), entry}},
            {"send_text", {std::to_string(project.updates), note}}};
  }
  std::vector<RecoveryCall> writes() const {
    std::vector<RecoveryCall> out;
    for (const auto& call : guild->calls())
      if (!call.op.starts_with("list_")) out.push_back(call);
    return out;
  }

  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  board::ProjectBoard project;
  // What the cycle read of GitHub, and the daemon's memory of the mints
  // (replaced whole by a restart).
  std::vector<github::Issue> issues;
  std::shared_ptr<board::SeedMints> mints = std::make_shared<board::SeedMints>();
  std::uint64_t read_mark = 0;
  // GitHub's answer to a read of one issue by its number.
  std::function<Result<github::Issue>(std::uint64_t)> read_issue;
};

// "YYYY-MM-DDTHH:MM:SSZ", as GitHub writes its times.
std::string github_time(SystemTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Seeds whose mint ended without its Request recorded: pat's Seeds posted
// half a second into the hour `age` before the daemon came back, each with
// its mirror entry and the bot's ⏳.
class MintSettlingTest : public SeedRecoveryTest {
 protected:
  using minutes = std::chrono::minutes;
  static SystemTime posted_at(minutes age) { return kRecoveryBack - age + std::chrono::milliseconds(500); }
  static SystemTime second_of(minutes age) { return std::chrono::floor<std::chrono::seconds>(posted_at(age)); }
  std::uint64_t minting_seed(minutes age, std::string_view text) {
    guild->set_next_id(fakes::snowflake_at(posted_at(age)));
    const std::uint64_t seed = guild->post(project.channel_id, pat, text);
    guild->post(project.seeds, MemoryBoard::kBotUserId,
                board::render_seed_mirror_entry(kRecoveryGuild, project.channel_id, seed, text));
    guild->react(project.channel_id, seed, MemoryBoard::kBotUserId, "⏳");
    guild->set_next_id(fakes::snowflake_at(kRecoveryBack));
    return seed;
  }
  // An issue as the mint of pat's Seed "# Faster search\nIt takes ages.",
  // posted `age` before, makes it as a bugfix, `after` the Seed's whole second.
  static github::Issue request(std::uint64_t number, minutes age, std::chrono::seconds after) {
    github::Issue issue;
    issue.number = number;
    issue.title = "Faster search";
    issue.body = "It takes ages.\n\n---\nRequester: discord:pat";
    issue.labels = {github::Label{"type: BUGFIX", std::nullopt}, github::Label{"state: BACKLOG", std::nullopt}};
    issue.created_at = github_time(second_of(age) + after);
    issue.html_url = "https://github.com/acme/widgets/issues/" + std::to_string(number);
    return issue;
  }
  static std::string not_settled(std::uint64_t seed) {
    return "⚙widgets: seed " + std::to_string(seed) +
           " NOT settled: a mint of it ended without an answer from GitHub, and no Request made from it was "
           "found; if none exists, remove the bot's ⏳ from the Seed to let it be minted again";
  }
  // The line of a Seed whose one possible Request #`number` could also be
  // another's, or of one with several possible Requests.
  static std::string could_also_be(std::uint64_t seed, std::uint64_t number, const std::string& others) {
    return "⚙widgets: seed " + std::to_string(seed) +
           " NOT settled: a mint of it ended without an answer from GitHub, and #" + std::to_string(number) +
           " could be its Request, but #" + std::to_string(number) + " could also be " + others +
           "; if it is not this Seed's, remove the bot's ⏳ from the Seed to let it be minted again";
  }
  static std::string could_each_be(std::uint64_t seed, const std::string& issues) {
    return "⚙widgets: seed " + std::to_string(seed) +
           " NOT settled: a mint of it ended without an answer from GitHub, and " + issues +
           " could each be its Request; if none is, remove the bot's ⏳ from the Seed to let it be minted again";
  }
  // A mint note of the Request, as a mint posts it once its Seed is recorded.
  void post_mint_note(std::uint64_t number) {
    guild->post(project.updates, MemoryBoard::kBotUserId,
                board::render_mint_update_note(number, "Faster search", "https://github.com/acme/widgets/issues/1"));
  }
  bool mirrored(std::uint64_t seed) const {
    for (const auto& m : guild->messages(project.seeds))
      if (board::mirror_entry_links_seed(m.content, kRecoveryGuild, project.channel_id, seed)) return true;
    return false;
  }
  // A mint of the Seed this process began at `at` (by this machine's clock)
  // as the Type; still running when `running`, else ended.
  void mint_began(std::uint64_t seed, SystemTime at, const char* type = "bugfix", bool running = false) {
    ASSERT_EQ(mints->claim(seed), board::SeedMints::Claim::Claimed);
    mints->begin(seed, type, unix_ms(at));
    if (!running) mints->release(seed);
  }
  std::pair<int, int> announcements(std::uint64_t number) const {
    return board::test::mint_announcements(*guild, project, number);
  }
  std::string minted_line(std::uint64_t seed, const std::string& what) const {
    return "⚙widgets: seed " + std::to_string(seed) + " is minted" + what;
  }

  const std::uint64_t pat = guild->add_user("pat");
};

TEST_F(SeedRecoveryTest, SeedsPostedWhileAwayAreRecoveredOldestFirstAndOthersGetNothing) {
  const std::uint64_t first = say_aged(hours(30), "#Fast search\nwith filters");
  say_aged(hours(29), "#edit fix the title");
  say_aged(hours(28), "#< tag call");
  say_aged(hours(27), "hello");
  const std::uint64_t second = say_aged(hours(26), "  # Faster search");
  say_aged(hours(25), "# in a thread", test::thread_of(project, "Backlog"));  // threads are never read
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack - hours(24)));
  guild->post(project.channel_id, MemoryBoard::kBotUserId, "# the bot's own");
  const std::uint64_t third = say_aged(hours(2), "#See [docs](x)");
  const std::uint64_t bare = say_aged(hours(1), "#");
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack));
  guild->clear_calls();

  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines,
            (Lines{recovered_line(first), recovered_line(second), recovered_line(third), recovered_line(bare)}));

  const auto entries = guild->messages(project.seeds);
  ASSERT_EQ(texts(project.seeds).size(), 4u);
  const RecoveryStrings expected_entries{
      "- [seed](" + seed_link(first) + ") — Fast search", "- [seed](" + seed_link(second) + ") — Faster search",
      "- [seed](" + seed_link(third) + ") — See [docs] (x)", "- [seed](" + seed_link(bare) + ") — "};
  EXPECT_EQ(texts(project.seeds), expected_entries);

  // Each note links its mirror entry in the Seeds thread, not the Seed.
  std::vector<std::uint64_t> entry_ids;
  for (const auto& m : entries)
    if (m.type == 0) entry_ids.push_back(m.id);
  const RecoveryStrings titles{"Fast search", "Faster search", "See [docs] (x)", ""};
  RecoveryStrings expected_notes;
  std::vector<RecoveryCall> expected_writes;
  const std::uint64_t seeds[] = {first, second, third, bare};
  for (std::size_t i = 0; i < 4; ++i) {
    expected_notes.push_back("🌱 [new seed](" + board::message_link(kRecoveryGuild, project.seeds, entry_ids[i]) +
                             ") — " + titles[i]);
    for (auto& call : writes_for(seeds[i], expected_entries[i], expected_notes.back()))
      expected_writes.push_back(std::move(call));
  }
  EXPECT_EQ(texts(project.updates), expected_notes);
  EXPECT_EQ(writes(), expected_writes);
  EXPECT_EQ(guild->calls_of("list_human_messages").size(), 1u);

  // The next cycle finds every Seed mirrored.
  guild->clear_calls();
  const Result<Lines> again = recover();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_TRUE(writes().empty());
}

TEST_F(SeedRecoveryTest, ASeedThatAnyBotPostOfTheSeedsThreadLinksIsLeftAlone) {
  const std::uint64_t in_entry = say_aged(hours(5), "# captured");
  const std::uint64_t at_start = say_aged(hours(4), "# old style entry");
  const std::uint64_t by_person = say_aged(hours(3), "# linked by a person only");
  const std::uint64_t elsewhere = say_aged(hours(2), "# linked from the Updates thread only");
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack - hours(1)));
  guild->post(project.seeds, MemoryBoard::kBotUserId, "see also [it](" + seed_link(in_entry) + ") here");
  guild->post(project.seeds, MemoryBoard::kBotUserId, seed_link(at_start) + " — old style entry");
  guild->post(project.seeds, kRecoveryPerson, "- [seed](" + seed_link(by_person) + ") — mine");
  guild->post(project.updates, MemoryBoard::kBotUserId, "- [seed](" + seed_link(elsewhere) + ") — elsewhere");
  guild->clear_calls();

  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Lines{recovered_line(by_person), recovered_line(elsewhere)}));
  for (const auto& call : guild->calls_of("add_reaction")) {
    EXPECT_NE(call.args.at(1), std::to_string(in_entry));
    EXPECT_NE(call.args.at(1), std::to_string(at_start));
  }
}

// Seeds the bot marked in a mint: never mirrored again; a minted one whose
// deletion failed is deleted, its entry with it, and tried again next cycle;
// one left being minted whose Request is not found is reported once.
TEST_F(SeedRecoveryTest, ASeedTheBotMarkedInAMintIsNeverRecovered) {
  const std::uint64_t minted = say_aged(hours(5), "# minted, entry gone");
  const std::uint64_t minted_with_entry = say_aged(hours(4), "# minted, entry left");
  const std::uint64_t interrupted = say_aged(hours(3), "# mint interrupted");
  const std::uint64_t marked_by_person = say_aged(hours(2), "# a person's marks");
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack - hours(1)));
  const std::uint64_t entry = guild->post(
      project.seeds, MemoryBoard::kBotUserId,
      board::render_seed_mirror_entry(kRecoveryGuild, project.channel_id, minted_with_entry, "# minted, entry left"));
  for (const std::uint64_t seed : {minted, minted_with_entry}) {
    guild->react(project.channel_id, seed, MemoryBoard::kBotUserId, "⏳");
    guild->react(project.channel_id, seed, MemoryBoard::kBotUserId, "✅");
  }
  guild->react(project.channel_id, interrupted, MemoryBoard::kBotUserId, "⏳");
  guild->react(project.channel_id, marked_by_person, kRecoveryPerson, "⏳");
  guild->react(project.channel_id, marked_by_person, kRecoveryPerson, "✅");
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack));

  // The first deletion is refused: the phase goes on.
  guild->fail("delete_message", Error("Discord API error 502: Bad Gateway"), project.channel_id, 1);
  guild->clear_calls();
  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines,
            (Lines{"⚙widgets: seed " + std::to_string(minted) +
                       " is minted; its deletion failed: Discord API error 502: Bad Gateway",
                   "⚙widgets: seed " + std::to_string(minted_with_entry) + " is minted — deleted",
                   "⚙widgets: seed " + std::to_string(interrupted) +
                       " NOT settled: a mint of it ended without an answer from GitHub, and no Request made from it "
                       "was found; if none exists, remove the bot's ⏳ from the Seed to let it be minted again",
                   recovered_line(marked_by_person)}));
  EXPECT_TRUE(guild->message(project.channel_id, minted));
  EXPECT_EQ(guild->message(project.channel_id, minted_with_entry), std::nullopt);
  EXPECT_EQ(guild->message(project.seeds, entry), std::nullopt);
  EXPECT_TRUE(guild->message(project.channel_id, interrupted)) << "no Request of it was found: it stays";
  for (const auto& call : guild->calls_of("add_reaction")) EXPECT_EQ(call.args.at(1), std::to_string(marked_by_person));

  guild->clear_calls();
  const Result<Lines> next = recover();
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_EQ(*next, Lines{"⚙widgets: seed " + std::to_string(minted) + " is minted — deleted"});
  EXPECT_EQ(guild->message(project.channel_id, minted), std::nullopt);
  EXPECT_TRUE(guild->calls_of("add_reaction").empty());
  EXPECT_TRUE(guild->calls_of("send_text").empty());
}

// The Request made from a Seed left being minted is found among the issues:
// the mint is finished, the Seed and its entry go, the process knows it minted.
TEST_F(MintSettlingTest, ASeedWhoseRequestIsFoundIsFinished) {
  const std::uint64_t seed = minting_seed(hours(3), "# Faster search\nIt takes ages.");
  const std::uint64_t with_files = minting_seed(hours(2), "#Dark mode");
  github::Issue other = request(4, hours(3), std::chrono::seconds(0));
  other.title = "Faster searching";
  // Made in the Seed's own second, which GitHub's times cannot tell apart.
  github::Issue made = request(5, hours(3), std::chrono::seconds(0));
  // What the mint carried and lost of its files stands between its lines and the footer.
  github::Issue carried = request(6, hours(2), std::chrono::seconds(10));
  carried.title = "Dark mode";
  carried.labels = {github::Label{"type: IDEA", std::nullopt}};
  carried.body =
      "Attachments:\n- ![a.png](https://x/a.png)\n\n> **Attachments not carried across the mint** — these files were "
      "on the Seed and could not be copied to this Request before the Seed was deleted, so they are gone. Re-attach "
      "them here if they still matter.\n- `b.txt`\n\n---\nRequester: discord:pat";
  issues = {other, made, carried};
  const std::uint64_t backlog = test::thread_of(project, "Backlog");
  const std::uint64_t card_id = guild->post(backlog, MemoryBoard::kBotUserId, "", 0,
                                            board::compose_request_card("acme", "widgets", made, nullptr));
  guild->clear_calls();

  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Lines{"⚙widgets: seed " + std::to_string(seed) + " is minted as #5 — deleted",
                           "⚙widgets: seed " + std::to_string(with_files) + " is minted as #6 — deleted"}));
  for (const std::uint64_t id : {seed, with_files}) {
    EXPECT_EQ(guild->message(project.channel_id, id), std::nullopt);
    EXPECT_FALSE(mirrored(id));
    EXPECT_EQ(mints->claim(id), board::SeedMints::Claim::Minted);
  }
  const std::string at = std::to_string(project.channel_id);
  const auto marks = guild->calls_of("add_reaction");
  ASSERT_EQ(marks.size(), 2U);
  EXPECT_EQ(marks[0].args, (RecoveryStrings{at, std::to_string(seed), "✅"}));
  // What a mint posts: the Updates note and the receipt, linking the card
  // the cycle's card step posted (#6 has none yet: its issue instead).
  const std::string card = board::message_link(kRecoveryGuild, backlog, card_id);
  const std::string expiry =
      "\n-# *This message expires at <t:" + std::to_string(unix_seconds(kRecoveryBack) + 43200) + ":t>*";
  EXPECT_EQ(texts(project.updates), (RecoveryStrings{"[#5](" + card + ") | Faster search — seed → Backlog",
                                                     "[#6](https://github.com/acme/widgets/issues/6) | Dark mode — "
                                                     "seed → Backlog"}));
  EXPECT_EQ(texts(project.channel_id),
            (RecoveryStrings{"🐛 promoted: [#5](" + card + ") | Faster search" + expiry,
                             "💡 promoted: [#6](https://github.com/acme/widgets/issues/6) | Dark mode" + expiry}));
  // Once: the next cycle, and a restarted process, post nothing more.
  guild->clear_calls();
  for (const bool restarted : {false, true}) {
    if (restarted) mints = std::make_shared<board::SeedMints>();
    const Result<Lines> again = recover();
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_TRUE(again->empty());
    EXPECT_TRUE(writes().empty());
  }

  // A refused ✅ is reported, and the Seed goes all the same. (#5 was made
  // before this Seed.)
  const std::uint64_t again = minting_seed(hours(1), "# Faster search\nIt takes ages.");
  issues.push_back(request(7, hours(1), std::chrono::seconds(0)));
  guild->fail("add_reaction", Error("Discord API error 502: Bad Gateway"), project.channel_id, 1);
  const Result<Lines> next = recover();
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_EQ(*next, (Lines{"⚙widgets: seed " + std::to_string(again) +
                              " is minted as #7; its ✅ failed: Discord API error 502: Bad Gateway",
                          "⚙widgets: seed " + std::to_string(again) + " is minted as #7 — deleted"}));
  EXPECT_EQ(guild->message(project.channel_id, again), std::nullopt);
}

// Only the issue the mint composes from the Seed, made after it (and after
// the mint of it this process began, with that mint's Type), and that no
// other Seed can be, is its Request; without one the Seed stays, reported
// once per process.
TEST_F(MintSettlingTest, AnIssueThatIsNotTheSeedsRequestLeavesItBeingMinted) {
  using Seeds = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    // Changes the issue, or what the process knows, for the Seed posted in
    // `second`; gives the other ⏳ Seeds it posted (older than the Seed).
    std::function<Seeds(std::uint64_t seed, github::Issue&, SystemTime second)> change;
    // What is told of the Seed and the others, in their order; by default
    // that no Request was found for each.
    std::function<Lines(std::uint64_t seed, const Seeds& others)> told = nullptr;
  };
  const auto unchanged = Seeds{};
  // More issues the cycle read, besides the case's own.
  std::vector<github::Issue> more;
  // Past the most the clocks may disagree by: a bound's edge.
  const auto beyond_tolerance = kClockTolerance + std::chrono::seconds(1);
  const Case cases[] = {
      {"another title",
       [&](auto, github::Issue& i, SystemTime) {
         i.title = "Faster search!";
         return unchanged;
       }},
      {"no Type label",
       [&](auto, github::Issue& i, SystemTime) {
         i.labels.erase(i.labels.begin());
         return unchanged;
       }},
      {"another requester",
       [&](auto, github::Issue& i, SystemTime) {
         i.body = "It takes ages.\n\n---\nRequester: discord:kim";
         return unchanged;
       }},
      {"other lines",
       [&](auto, github::Issue& i, SystemTime) {
         i.body = "It takes hours.\n\n---\nRequester: discord:pat";
         return unchanged;
       }},
      {"something else between lines and footer",
       [&](auto, github::Issue& i, SystemTime) {
         i.body = "It takes ages.\n\nAlso slow.\n\n---\nRequester: discord:pat";
         return unchanged;
       }},
      {"made before the Seed by more than the clocks disagree",
       [&](auto, github::Issue& i, SystemTime second) {
         i.created_at = github_time(second - beyond_tolerance);
         return unchanged;
       }},
      {"no creation time",
       [&](auto, github::Issue& i, SystemTime) {
         i.created_at = std::nullopt;
         return unchanged;
       }},
      // A same-text Seed minted earlier made this issue; this Seed's own
      // mint began after it and never reached GitHub.
      {"made before the mint of it began",
       [&](std::uint64_t seed, github::Issue&, SystemTime second) {
         mint_began(seed, second + std::chrono::seconds(10) + beyond_tolerance);
         return unchanged;
       }},
      {"another Type than its mint's",
       [&](std::uint64_t seed, github::Issue&, SystemTime second) {
         mint_began(seed, second, "feature");
         return unchanged;
       }},
      {"minted here for another Seed",
       [&](auto, github::Issue& i, SystemTime) {
         mints->mark_minted(12345, {"acme/widgets", i.number});
         return unchanged;
       }},
      {"matched by another ⏳ Seed too",
       [&](auto, github::Issue&, SystemTime second) {
         const auto age = std::chrono::duration_cast<minutes>(kRecoveryBack - second) + minutes(30);
         return Seeds{minting_seed(age, "# Faster search\nIt takes ages.")};
       },
       [](std::uint64_t seed, const Seeds& others) {
         return Lines{could_also_be(others[0], 5, "seed " + std::to_string(seed) + "'s"),
                      could_also_be(seed, 5, "seed " + std::to_string(others[0]) + "'s")};
       }},
      {"two issues of its text",
       [&](auto, github::Issue& i, SystemTime) {
         more = {i, i};  // listed as GitHub lists them, newest first
         more[0].number = 7;
         more[1].number = 6;
         return unchanged;
       },
       [](std::uint64_t seed, const Seeds&) { return Lines{could_each_be(seed, "#5, #6 and #7")}; }},
      // A Seed recorded before a restart: its mint posted this note (which
      // stays, newer than every Seed: so this case comes last).
      {"its mint note on the board",
       [&](auto, github::Issue& i, SystemTime) {
         post_mint_note(i.number);
         return unchanged;
       }},
  };
  int age = 40;  // later cases' Seeds are newer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mints = std::make_shared<board::SeedMints>();
    more.clear();
    const std::uint64_t seed = minting_seed(hours(--age), "# Faster search\nIt takes ages.");
    github::Issue issue = request(5, hours(age), std::chrono::seconds(10));
    const Seeds others = c.change(seed, issue, second_of(hours(age)));
    Seeds seeds = others;
    seeds.push_back(seed);  // the others are older
    issues = {issue};
    issues.insert(issues.end(), more.begin(), more.end());
    read_mark = mints->mark();
    guild->clear_calls();

    const Result<Lines> lines = recover();
    ASSERT_TRUE(lines) << lines.error().full();
    Lines told;
    if (c.told) {
      told = c.told(seed, others);
    } else {
      for (const std::uint64_t id : seeds) told.push_back(not_settled(id));
    }
    EXPECT_EQ(*lines, told);
    for (const std::uint64_t id : seeds) {
      EXPECT_TRUE(guild->message(project.channel_id, id));
      EXPECT_TRUE(mirrored(id));
    }
    EXPECT_TRUE(writes().empty());

    // Not again in this process.
    const Result<Lines> next = recover();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_TRUE(next->empty());
    for (const std::uint64_t id : seeds) ASSERT_TRUE(guild->delete_message(project.channel_id, id));
  }
}

// Two Seeds of the same text: A was minted as #1 and recorded (gone), B's
// mint never reached GitHub. After a restart, #1 is the one issue B's text
// matches: the mint note A's mint posted tells that #1 is A's, so B stays,
// told once. Without the note, B is settled to #1 (nothing tells them apart).
TEST_F(MintSettlingTest, AfterARestartTheMintNoteOnTheBoardKeepsAnotherSeedsRequest) {
  for (const bool noted : {true, false}) {
    SCOPED_TRACE(noted ? "the note is on the board" : "no note");
    mints = std::make_shared<board::SeedMints>();
    const std::uint64_t number = noted ? 1 : 2;  // the first case's note stays on the board
    const std::uint64_t seed = minting_seed(hours(noted ? 5 : 4), "# Faster search\nIt takes ages.");
    issues = {request(number, hours(noted ? 5 : 4), minutes(10))};
    if (noted) post_mint_note(number);
    guild->clear_calls();

    if (!noted) {
      // Until the notes can be read, the Seed is not settled, and each cycle says so.
      guild->fail("list_bot_posts_after", Error("Discord API error 500: down"), project.updates, 1);
      const Result<Lines> unread = recover();
      ASSERT_TRUE(unread) << unread.error().full();
      EXPECT_EQ(*unread, Lines{"⚙widgets: seed " + std::to_string(seed) +
                               " NOT settled: reading the Updates thread for mint notes failed: Discord API error "
                               "500: down"});
      EXPECT_TRUE(writes().empty());
    }
    const Result<Lines> lines = recover();
    ASSERT_TRUE(lines) << lines.error().full();
    if (!noted) {
      EXPECT_EQ(*lines, Lines{"⚙widgets: seed " + std::to_string(seed) + " is minted as #2 — deleted"});
      EXPECT_EQ(guild->message(project.channel_id, seed), std::nullopt);
      continue;
    }
    EXPECT_EQ(*lines, Lines{not_settled(seed)});
    EXPECT_TRUE(guild->message(project.channel_id, seed));
    EXPECT_TRUE(writes().empty());
    // From the first id of the earliest second in which a note of a Request
    // made from the Seed can have been posted, by clocks that may disagree.
    const std::uint64_t from = discord::first_snowflake_at(unix_ms(second_of(hours(5)) - 2 * kClockTolerance));
    EXPECT_EQ(
        guild->calls_of("list_bot_posts_after"),
        (std::vector<RecoveryCall>{
            {"list_bot_posts_after", {std::to_string(project.updates), std::to_string(from - 1)}, std::nullopt}}));

    // The next cycle tells nothing more, and reads the notes no more.
    guild->clear_calls();
    const Result<Lines> next = recover();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_TRUE(next->empty());
    EXPECT_TRUE(guild->calls_of("list_bot_posts_after").empty());
    ASSERT_TRUE(guild->delete_message(project.channel_id, seed));
  }
}

// B's mint records its Request #5 while a pass runs, after A's lookup:
// whether before B's lookup (so #5 counts as B's there) or after every
// lookup (B's text was edited since its mint made #5, so that the pass found
// #5 for A alone), A, whose text #5 matches too, is not settled to it.
TEST_F(MintSettlingTest, ARequestRecordedDuringThePassIsNotTakenForAnotherSeeds) {
  struct Case {
    const char* name;
    const char* b_text;  // B's text as the pass lists it
    const char* during;  // the board call during which B's mint records #5
  };
  const Case cases[] = {
      // A's lookup reads the mint notes (this process began no mint of A).
      {"between the lookups", "# Faster search\nIt takes ages.", "list_bot_posts_after"},
      // The deletion of a ✅ Seed comes after every lookup, before A is held.
      {"after the lookups", "# Faster search\nIt takes ages. Edited.", "delete_message"},
  };
  int age = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mints = std::make_shared<board::SeedMints>();
    const std::uint64_t a = minting_seed(hours(age), "# Faster search\nIt takes ages.");
    const std::uint64_t b = minting_seed(hours(age - 1), c.b_text);
    mint_began(b, posted_at(hours(age - 1)), "bugfix", true);  // B's mint holds B throughout
    guild->set_next_id(fakes::snowflake_at(posted_at(hours(age - 2))));
    const std::uint64_t recorded = guild->post(project.channel_id, pat, "# Old seed");
    guild->react(project.channel_id, recorded, MemoryBoard::kBotUserId, "✅");
    guild->set_next_id(fakes::snowflake_at(kRecoveryBack));
    issues = {request(5, hours(age - 1), minutes(10))};
    age -= 3;
    guild->clear_calls();
    guild->on_call(c.during, [&] { mints->mark_minted(b, {"acme/widgets", 5}); });
    const Result<Lines> lines = recover();
    guild->on_call(c.during, nullptr);
    mints->release(b);
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_EQ(*lines,
              (Lines{minted_line(recorded, " — deleted"), could_also_be(a, 5, "seed " + std::to_string(b) + "'s")}));
    EXPECT_TRUE(guild->message(project.channel_id, a));
    EXPECT_TRUE(guild->message(project.channel_id, b)) << "B is its mint's to finish";
    for (const std::uint64_t seed : {a, b}) ASSERT_TRUE(guild->delete_message(project.channel_id, seed));
  }
}

// A and B have the same text. B's mint began first and made #5, recorded,
// but its ✅ and deletion failed; A's mint began later, made #6 and lost the
// answer. B's known Request is its own: A is settled to #6, B finished as #5,
// each announced once.
TEST_F(MintSettlingTest, EachSeedIsSettledToItsOwnRequestWhenThisProcessKnowsOne) {
  const std::uint64_t a = minting_seed(hours(2), "# Faster search\nIt takes ages.");
  const std::uint64_t b = minting_seed(hours(1), "# Faster search\nIt takes ages.");
  const SystemTime b_began = posted_at(hours(1)) + std::chrono::seconds(1);
  mint_began(b, b_began);
  mints->mark_minted(b, {"acme/widgets", 5});
  mint_began(a, b_began + std::chrono::seconds(2));
  issues = {request(6, hours(1), std::chrono::seconds(3)), request(5, hours(1), std::chrono::seconds(1))};
  read_mark = mints->mark();
  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Lines{minted_line(a, " as #6 — deleted"), minted_line(b, " as #5 — deleted")}));
  EXPECT_EQ(announcements(6), std::make_pair(1, 1));
  EXPECT_EQ(announcements(5), std::make_pair(1, 1));
}

// This machine's clock, or Discord's, runs 2 s ahead of GitHub's. Seed A's
// mint never reached GitHub; Seed C has the same text, and GitHub made #5
// from C. By the unadjusted clocks #5 looks older than C's mint (or C), so
// it would be A's only possible Request, and A would be taken for C's
// Request. Within the tolerance #5 could be either's: A is kept, untold
// while C's mint runs, and told once it has ended.
TEST_F(MintSettlingTest, ClocksThatDisagreeNeverGiveASeedAnothersRequest) {
  struct Case {
    const char* name;
    bool restarted;  // this process began neither mint: only the Seeds' own times count
  };
  const Case cases[] = {{"this machine's clock ahead, C's mint running", false},
                        {"Discord's clock ahead, after a restart", true}};
  int age = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mints = std::make_shared<board::SeedMints>();
    const std::uint64_t a = minting_seed(hours(age), "# Faster search\nIt takes ages.");
    const std::uint64_t seed_c = minting_seed(hours(age - 1), "# Faster search\nIt takes ages.");
    const SystemTime c_second = second_of(hours(age - 1));
    github::Issue made = request(5, hours(age - 1), std::chrono::seconds(30));
    if (c.restarted) {
      made.created_at = github_time(c_second - std::chrono::seconds(2));
    } else {
      mint_began(a, posted_at(hours(age)) + std::chrono::seconds(1));
      mint_began(seed_c, c_second + std::chrono::seconds(32), "bugfix", true);
    }
    age -= 2;
    issues = {made};
    if (!c.restarted) {
      read_mark = mints->mark();
      const Result<Lines> waiting = recover();
      ASSERT_TRUE(waiting) << waiting.error().full();
      EXPECT_TRUE(waiting->empty());
      mints->release(seed_c);  // without an answer
    }
    read_mark = mints->mark();
    const Result<Lines> lines = recover();
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_EQ(*lines, (Lines{could_also_be(a, 5, "seed " + std::to_string(seed_c) + "'s"),
                             could_also_be(seed_c, 5, "seed " + std::to_string(a) + "'s")}));
    EXPECT_TRUE(guild->message(project.channel_id, a));
    EXPECT_TRUE(writes().empty());
    for (const std::uint64_t seed : {a, seed_c}) ASSERT_TRUE(guild->delete_message(project.channel_id, seed));
    guild->clear_calls();
  }
}

// E1 was minted as #4 and its note posted; E2, of the same text, was posted
// after that note, with clocks that may disagree, and its own mint never
// reached GitHub; then a restart. #4 could be E2's Request by its time, and
// the note read covers every second in which #4's note can have been posted:
// E2 is kept, and #4 is announced no second time.
TEST_F(MintSettlingTest, TheNoteReadCoversEverySecondACandidateCanComeFrom) {
  struct Case {
    const char* name;
    std::chrono::milliseconds noted;  // when #4's note was posted, from E2's second
    std::chrono::milliseconds made;   // when GitHub made #4, from E2's second
    bool began = false;               // this (new) process began E2's mint, as E2 was posted
  };
  using ms = std::chrono::milliseconds;
  const Case cases[] = {
      {"the note earlier in E2's own second", ms(450), ms(0)},
      {"GitHub's clock ahead of Discord's", ms(-12000), ms(-5000)},
      // E1 minted as #4 2.5 s before E2's mint began here, a restart between.
      {"E2's mint begun by this process", ms(-1500), ms(-2000), true},
  };
  int age = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mints = std::make_shared<board::SeedMints>();
    const SystemTime e2_second = second_of(hours(age));
    guild->set_next_id(fakes::snowflake_at(e2_second + c.noted));
    post_mint_note(4);
    const std::uint64_t e2 = minting_seed(hours(age), "# Faster search\nIt takes ages.");
    github::Issue made = request(4, hours(age), std::chrono::seconds(0));
    made.created_at = github_time(std::chrono::floor<std::chrono::seconds>(e2_second + c.made));
    issues = {made};
    if (c.began) mint_began(e2, posted_at(hours(age)));
    read_mark = mints->mark();
    age -= 1;
    guild->clear_calls();

    const Result<Lines> lines = recover();
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_EQ(*lines, Lines{not_settled(e2)});
    EXPECT_TRUE(guild->message(project.channel_id, e2));
    EXPECT_EQ(announcements(4), std::make_pair(1, 0)) << "only E1's note";
    ASSERT_TRUE(guild->delete_message(project.channel_id, e2));
    for (const auto& note : guild->messages(project.updates))
      if (board::mint_update_note_number(note.content)) {
        ASSERT_TRUE(guild->delete_message(project.updates, note.id));
      }
  }

  // A kept read serves a newer Seed; an older one's window is read anew.
  mints = std::make_shared<board::SeedMints>();
  const std::uint64_t older = minting_seed(hours(5), "# Dark mode");
  const std::uint64_t newer = minting_seed(hours(4), "# Faster search\nIt takes ages.");
  github::Issue dark = request(7, hours(5), std::chrono::seconds(1));
  dark.title = "Dark mode";
  dark.body = "---\nRequester: discord:pat";
  issues = {request(6, hours(4), std::chrono::seconds(1))};  // the listing lags behind #7
  guild->clear_calls();
  ASSERT_TRUE(recover());
  ASSERT_EQ(guild->calls_of("list_bot_posts_after").size(), 1u);
  const std::uint64_t newer_from = std::stoull(guild->calls_of("list_bot_posts_after")[0].args[1]);
  EXPECT_LT(newer_from, newer);
  EXPECT_EQ(guild->message(project.channel_id, newer), std::nullopt) << "settled to #6";
  issues.push_back(dark);
  guild->clear_calls();
  ASSERT_TRUE(recover());
  ASSERT_EQ(guild->calls_of("list_bot_posts_after").size(), 1u);
  EXPECT_LT(std::stoull(guild->calls_of("list_bot_posts_after")[0].args[1]), older);
}

// The ✅ goes on, or the Seed goes, before a settled Seed is announced: a
// cycle whose ✅ and deletion both fail announces nothing, so a later one
// (here after a restart, which settles the Seed anew) announces it once.
TEST_F(MintSettlingTest, ASettledSeedIsAnnouncedOnlyOnceItIsRecorded) {
  const std::uint64_t seed = minting_seed(hours(3), "# Faster search\nIt takes ages.");
  issues = {request(5, hours(3), minutes(1))};
  const Error bad_gateway("Discord API error 502: Bad Gateway");
  guild->fail("add_reaction", bad_gateway, project.channel_id, 1);
  guild->fail("delete_message", bad_gateway, project.channel_id, 1);
  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Lines{minted_line(seed, " as #5; its ✅ failed: Discord API error 502: Bad Gateway"),
                           minted_line(seed, " as #5; its deletion failed: Discord API error 502: Bad Gateway")}));
  EXPECT_EQ(announcements(5), std::make_pair(0, 0));

  mints = std::make_shared<board::SeedMints>();
  const Result<Lines> restarted = recover();
  ASSERT_TRUE(restarted) << restarted.error().full();
  EXPECT_EQ(*restarted, Lines{minted_line(seed, " as #5 — deleted")});
  EXPECT_EQ(announcements(5), std::make_pair(1, 1));
}

// This process minted the Seed as #5 and its announcement is due, but the
// cycle's listing lacks #5: the Seed, left with its ⏳ or with a ✅ that got
// no answer, is finished only once #5 is read by its number, then announced
// once. GitHub answering that this Project has no #5 (a 404, a refusal, or
// an issue that moved to another repository) finishes it unannounced.
TEST_F(MintSettlingTest, ARecordedSeedWhoseRequestTheListingLacksIsReadByItsNumber) {
  using Read = std::optional<Error>;  // a cycle's read of #5: its failure, or none
  struct Case {
    const char* name;
    bool checked;  // the mint's ✅ got no answer, yet was put on
    std::vector<Read> reads;
    // What the last read answers instead of #5, when it is another issue:
    // #`number` with the page `url`.
    std::optional<std::pair<std::uint64_t, const char*>> moved;
    std::string gone;  // why the last cycle does not announce it; empty: it does
  };
  const Error down("GitHub API error 502: Bad Gateway");
  const Error not_found("GitHub API error 404: Not Found", Error::Kind::NotFound);
  const Error removed("GitHub API error 410: Gone", Error::Kind::Refused);
  const Case cases[] = {
      {"left with its ⏳", false, {std::nullopt}, std::nullopt, ""},
      {"left with its ✅", true, {std::nullopt}, std::nullopt, ""},
      {"⏳: a read without an answer waits for the next cycle", false, {down, std::nullopt}, std::nullopt, ""},
      {"✅: a read without an answer waits for the next cycle", true, {down, std::nullopt}, std::nullopt, ""},
      {"GitHub has no #5", true, {not_found}, std::nullopt, not_found.full()},
      {"GitHub says #5 is gone for good", false, {removed}, std::nullopt, removed.full()},
      {"#5 moved to another repository",
       false,
       {std::nullopt},
       std::pair<std::uint64_t, const char*>{47, "https://github.com/acme/elsewhere/issues/47"},
       "GitHub answered with another issue, https://github.com/acme/elsewhere/issues/47"},
      {"#5 moved, and is #5 there too",
       true,
       {std::nullopt},
       std::pair<std::uint64_t, const char*>{5, "https://github.com/acme/elsewhere/issues/5"},
       "GitHub answered with another issue, https://github.com/acme/elsewhere/issues/5"},
  };
  int age = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mints = std::make_shared<board::SeedMints>();
    const std::uint64_t seed = minting_seed(hours(age), "# Faster search\nIt takes ages.");
    if (c.checked) guild->react(project.channel_id, seed, MemoryBoard::kBotUserId, "✅");
    mint_began(seed, posted_at(hours(age)), "bugfix", true);
    mints->mark_minted(seed, {"acme/widgets", 5});
    mints->release(seed);
    const github::Issue on_github = request(5, hours(age), minutes(1));
    const std::pair<int, int> before = announcements(5);
    age -= 1;
    issues = {};
    for (const Read& failure : c.reads) {
      read_issue = [&](std::uint64_t number) -> Result<github::Issue> {
        EXPECT_EQ(number, 5u);
        if (failure) return fail(*failure);
        github::Issue answer = on_github;
        if (c.moved) std::tie(answer.number, answer.html_url) = *c.moved;
        return answer;
      };
      const bool last = &failure == &c.reads.back();
      read_mark = mints->mark();
      const Result<Lines> lines = recover();
      ASSERT_TRUE(lines) << lines.error().full();
      if (!last) {
        EXPECT_EQ(*lines, Lines{minted_line(
                              seed, " as #5; reading #5 failed: " + failure->full() + "; the next cycle tries again")});
        EXPECT_EQ(guild->message(project.channel_id, seed)->reactions.size(), c.checked ? 2u : 1u) << "as it was";
      } else if (!c.gone.empty()) {
        ASSERT_FALSE(lines->empty());
        EXPECT_EQ(lines->front(), minted_line(seed, " as #5; reading #5 failed: " + c.gone + "; it is not announced"));
      }
    }
    EXPECT_EQ(guild->message(project.channel_id, seed), std::nullopt);
    const Result<Lines> again = recover();
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_TRUE(again->empty());
    const std::pair<int, int> after = announcements(5);
    const std::pair<int, int> announced = c.gone.empty() ? std::make_pair(1, 1) : std::make_pair(0, 0);
    EXPECT_EQ(std::make_pair(after.first - before.first, after.second - before.second), announced);
  }
  read_issue = nullptr;
}

// A's mint never reached GitHub. B, of the same text by the same person, is
// being minted: GitHub made #1 from it and the answer is on its way when B's
// author deletes B, or edits it, and a cycle runs. #1 matches A alone by
// what the Seeds say now, yet B's mint may have made it: A waits, untold,
// until that mint has ended; once it has recorded #1 as B's, A is kept and
// told that no Request of its own was found, and nothing is announced.
TEST_F(MintSettlingTest, ARunningMintCountsAmongARequestsPossibleSeeds) {
  struct Case {
    const char* name;
    const char* b_text;  // B's text as the pass lists it; none: B is deleted
  };
  const Case cases[] = {{"B deleted", nullptr}, {"B edited", "# Faster search\nIt takes ages. Edited."}};
  int age = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mints = std::make_shared<board::SeedMints>();
    const std::uint64_t a = minting_seed(hours(age), "# Faster search\nIt takes ages.");
    mint_began(a, posted_at(hours(age)));
    const std::uint64_t b = minting_seed(hours(age - 1), c.b_text ? c.b_text : "# Faster search\nIt takes ages.");
    mint_began(b, posted_at(hours(age - 1)), "bugfix", true);
    if (!c.b_text) {
      ASSERT_TRUE(guild->delete_message(project.channel_id, b));
    }
    issues = {request(1, hours(age - 1), std::chrono::seconds(2))};
    age -= 2;
    guild->clear_calls();

    read_mark = mints->mark();
    const Result<Lines> waiting = recover();
    ASSERT_TRUE(waiting) << waiting.error().full();
    EXPECT_TRUE(waiting->empty());
    EXPECT_TRUE(writes().empty());

    // B's answer arrives: its mint records #1 (and finishes B itself).
    mints->mark_minted(b, {"acme/widgets", 1});
    mints->release(b);
    (void)guild->delete_message(project.channel_id, b);
    read_mark = mints->mark();
    const Result<Lines> lines = recover();
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_EQ(*lines, Lines{not_settled(a)});
    EXPECT_TRUE(guild->message(project.channel_id, a));
    EXPECT_EQ(announcements(1), std::make_pair(0, 0));
    ASSERT_TRUE(guild->delete_message(project.channel_id, a));
  }
}

// The Seed's author deletes it after the cycle listed it and before it is
// settled: its ✅ and its deletion find it gone, which records it all the
// same, so it is announced once.
TEST_F(MintSettlingTest, ASeedDeletedAsItIsSettledIsStillAnnounced) {
  const std::uint64_t seed = minting_seed(hours(3), "# Faster search\nIt takes ages.");
  issues = {request(5, hours(3), minutes(1))};
  guild->on_call("list_bot_posts", [&] { (void)guild->delete_message(project.channel_id, seed); });
  const Result<Lines> lines = recover();
  guild->on_call("list_bot_posts", nullptr);
  ASSERT_TRUE(lines) << lines.error().full();
  ASSERT_FALSE(lines->empty());
  EXPECT_EQ(lines->back(), minted_line(seed, " as #5 — deleted"));
  EXPECT_EQ(announcements(5), std::make_pair(1, 1));
}

// A failed read of the mint notes is told for each ⏳ Seed that needs it,
// but made once per pass.
TEST_F(MintSettlingTest, AFailedNoteReadIsTriedOncePerPass) {
  const std::uint64_t first = minting_seed(hours(3), "# Faster search\nIt takes ages.");
  const std::uint64_t second = minting_seed(hours(2), "# Dark mode");
  github::Issue dark = request(6, hours(2), minutes(1));
  dark.title = "Dark mode";
  dark.body = "---\nRequester: discord:pat";
  issues = {dark, request(5, hours(3), minutes(1))};
  guild->fail("list_bot_posts_after", Error("Discord API error 500: down"), project.updates, 1);
  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  const std::string unread =
      " NOT settled: reading the Updates thread for mint notes failed: Discord API error 500: down";
  EXPECT_EQ(*lines, (Lines{"⚙widgets: seed " + std::to_string(first) + unread,
                           "⚙widgets: seed " + std::to_string(second) + unread}));
  EXPECT_EQ(guild->calls_of("list_bot_posts_after").size(), 1u);

  const Result<Lines> next = recover();
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_EQ(*next, (Lines{minted_line(first, " as #5 — deleted"), minted_line(second, " as #6 — deleted")}));
}

// Once per Seed and process: a restart reports it again. A Seed whose mint
// this process saw refused by GitHub is told apart: no Request exists.
TEST_F(MintSettlingTest, ASeedWithoutItsRequestIsReportedOncePerProcess) {
  const std::uint64_t first = minting_seed(hours(3), "# Faster search");
  const std::uint64_t refused = minting_seed(hours(2), "# Dark mode");
  mints->mark_refused(refused);
  const std::string refused_line =
      "⚙widgets: seed " + std::to_string(refused) +
      " NOT settled: GitHub refused its mint and the bot's ⏳ could not be taken back; remove the bot's ⏳ from the "
      "Seed to let it be minted again";

  const Result<Lines> lines = recover();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, (Lines{not_settled(first), refused_line}));
  EXPECT_EQ(refused_line.find("may exist"), std::string::npos);
  const Result<Lines> next = recover();
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_TRUE(next->empty());

  mints = std::make_shared<board::SeedMints>();
  const Result<Lines> restarted = recover();
  ASSERT_TRUE(restarted) << restarted.error().full();
  EXPECT_EQ(*restarted, (Lines{not_settled(first), not_settled(refused)}));
  EXPECT_TRUE(guild->message(project.channel_id, first));
  EXPECT_TRUE(guild->message(project.channel_id, refused));
}

// A Seed this process is minting now is not the cycle's to settle, nor one
// whose mint ended after the cycle read the issues: they need not hold its
// Request yet.
TEST_F(MintSettlingTest, ASeedBeingMintedIsLeftToItsMint) {
  const std::uint64_t seed = minting_seed(hours(3), "# Faster search\nIt takes ages.");
  ASSERT_EQ(mints->claim(seed), board::SeedMints::Claim::Claimed);
  mints->begin(seed, "bugfix", unix_ms(posted_at(hours(3))));
  guild->clear_calls();
  const github::Issue made = request(5, hours(3), hours(1));
  for (const auto& found : {std::vector<github::Issue>{}, std::vector<github::Issue>{made}}) {
    issues = found;
    const Result<Lines> lines = recover();
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_TRUE(lines->empty());
    EXPECT_TRUE(writes().empty());
  }

  // Its mint ended after the cycle's GitHub read.
  issues = {};
  read_mark = mints->mark();
  mints->release(seed);
  const Result<Lines> stale = recover();
  ASSERT_TRUE(stale) << stale.error().full();
  EXPECT_TRUE(stale->empty());
  EXPECT_TRUE(writes().empty());

  // The next cycle reads the Request its mint made.
  read_mark = mints->mark();
  issues = {made};
  const Result<Lines> settled = recover();
  ASSERT_TRUE(settled) << settled.error().full();
  EXPECT_EQ(*settled, Lines{"⚙widgets: seed " + std::to_string(seed) + " is minted as #5 — deleted"});
}

TEST_F(SeedRecoveryTest, ARefusedCallEndsThePhaseAndTheNextCycleFinishesTheRest) {
  say_aged(hours(3), "# one");
  const std::uint64_t second = say_aged(hours(2), "# two");
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack));

  // The second Seed's mirror entry is refused: the first is fully recovered,
  // yet the phase reports only the error.
  guild->fail("send_text", Error("Discord API error 403: Missing Access (code 50001)"), project.seeds, 1, 1);
  const Result<Lines> failed = recover();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "Discord API error 403: Missing Access (code 50001)");
  EXPECT_EQ(texts(project.seeds).size(), 1u);
  EXPECT_EQ(texts(project.updates).size(), 1u);
  EXPECT_EQ(guild->calls_of("add_reaction").size(), 10u);

  guild->clear_calls();
  const Result<Lines> next = recover();
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_EQ(*next, Lines{recovered_line(second)});
  EXPECT_EQ(texts(project.seeds).size(), 2u);
  EXPECT_EQ(texts(project.updates).size(), 2u);
}

TEST_F(SeedRecoveryTest, FailuresBeforeAnyWriteChangeNothing) {
  struct Case {
    const char* name;
    const char* op;
    std::uint64_t channel;
  };
  say_aged(hours(2), "# one");
  const Case cases[] = {
      {"the Project channel cannot be listed", "list_human_messages", project.channel_id},
      {"the Seeds thread cannot be listed", "list_bot_posts", project.seeds},
      {"the first reaction is refused", "add_reaction", project.channel_id},
  };
  for (const auto& c : cases) {
    guild->clear_calls();
    guild->fail(c.op, Error("Discord API error 500: down"), c.channel, 1);
    const Result<Lines> lines = recover();
    ASSERT_FALSE(lines) << c.name;
    EXPECT_EQ(lines.error().full(), "Discord API error 500: down") << c.name;
    EXPECT_TRUE(guild->calls_of("send_text").empty()) << c.name;
    EXPECT_TRUE(texts(project.seeds).empty()) << c.name;
  }
}

// Two cycles of one Project that both read GitHub before either touches the
// board: the Project's lock makes the second see the first's mirror entries.
TEST(SeedRecoveryCycleTest, TwoOverlappingCyclesGiveEverySeedOneMirrorEntry) {
  test_support::ScratchDir dir;
  fakes::FakeGitHub fake;
  fake.add_repo("acme", "widgets");
  const auto guild = std::make_shared<MemoryBoard>();
  const board::ProjectBoard project = test::add_project(*guild, "acme/widgets");
  std::vector<std::uint64_t> seeds;
  for (const int age : {3, 2, 1}) {
    guild->set_next_id(fakes::snowflake_at(kRecoveryBack - hours(age)));
    seeds.push_back(guild->post(project.channel_id, kRecoveryPerson, "# seed " + std::to_string(age)));
  }
  guild->set_next_id(fakes::snowflake_at(kRecoveryBack));

  const auto logged = std::make_shared<fakes::MemoryLog>();
  CycleInputs inputs = test::memory_cycle_inputs(
      dir.path(), logged, guild, fake, std::make_shared<fakes::ManualClock>(kRecoveryBack), 500, kRecoveryGuild);
  inputs.phases = test::only_default_phases(&Phases::recover_offline_seeds);

  std::optional<board::ProjectLockGuard> held(inputs.state->project_locks.lock(project.project.text()));
  std::thread a([&] { reconcile_cycle(inputs, project); });
  std::thread b([&] { reconcile_cycle(inputs, project); });
  EXPECT_TRUE(inputs.state->project_locks.wait_for_waiters(project.project.text(), 2, std::chrono::seconds(30)));
  held.reset();
  a.join();
  b.join();

  EXPECT_EQ(guild->calls_of("send_text").size(), 6u) << "one entry and one note per Seed";
  std::vector<std::uint64_t> mirrored;
  for (const auto& m : guild->messages(project.seeds))
    for (const std::uint64_t seed : seeds)
      if (m.type == 0 && board::mirror_entry_links_seed(m.content, kRecoveryGuild, project.channel_id, seed))
        mirrored.push_back(seed);
  EXPECT_EQ(mirrored, seeds);

  const RecoveryStrings log = logged->lines();
  RecoveryStrings expected{"⚙widgets: GitHub truth — 0 issues, 0 releases",
                           "⚙widgets: GitHub truth — 0 issues, 0 releases"};
  for (const std::uint64_t seed : seeds)
    expected.push_back("recovery ⚙widgets: ⚙widgets: seed " + std::to_string(seed) +
                       " recovered (posted while offline)");
  EXPECT_EQ(log, expected);
}

// A real cycle that runs Seed recovery alone, against the fake GitHub: pat's
// Seed "# Faster search", posted before GitHub's first time, carries the
// bot's ⏳, and acme/widgets#1 is what a mint of it makes.
struct MintCycle {
  MintCycle() {
    inputs.phases = test::only_default_phases(&Phases::recover_offline_seeds);
    fake.add_repo("acme", "widgets");
    const std::uint64_t pat = guild->add_user("pat");
    const SystemTime posted = SystemTime{} + std::chrono::seconds(1767222000);  // 2025-12-31T23:00:00Z
    guild->set_next_id(fakes::snowflake_at(posted));
    seed = guild->post(project.channel_id, pat, "# Faster search");
    guild->react(project.channel_id, seed, MemoryBoard::kBotUserId, "⏳");
    fake.add_issue("acme", "widgets",
                   {{"title", "Faster search"},
                    {"body", "---\nRequester: discord:pat"},
                    {"labels", {"type: CHANGE", "state: BACKLOG"}}});
  }
  // The log's lines of Seed recovery.
  RecoveryStrings told() const {
    RecoveryStrings out;
    for (const std::string& line : logged->lines())
      if (line.starts_with("recovery ")) out.push_back(line);
    return out;
  }
  std::string minted_line(const std::string& what) const {
    return "recovery ⚙widgets: ⚙widgets: seed " + std::to_string(seed) + " is minted as #1" + what;
  }

  test_support::ScratchDir dir;
  fakes::FakeGitHub fake;  // its times begin at 2026-01-01T00:00:00Z
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  board::ProjectBoard project = test::add_project(*guild, "acme/widgets");
  std::shared_ptr<fakes::MemoryLog> logged = std::make_shared<fakes::MemoryLog>();
  CycleInputs inputs = test::memory_cycle_inputs(
      dir.path(), logged, guild, fake, std::make_shared<fakes::ManualClock>(kRecoveryBack), 500, kRecoveryGuild);
  std::uint64_t seed = 0;
};

// A cycle settles a Seed left being minted from the issues it read, unless
// this process is minting it at the time.
TEST(SeedRecoveryCycleTest, ACycleFinishesAMintWhoseAnswerWasLost) {
  MintCycle c;
  {
    const board::SeedMintClaim minting(c.inputs.state->seed_mints, c.seed);
    reconcile_cycle(c.inputs, c.project);
  }
  EXPECT_TRUE(c.guild->message(c.project.channel_id, c.seed)) << c.logged->text();
  reconcile_cycle(c.inputs, c.project);
  EXPECT_EQ(c.guild->message(c.project.channel_id, c.seed), std::nullopt);
  EXPECT_EQ(c.logged->lines().back(), c.minted_line(" — deleted"));
  EXPECT_EQ(c.inputs.state->seed_mints.claim(c.seed), board::SeedMints::Claim::Minted);
}

// This process minted the Seed as #1, but its ✅ and its deletion failed, so
// its announcement is due; the cycle's listing lacks #1. A real cycle reads
// #1 by its number from GitHub: while the listing lags behind, it announces
// it; once #1 has moved to another repository (GitHub answers 301 and the
// client follows it there, where it is #1 as well), the Seed goes
// unannounced.
TEST(SeedRecoveryCycleTest, ACycleReadsADueRequestThatItsListingLacks) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "#1 moved to acme/other" : "the listing lags behind");
    MintCycle c;
    if (moved) {
      c.fake.add_repo("acme", "other");
      c.fake.transfer_issue("acme", "widgets", 1, "acme", "other");
    } else {
      c.fake.script({.method = "GET", .path = "/repos/acme/widgets/issues", .status = 200, .body = "[]"});
    }
    board::SeedMints& mints = c.inputs.state->seed_mints;
    ASSERT_EQ(mints.claim(c.seed), board::SeedMints::Claim::Claimed);
    mints.begin(c.seed, "change", unix_ms(kRecoveryBack));
    mints.mark_minted(c.seed, {"acme/widgets", 1});
    mints.release(c.seed);

    reconcile_cycle(c.inputs, c.project);
    EXPECT_EQ(c.guild->message(c.project.channel_id, c.seed), std::nullopt) << c.logged->text();
    if (moved) {
      EXPECT_EQ(c.told(), (RecoveryStrings{c.minted_line("; reading #1 failed: GitHub answered with another issue, "
                                                         "https://github.com/acme/other/issues/1; it is not announced"),
                                           c.minted_line(" — deleted")}));
    } else {
      EXPECT_EQ(c.told(), RecoveryStrings{c.minted_line(" — deleted")});
    }
    EXPECT_EQ(board::test::mint_announcements(*c.guild, c.project, 1),
              moved ? std::make_pair(0, 0) : std::make_pair(1, 1));
  }
}

}  // namespace
}  // namespace tess::reconcile
