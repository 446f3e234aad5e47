// Whole reconcile cycles through the real DiscordBoard and REST client against
// the fake Discord server, with Discord's rate limits on the reaction routes,
// and the loopback fake GitHub; the server's windows and the client's waits
// run on one manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/discord_board.hpp"
#include "board/project_lock.hpp"
#include "board/provision.hpp"
#include "discord/client.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_log.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"
#include "reconcile/drift.hpp"
#include "support/test_support.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::FakeDiscord;
using fakes::Json;
using ::testing::HasSubstr;

const std::string kLimitedBackpack = "\xF0\x9F\x8E\x92";  // 🎒
const std::string kReactionRoutes = "/channels/{channel_id}/messages/{message_id}/reactions*";
constexpr int kLimitedCards = 20;

class DiscordBoardCycleTest : public ::testing::Test {
 protected:
  // Initialisation follows declaration order, and `clock_` is declared before `discord_`, so
  // `discord_options(*clock_)` reads a clock that already exists; swapping those two members would
  // hand the fake server a null clock.
  DiscordBoardCycleTest()
      : clock_(std::make_shared<fakes::ManualClock>(SystemTime{} + std::chrono::hours(24 * 365 * 56))),
        discord_(discord_options(*clock_)) {
    // The repository must exist before `SetUp` provisions the board for acme/widgets.
    github_.add_repo("acme", "widgets");
  }

  // Points the fake server at the shared manual clock, so its rate-limit windows and message ages
  // move only when the test advances that clock. The token matches the one the REST client is
  // built with in `SetUp`.
  static FakeDiscord::Options discord_options(fakes::ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.token = "tok";
    return o;
  }

  // Provisions the board of acme/widgets through the real board operations
  // and makes `tessarists` hold its role.
  void SetUp() override {
    // The client runs on the same manual clock, so its waits on rate limits are measured in the
    // same time as the server's windows.
    discord::ClientOptions o;
    o.clock = clock_.get();
    o.agent_factory = http::curl_agent_factory();
    // A real REST client over curl, aimed at the fake server's base URL rather than Discord
    // itself.
    auto rest = discord::new_discord_client(discord_.base_url(), "tok", o);
    ASSERT_TRUE(rest) << rest.error().full();
    auto ops = std::make_shared<board::DiscordBoard>(log_, *rest, discord_.guild_id(), discord_.bot_id(),
                                                     github::test::fake_github_clients(github_));
    // A lock local to this call, handed to `provision_board`; no other code in the fixture ever
    // takes it.
    std::mutex alone;
    auto provisioned = board::provision_board(
        *ops, config::test::daemon_config(discord_.guild_id(), {"acme/widgets"}, 10), kOwner, alone);
    ASSERT_TRUE(provisioned) << provisioned.error().full();
    // The config names a single repository, so provisioning must yield exactly one project board.
    ASSERT_EQ(provisioned->board.projects.size(), 1u);
    project_ = provisioned->board.projects.front();

    // The role is named from the project's `legacy_name`, and only ada and bob receive it. Eve,
    // added in a later test, has no role and so is not a Tessarist.
    const std::uint64_t role = discord_.add_role("tessarist:" + project_.legacy_name);
    // Order matters: `tessarists_[0]` is ada and `tessarists_[1]` is bob, and the tests pick
    // holders by index.
    for (const char* name : {"ada", "bob"}) {
      tessarists_.push_back(discord_.add_user(name));
      discord_.add_member(tessarists_.back(), std::nullopt, {role});
    }

    // Built last, once the board exists. Each test gets a fresh `CycleState`, which holds the
    // per-project locks that the overlap test takes by hand.
    inputs_.emplace(CycleInputs{
        .config_dir = dir_.path(),
        .log = log_,
        .bot_user_id = discord_.bot_id(),
        .owner_user_id = kOwner,
        .guild_id = discord_.guild_id(),
        .board = ops,
        .github = github::test::fake_github_clients(github_),
        .clock = clock_,
        .state = std::make_shared<CycleState>(),
    });
  }

