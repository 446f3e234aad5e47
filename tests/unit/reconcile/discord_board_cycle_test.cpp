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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/discord_board.hpp"
#include "board/provision.hpp"
#include "discord/client.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"
#include "reconcile/drift.hpp"
#include "unit/core/test_support.hpp"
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
  DiscordBoardCycleTest()
      : clock_(std::make_shared<fakes::ManualClock>(SystemTime{} + std::chrono::hours(24 * 365 * 56))),
        discord_(discord_options(*clock_)) {
    github_.add_repo("acme", "widgets");
  }

  static FakeDiscord::Options discord_options(fakes::ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.token = "tok";
    return o;
  }

  // Provisions the board of acme/widgets through the real board operations
  // and makes `tessarists` hold its role.
  void SetUp() override {
    discord::ClientOptions o;
    o.clock = clock_.get();
    o.agent_factory = http::curl_agent_factory();
    auto rest = discord::new_discord_client(discord_.base_url(), "tok", o);
    ASSERT_TRUE(rest) << rest.error().full();
    auto ops = std::make_shared<board::DiscordBoard>(dir_.path(), *rest, discord_.guild_id(), discord_.bot_id(),
                                                     test::fake_github_factory(github_));
    auto provisioned =
        board::provision_board(*ops, config::DaemonConfig{discord_.guild_id(), {"acme/widgets"}, 10}, kOwner);
    ASSERT_TRUE(provisioned) << provisioned.error().full();
    ASSERT_EQ(provisioned->board.projects.size(), 1u);
    project_ = provisioned->board.projects.front();
    for (std::uint64_t n = 0; n <= kLimitedCards + 1; ++n) clear_card_drift(project_.channel_id, n);

    const std::uint64_t role = discord_.add_role("tessarist:" + project_.legacy_name);
    for (const char* name : {"ada", "bob"}) {
      tessarists_.push_back(discord_.add_user(name));
      discord_.add_member(tessarists_.back(), std::nullopt, {role});
    }

    inputs_.config_dir = dir_.path();
    inputs_.bot_user_id = discord_.bot_id();
    inputs_.owner_user_id = kOwner;
    inputs_.guild_id = discord_.guild_id();
    inputs_.board = ops;
    inputs_.github = test::fake_github_factory(github_);
    inputs_.clock = clock_;
  }

  // Runs one cycle; the log lines it adds.
  std::vector<std::string> cycle() {
    const std::size_t before = log_lines().size();
    discord_.clear_log();
    reconcile_cycle(inputs_, project_);
    const auto all = log_lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  std::vector<std::string> log_lines() const {
    const auto path = dir_.path() / "daemon.log";
    if (!std::filesystem::exists(path)) return {};
    std::vector<std::string> lines;
    std::istringstream in(test_support::slurp(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The cards of a thread (bot messages with an embed), oldest first.
  std::vector<Json> cards_in(std::uint64_t thread) const {
    std::vector<Json> out;
    const auto history = discord_.history(thread);
    for (auto it = history.rbegin(); it != history.rend(); ++it)
      if ((*it).contains("embeds") && !(*it)["embeds"].empty()) out.push_back(*it);
    return out;
  }
  static std::uint64_t id_of(const Json& message) { return std::stoull(message["id"].get<std::string>()); }

  void expect_no_request_limited_twice(const char* when) const {
    for (const auto& [request, count] : discord_.rate_limited_counts()) EXPECT_LE(count, 1) << when << ": " << request;
  }

  static constexpr std::uint64_t kOwner = 4242;
  test_support::ScratchDir dir_;
  std::shared_ptr<fakes::ManualClock> clock_;
  FakeDiscord discord_;
  fakes::FakeGitHub github_;
  board::ProjectBoard project_;
  CycleInputs inputs_;
  std::vector<std::uint64_t> tessarists_;
};

TEST_F(DiscordBoardCycleTest, UnderReactionRateLimitsNoRequestIsRefusedTwiceAndEveryCycleCompletes) {
  for (int i = 1; i <= kLimitedCards; ++i)
    github_.add_issue("acme", "widgets",
                      {{"title", "Request " + std::to_string(i)}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
  discord_.add_rate_limit({"", kReactionRoutes, 5, std::chrono::seconds(1)});
  const std::uint64_t backlog = test::thread_of(project_, "Backlog");
  const std::uint64_t eval = test::thread_of(project_, "Eval");

  // First cycle: twenty cards, each with the bot's 🎒; one seed is refused once.
  discord_.script_429({"PUT", kReactionRoutes, 0.5});
  const auto first = cycle();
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
  discord_.script_429({"GET", kReactionRoutes, 0.25, false, "shared"});
  const auto second = cycle();
  expect_no_request_limited_twice("second");
  for (const auto& line : second) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));

  // Every card moves to Eval, carrying its holders, under the same limits.
  auto client = test::fake_github_factory(github_)();
  ASSERT_TRUE(client);
  for (std::uint64_t n = 1; n <= kLimitedCards; ++n)
    ASSERT_TRUE(client->update_issue("acme", "widgets", n, Json{{"labels", {"type: FEATURE", "state: EVAL"}}}));
  discord_.script_429({"PUT", kReactionRoutes, 1.0});
  const auto third = cycle();
  expect_no_request_limited_twice("third");
  for (const auto& line : third) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
  EXPECT_EQ(
      std::count_if(third.begin(), third.end(),
                    [](const std::string& l) { return l.find(" relocated Backlog → Eval") != std::string::npos; }),
      kLimitedCards);
  EXPECT_TRUE(cards_in(backlog).empty());
  const auto moved = cards_in(eval);
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(kLimitedCards));
  for (std::size_t i = 0; i < moved.size(); ++i) {
    EXPECT_THAT(discord_.reaction_users(id_of(moved[i]), kLimitedBackpack), ::testing::Contains(discord_.bot_id()))
        << i;
    if (i % 2 == 0) {
      EXPECT_THAT(moved[i].dump(), HasSubstr("<@" + std::to_string(tessarists_[i / 2 % 2]) + ">")) << i;
    }
  }

  // A quiet cycle after all that writes nothing.
  const auto quiet = cycle();
  for (const auto& line : quiet) EXPECT_THAT(line, ::testing::Not(HasSubstr("FAILED")));
  for (const auto& r : discord_.requests()) EXPECT_EQ(r.method, "GET") << r.path;
  expect_no_request_limited_twice("quiet");
}

}  // namespace
}  // namespace tess::reconcile