  // Runs one cycle; the log lines it adds.
  std::vector<std::string> cycle() {
    // The memory log keeps every line since the fixture began, so the count taken here lets the
    // method return only the lines this cycle added.
    const std::size_t before = log_lines().size();
    // Clearing the fake's request log makes `requests()`, `deletions()` and the rate-limit counts
    // checked after a cycle cover that cycle alone.
    discord_.clear_log();
    reconcile_cycle(*inputs_, project_);
    const auto all = log_lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  std::vector<std::string> log_lines() const { return log_->lines(); }

  // The cards of a thread (bot messages with an embed), oldest first.
  std::vector<Json> cards_in(std::uint64_t thread) const {
    std::vector<Json> out;
    // The reverse walk turns the fake's history into oldest-first order. Plain-text posts have no
    // embed and are skipped, so only cards are returned.
    const auto history = discord_.history(thread);
    for (auto it = history.rbegin(); it != history.rend(); ++it)
      if ((*it).contains("embeds") && !(*it)["embeds"].empty()) out.push_back(*it);
    return out;
  }
  // Message ids arrive as decimal strings in the JSON and are parsed to integers here.
  static std::uint64_t id_of(const Json& message) { return std::stoull(message["id"].get<std::string>()); }

  void expect_no_request_limited_twice(const char* when) const {
    // Fails if any single request drew more than one 429. A second refusal of the same request
    // would mean the client retried before the window had reopened.
    for (const auto& [request, count] : discord_.rate_limited_counts()) EXPECT_LE(count, 1) << when << ": " << request;
  }

  // A post of the bot in `channel`, sent `age` before now.
  std::uint64_t bot_post_aged(std::uint64_t channel, std::chrono::milliseconds age, const std::string& text) {
    fakes::MessageSeed seed;
    seed.content = text;
    // A negative `age` gives a timestamp in the future; the upkeep test uses this for a post that
    // must never be swept.
    seed.at = clock_->now() - age;
    return discord_.add_message(channel, seed);
  }
  // How often each message was deleted.
  std::map<std::string, int> deletions() const {
    std::map<std::string, int> out;
    for (const auto& r : discord_.requests())
      if (r.method == "DELETE" && r.path.find("/reactions") == std::string::npos) ++out[r.path];
    return out;
  }
  std::string message_path(std::uint64_t channel, std::uint64_t message) const {
    return "/channels/" + std::to_string(channel) + "/messages/" + std::to_string(message);
  }
  // Two releases on GitHub, the first fixing #1; their tags.
  std::vector<std::string> add_releases() {
    std::vector<std::string> tags;
    // The first commit's message closes #1, so the first release ships one issue and the second
    // ships none. The tag returned by `add_commit` becomes the release's `tag_name`.
    for (const char* message : {"Parser\n\nFixes #1", "Docs"}) {
      tags.push_back(github_.add_commit("acme", "widgets", message));
      github_.add_release("acme", "widgets", {{"tag_name", tags.back()}});
    }
    return tags;
  }
  std::vector<std::string> release_footers() const {
    std::vector<std::string> out;
    // Footers come back in card order, oldest first. A card with no footer text contributes an
    // empty string.
    for (const auto& card : cards_in(project_.releases)) out.push_back(card["embeds"][0]["footer"].value("text", ""));
    return out;
  }

  // An arbitrary user id, used as the board owner in both provisioning and the cycle inputs.
  static constexpr std::uint64_t kOwner = 4242;
  test_support::ScratchDir dir_;
  const std::shared_ptr<fakes::MemoryLog> log_ = std::make_shared<fakes::MemoryLog>();
  std::shared_ptr<fakes::ManualClock> clock_;
  FakeDiscord discord_;
  fakes::FakeGitHub github_;
  board::ProjectBoard project_;
  // Stays empty until `SetUp` has provisioned the board, because `CycleInputs` needs the board
  // operations that provisioning uses.
  std::optional<CycleInputs> inputs_;  // made once the board is provisioned
  std::vector<std::uint64_t> tessarists_;
};

TEST_F(DiscordBoardCycleTest, UnderReactionRateLimitsNoRequestIsRefusedTwiceAndEveryCycleCompletes) {
  for (int i = 1; i <= kLimitedCards; ++i)
    github_.add_issue("acme", "widgets",
                      {{"title", "Request " + std::to_string(i)}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
  // A window on every reaction route at once. With twenty cards to seed, the cycle must wait for
  // the window to reopen partway through.
  discord_.add_rate_limit({"", kReactionRoutes, 5, std::chrono::seconds(1)});
  const std::uint64_t backlog = test::thread_of(project_, "Backlog");
  const std::uint64_t eval = test::thread_of(project_, "Eval");

  // First cycle: twenty cards, each with the bot's 🎒; one seed is refused once.
  discord_.script_429({"PUT", kReactionRoutes, 0.5});
  const auto first = cycle();
  // Only one refusal across twenty seeds, so the client paced every other PUT to fit inside the
  // window.
  EXPECT_EQ(discord_.rate_limited_total(), 1);
  expect_no_request_limited_twice("first");
  for (const auto& line : first) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
  const auto posted = cards_in(backlog);
  ASSERT_EQ(posted.size(), static_cast<std::size_t>(kLimitedCards));
  for (const auto& card : posted)
    EXPECT_EQ(discord_.reaction_users(id_of(card), kLimitedBackpack), std::vector<std::uint64_t>{discord_.bot_id()});

  // Tessarists bag half the cards; the cycle folds them in as holders.
  for (int i = 0; i < kLimitedCards; i += 2)
    discord_.add_reaction(backlog, id_of(posted[static_cast<std::size_t>(i)]), kLimitedBackpack,
                          tessarists_[static_cast<std::size_t>(i / 2 % 2)]);
  // A refusal on a reaction read, since the second cycle must read the users on each card's 🎒.
  discord_.script_429({"GET", kReactionRoutes, 0.25, false, "shared"});
  const auto second = cycle();
  expect_no_request_limited_twice("second");
  for (const auto& line : second) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));

  // Every card moves to Eval, carrying its holders, under the same limits.
  auto client = github::test::fake_github_clients(github_)();
  ASSERT_TRUE(client);
  for (std::uint64_t n = 1; n <= kLimitedCards; ++n)
    ASSERT_TRUE(client->update_issue("acme", "widgets", n, Json{{"labels", {"type: FEATURE", "state: EVAL"}}}));
  discord_.script_429({"PUT", kReactionRoutes, 1.0});
  const auto third = cycle();
  expect_no_request_limited_twice("third");
  for (const auto& line : third) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
  // Each of the twenty cards must log exactly one relocation line.
  EXPECT_EQ(
      std::count_if(third.begin(), third.end(),
                    [](const std::string& l) { return l.find(" relocated Backlog → Eval") != std::string::npos; }),
      kLimitedCards);
  EXPECT_TRUE(cards_in(backlog).empty());
  const auto moved = cards_in(eval);
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(kLimitedCards));
  // The bot's seed must come back on every moved card. The check assumes the Eval cards keep the
  // Backlog order, so index `i` here matches index `i` when the cards were bagged.
  for (std::size_t i = 0; i < moved.size(); ++i) {
    EXPECT_THAT(discord_.reaction_users(id_of(moved[i]), kLimitedBackpack), ::testing::Contains(discord_.bot_id()))
        << i;
    if (i % 2 == 0) {
      // Holders travel in the card's content as mentions, using the same `i / 2 % 2` choice of
      // user as when the cards were bagged.
      EXPECT_THAT(moved[i].dump(), HasSubstr("<@" + std::to_string(tessarists_[i / 2 % 2]) + ">")) << i;
    }
  }

  // A quiet cycle after all that writes nothing.
  const auto quiet = cycle();
  for (const auto& line : quiet) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
  // Only GET requests after the clear means the cycle read Discord but changed nothing.
  for (const auto& r : discord_.requests()) EXPECT_EQ(r.method, "GET") << r.path;
  expect_no_request_limited_twice("quiet");
}

TEST_F(DiscordBoardCycleTest, UpkeepSweepsAtTheExactAgesConvertsAPlainReleasePostAndThenCostsNothing) {
  github_.add_issue("acme", "widgets", {{"title", "Parser"}, {"labels", {"type: FEATURE", "state: WIP"}}});
  const auto tags = add_releases();
  using std::chrono::hours;
  using std::chrono::milliseconds;
  const std::uint64_t channel = project_.channel_id;
  // Posted exactly 12 hours ago, this receipt is swept, while the next one, 1 ms younger, is kept.
  // The age limit is inclusive at 12 hours for receipts and at 8 hours for bag-drop notices.
  const std::uint64_t receipt =
      bot_post_aged(channel, hours(12), "🔧 promoted: [#7](https://discord.com/channels/1/2/3) | Seven");
  const std::uint64_t young_receipt = bot_post_aged(channel, hours(12) - milliseconds(1),
                                                    "🔧 promoted: [#8](https://discord.com/channels/1/2/4) | Eight");
  const std::uint64_t notice =
      bot_post_aged(channel, hours(8), "🎒 dropped from your bag — [#4](https://x) | Four left: <@7>");
  const std::uint64_t young_notice =
      bot_post_aged(channel, hours(8) - milliseconds(1), "🎒 dropped from your bag — [#5](https://x) | Five left: <@7>");
  const std::uint64_t future =
      bot_post_aged(channel, -hours(1), "🔧 promoted: [#9](https://discord.com/channels/1/2/5) | Nine");
  // A plain-text post in the releases thread that names the first tag; the cycle must turn it into
  // that release's card.
  const std::uint64_t plain = bot_post_aged(project_.releases, hours(1), "release: " + tags[0]);

  const auto first = cycle();
  // The exact order of log lines is fixed: truth, issues, sweep, releases, contents. The second
  // release announces "0 shipped" because its commit closes no issue.
  EXPECT_EQ(first, (std::vector<std::string>{
                       "⚙widgets: GitHub truth — 1 issues, 2 releases",
                       "reconcile ⚙widgets: #1 posted in WIP",
                       "sweep ⚙widgets: ⚙widgets: mint receipt " + std::to_string(receipt) + " expired",
                       "sweep ⚙widgets: ⚙widgets: bag-drop notice " + std::to_string(notice) + " expired",
                       "releases ⚙widgets: release " + tags[0] + " converted to a card",
                       "releases ⚙widgets: release " + tags[1] + " announced (0 shipped)",
                       "contents ⚙widgets: ⚙widgets contents refreshed",
                   }));
  EXPECT_EQ(deletions(),
            (std::map<std::string, int>{{message_path(channel, receipt), 1}, {message_path(channel, notice), 1}}));
  for (const std::uint64_t kept : {young_receipt, young_notice, future})
    EXPECT_TRUE(discord_.message(channel, kept)) << kept;
  // The plain post became the first release's card in place.
  const auto converted = discord_.message(project_.releases, plain);
  ASSERT_TRUE(converted);
  ASSERT_FALSE((*converted)["embeds"].empty());
  // The converted post keeps its place ahead of the newly announced second release.
  EXPECT_EQ(release_footers(), (std::vector<std::string>{"release: " + tags[0], "release: " + tags[1]}));

  // Nothing changed: the Contents post and the release cards read back equal.
  const auto second = cycle();
  // Only the truth line is logged, so the Contents post and the release cards read back equal to
  // what the cycle composes.
  EXPECT_EQ(second, std::vector<std::string>{"⚙widgets: GitHub truth — 1 issues, 2 releases"});
  for (const auto& r : discord_.requests()) EXPECT_EQ(r.method, "GET") << r.path;
}

TEST_F(DiscordBoardCycleTest, TwoOverlappingCyclesThroughDiscordPostOneCardPerTagAndDeleteEachMessageOnce) {
  github_.add_issue("acme", "widgets", {{"title", "Moving"}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
  // Three lines: the truth line, the card posted for #1, and the Contents refresh.
  ASSERT_EQ(cycle().size(), 3u);  // the truth, the card and the Contents refresh
  const std::uint64_t backlog = test::thread_of(project_, "Backlog");
  const auto old_cards = cards_in(backlog);
  ASSERT_EQ(old_cards.size(), 1u);
  const auto tags = add_releases();
  auto client = github::test::fake_github_clients(github_)();
  ASSERT_TRUE(client);
  // Moving #1 to WIP makes both cycles want to relocate the same card. The 13-hour receipt is past
  // the 12-hour limit, so both cycles also want to delete it.
  ASSERT_TRUE(client->update_issue("acme", "widgets", 1, Json{{"labels", {"type: FEATURE", "state: WIP"}}}));
  const std::uint64_t receipt = bot_post_aged(project_.channel_id, std::chrono::hours(13),
                                              "🔧 promoted: [#3](https://discord.com/channels/1/2/3) | Three");

  // Both cycles read GitHub, then wait for the Project's lock together.
  discord_.clear_log();
  // Holding the project's lock before starting the threads makes both cycles block after reading
  // GitHub. `wait_for_waiters` confirms that two are queued, bounded at 30 seconds.
  std::optional<board::ProjectLockGuard> held(inputs_->state->project_locks.lock(project_.project.text()));
  std::thread a([&] { reconcile_cycle(*inputs_, project_); });
  std::thread b([&] { reconcile_cycle(*inputs_, project_); });
  EXPECT_TRUE(inputs_->state->project_locks.wait_for_waiters(project_.project.text(), 2, std::chrono::seconds(30)));
  // Releasing the lock lets the cycles run one after the other, and the second must act on Discord
  // as the first left it.
  held.reset();
  a.join();
  b.join();

  // Exactly one card per tag, and each message below was deleted once, even though both cycles
  // read the same GitHub state.
  EXPECT_EQ(release_footers(), (std::vector<std::string>{"release: " + tags[0], "release: " + tags[1]}));
  EXPECT_TRUE(cards_in(backlog).empty());
  EXPECT_EQ(cards_in(test::thread_of(project_, "WIP")).size(), 1u);
  EXPECT_EQ(deletions(), (std::map<std::string, int>{{message_path(backlog, id_of(old_cards[0])), 1},
                                                     {message_path(project_.channel_id, receipt), 1}}));
  for (const auto& line : log_lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
}

TEST_F(DiscordBoardCycleTest, ALongTitleAndAMilestoneWithTwoHundredSubIssuesPassDiscordsLimitsAndStayPut) {
  // A title of 300 characters, some of them outside the Basic Multilingual Plane.
  std::string title;
  // Each pass adds three characters, two ASCII letters and one four-byte emoji, so 100 passes give
  // 300 characters in 600 bytes.
  for (int i = 0; i < 100; ++i) title += "Ab\xF0\x9F\x8E\x92";
  github_.add_issue("acme", "widgets", {{"title", title}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
  // Issue #2 is the milestone. Issues #3 to #202 are its 200 sub-issues, and #203 follows them.
  github_.add_issue("acme", "widgets", {{"title", "Big milestone"}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
  for (int n = 0; n < 200; ++n)
    github_.add_issue("acme", "widgets",
                      {{"title", "Sub-issue number " + std::to_string(n) + " with a title of some length"},
                       {"labels", {"type: CHANGE", "state: WIP"}}});
  github_.add_issue("acme", "widgets", {{"title", "After them"}, {"labels", {"type: FEATURE", "state: EVAL"}}});
  github_.with_repo("acme", "widgets", [](fakes::FakeGitHub::Repo& r) {
    // Issue `n` sits at index `n - 1` in the fake's list. Sub-issues are keyed by the milestone's
    // number, 2, and hold the ids of issues 3 through 202.
    for (std::size_t n = 3; n <= 202; ++n) r.sub_issues[2].push_back(r.issues[n - 1]["id"].get<std::uint64_t>());
  });

  const auto first = cycle();
  for (const auto& line : first) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
  // One truth line, one line per issue (203 in all), and one Contents line.
  EXPECT_EQ(first.size(), 1u + 203u + 1u) << first.back();
  EXPECT_EQ(cards_in(test::thread_of(project_, "Backlog")).size(), 1u);
  // The milestone's card goes to the active-milestones thread, not the WIP thread, so WIP holds
  // exactly the 200 sub-issues.
  EXPECT_EQ(cards_in(project_.active_milestones).size(), 1u);
  EXPECT_EQ(cards_in(test::thread_of(project_, "WIP")).size(), 200u);
  EXPECT_EQ(cards_in(test::thread_of(project_, "Eval")).size(), 1u);
  // No request came back with a status of 400 or above, so every body fitted Discord's limits as
  // the fake server enforces them.
  for (const auto& r : discord_.requests()) EXPECT_LT(r.status, 400) << r.method << " " << r.path;

  // What Discord holds reads back as what the cycle composes.
  const auto second = cycle();
  EXPECT_EQ(second, std::vector<std::string>{"⚙widgets: GitHub truth — 203 issues, 0 releases"});
  for (const auto& r : discord_.requests()) EXPECT_EQ(r.method, "GET") << r.path;
}

TEST_F(DiscordBoardCycleTest, BagsFoldTogglesAndDropsThroughDiscordAndTheDropNoticeExpires) {
  const std::string target = "\xF0\x9F\x8E\xAF";  // 🎯
  // Issues #1 and #2 start in Backlog, and #3 and #4 start in Eval.
  const char* states[] = {"BACKLOG", "BACKLOG", "EVAL", "EVAL"};
  for (const char* state : states)
    github_.add_issue("acme", "widgets",
                      {{"title", "Bagged"}, {"labels", {"type: FEATURE", std::string("state: ") + state}}});
  cycle();
  const std::uint64_t backlog = test::thread_of(project_, "Backlog");
  const std::uint64_t eval = test::thread_of(project_, "Eval");
  const auto backlog_cards = cards_in(backlog);
  const auto eval_cards = cards_in(eval);
  ASSERT_EQ(backlog_cards.size(), 2u);
  ASSERT_EQ(eval_cards.size(), 2u);
  // Cards come back oldest first, so the ids line up with issues #1 to #4.
  const std::uint64_t one = id_of(backlog_cards[0]), two = id_of(backlog_cards[1]);
  const std::uint64_t three = id_of(eval_cards[0]), four = id_of(eval_cards[1]);
  const std::uint64_t ada = tessarists_[0], bob = tessarists_[1];
  const std::uint64_t eve = discord_.add_user("eve");
  // Eve is a guild member without the Tessarist role.
  discord_.add_member(eve);
  const std::string ada_mention = "<@" + std::to_string(ada) + ">";

  // Ada's 🎯 on #1 joins its carried line; the bot's 🎯 on #2 goes; Eve is no
  // Tessarist and her 🎒 on #3 counts for nothing; Bob's 🎒 makes him a holder of #4.
  discord_.add_reaction(backlog, one, target, ada);
  discord_.add_reaction(backlog, two, target, discord_.bot_id());
  discord_.add_reaction(eval, three, kLimitedBackpack, eve);
  discord_.add_reaction(eval, four, kLimitedBackpack, bob);
  const auto second = cycle();
  // No lines appear for #3 or #4: Eve's 🎒 is ignored, and Bob's 🎒 on #4 is folded in without a
  // line of its own.
  EXPECT_EQ(second, (std::vector<std::string>{
                        "⚙widgets: GitHub truth — 4 issues, 0 releases",
                        "reconcile ⚙widgets: #1 refreshed in Backlog (description)",
                        "reconcile ⚙widgets: #1 retired bag mark folded for " + std::to_string(ada),
                        "reconcile ⚙widgets: #2 retired bag seed cleared",
                    }));
  EXPECT_TRUE(discord_.reaction_users(one, target).empty());
  EXPECT_TRUE(discord_.reaction_users(two, target).empty());
  EXPECT_THAT(discord_.message(backlog, one)->dump(), HasSubstr(ada_mention));
  // Eve's reaction is left in place next to the bot's seed rather than removed.
  EXPECT_EQ(discord_.reaction_users(three, kLimitedBackpack), (std::vector<std::uint64_t>{discord_.bot_id(), eve}));

  // Ada's 🎒 on #1, whose line carries her, takes her out; #4 leaves the bags
  // for Greenlit and Bob is told in the Project's channel.
  discord_.add_reaction(backlog, one, kLimitedBackpack, ada);
  auto client = github::test::fake_github_clients(github_)();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->update_issue("acme", "widgets", 4, Json{{"labels", {"type: FEATURE", "state: GREENLIT"}}}));
  const auto third = cycle();
  // `IsSupersetOf` allows other lines, such as the truth line and refreshes, to appear alongside
  // these three.
  EXPECT_THAT(third,
              ::testing::IsSupersetOf({"reconcile ⚙widgets: #1 bag cleared for " + std::to_string(ada),
                                       std::string("reconcile ⚙widgets: #4 relocated Eval → Greenlit"),
                                       std::string("reconcile ⚙widgets: #4 dropped from every bag leaving Eval")}))
      << ::testing::PrintToString(third);
  // Ada's 🎒 is removed and the bot's seed remains.
  EXPECT_EQ(discord_.reaction_users(one, kLimitedBackpack), std::vector<std::uint64_t>{discord_.bot_id()});
  EXPECT_THAT(discord_.message(backlog, one)->dump(), ::testing::Not(HasSubstr(ada_mention)));
  std::optional<std::uint64_t> notice;
  for (const auto& m : discord_.history(project_.channel_id)) {
    const std::string text = m.value("content", "");
    // `rfind` starting at position 0 is a prefix test on the message content.
    if (text.rfind("🎒 dropped from your bag", 0) == 0) {
      EXPECT_THAT(text, HasSubstr("<@" + std::to_string(bob) + ">"));
      notice = id_of(m);
    }
  }
  ASSERT_TRUE(notice);

  // The notice stays until it is eight hours old.
  clock_->advance(std::chrono::hours(8) - std::chrono::minutes(1));
  for (const auto& line : cycle()) EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("sweep")));
  clock_->advance(std::chrono::minutes(1));
  EXPECT_THAT(cycle(),
              ::testing::Contains("sweep ⚙widgets: ⚙widgets: bag-drop notice " + std::to_string(*notice) + " expired"));
  // The fake returns nothing for a deleted message.
  EXPECT_FALSE(discord_.message(project_.channel_id, *notice));
}

}  // namespace
}  // namespace tess::reconcile
