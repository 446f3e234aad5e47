// The three GETs through which `daemon setup` proves a bot token, against the
// loopback fake Discord server and, for what goes over the wire, the
// in-memory transport.
#include "daemon/setup_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/fake_transport.hpp"
#include "fakes/manual_clock.hpp"
#include "http/transport.hpp"

namespace tess::daemon {
namespace {

using fakes::DiscordScript;
using fakes::FakeDiscord;
using fakes::Json;
using fakes::ManualClock;

// fake_ is declared after clock_, so the clock exists when options(clock_) hands its address to
// the fake server.
class SetupProbe : public testing::Test {
 protected:
  SetupProbe() : clock_(SystemTime{} + std::chrono::hours(24 * 365 * 56)), fake_(options(clock_)) {}

  // The fake expects probe-token and names its guild Requests, which the first test expects back.
  static FakeDiscord::Options options(ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.token = "probe-token";
    o.guild_name = "Requests";
    return o;
  }

  Result<BotProbe> probe(const std::string& token = "probe-token") {
    // The real curl agent factory against the fake's base URL.
    return probe_discord_bot(http::curl_agent_factory(), fake_.base_url(), token);
  }

  // Method and path of each request the fake saw, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  ManualClock clock_;
  FakeDiscord fake_;
};

TEST_F(SetupProbe, ReadsTheBotTheApplicationAndItsGuilds) {
  // Two flag bits set on the application; the probe must return them unchanged.
  fake_.set_application_flags((1ULL << 18) | (1ULL << 14));
  const auto found = probe();
  ASSERT_TRUE(found) << found.error().full();
  EXPECT_EQ(found->bot_name, "tessary-bot");
  EXPECT_EQ(found->application_id, std::to_string(fake_.application_id()));
  EXPECT_EQ(found->application_flags, (1ULL << 18) | (1ULL << 14));
  EXPECT_EQ(found->guilds, (std::vector<GuildChoice>{{fake_.guild_id(), "Requests"}}));

  // Three GETs in this order, each with the Bot prefix and the daemon's user agent.
  EXPECT_THAT(paths(), testing::ElementsAre("GET /users/@me", "GET /applications/@me", "GET /users/@me/guilds"));
  for (const auto& r : fake_.requests()) {
    EXPECT_EQ(r.header("authorization"), "Bot probe-token");
    EXPECT_EQ(r.header("user-agent"), "tessary-hub-daemon");
  }
}

TEST_F(SetupProbe, ARefusedTokenStopsAtTheFirstRequest) {
  // The 401 on the first GET ends the probe, with the Unauthorized kind, before any later request.
  const auto found = probe("someone-elses-token");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().full(), "GET /users/@me: Discord API error 401: 401: Unauthorized (code 0)");
  EXPECT_EQ(found.error().kind(), Error::Kind::Unauthorized);
  EXPECT_THAT(paths(), testing::ElementsAre("GET /users/@me"));
}

TEST_F(SetupProbe, TheFirstFailureOfAnyRequestIsTheProbes) {
  struct Case {
    std::string path;
    DiscordScript answer;
    std::string error;
    std::size_t requests;
  };
  // requests shows how far the probe got: a failure on the Nth GET leaves N requests. clear_log
  // empties the fake's request list between cases.
  const Case cases[] = {
      {"/applications/@me",
       {"GET", "/applications/@me", 403, FakeDiscord::error_body(50001, "Missing Access")},
       "GET /applications/@me: Discord API error 403: Missing Access (code 50001)",
       2},
      // A refusal that is not Discord's error object shows the status alone.
      {"/users/@me/guilds",
       {"GET", "/users/@me/guilds", 502, Json::array()},
       "GET /users/@me/guilds: Discord API error 502",
       3},
      {"/users/@me", {"GET", "/users/@me", 200, nullptr}, "parse /users/@me: ", 1},
  };
  for (const auto& c : cases) {
    fake_.clear_log();
    fake_.script(c.answer);
    const auto found = probe();
    ASSERT_FALSE(found) << c.path;
    EXPECT_THAT(found.error().full(), testing::StartsWith(c.error)) << c.path;
    EXPECT_EQ(fake_.requests().size(), c.requests) << c.path;
  }
}

TEST_F(SetupProbe, MissingOrMistypedFieldsTakeTheirDefaults) {
  struct Case {
    std::string name;
    Json me;
    Json application;
    Json guilds;
    BotProbe expected;
  };
  // Absent or wrong-typed fields give bot name "?", an empty id, no guilds and flags 0; negative
  // flags also become 0, while the largest 64-bit value is kept.
  const Case cases[] = {
      {"absent", Json::object(), Json::object(), Json::array(), {"?", "", {}, 0}},
      {"mistyped",
       {{"username", 7}},
       {{"id", 42}, {"flags", "262144"}},
       {{"id", "1"}, {"name", "a guild object, not a list"}},
       {"?", "", {}, 0}},
      {"negative flags", {{"username", "bot"}}, {{"id", "9"}, {"flags", -1}}, Json::array(), {"bot", "9", {}, 0}},
      {"largest flags",
       {{"username", "bot"}},
       {{"id", "9"}, {"flags", 18446744073709551615ULL}},
       Json::array(),
       {"bot", "9", {}, 18446744073709551615ULL}},
  };
  for (const auto& c : cases) {
    fake_.script({"GET", "/users/@me", 200, c.me});
    fake_.script({"GET", "/applications/@me", 200, c.application});
    fake_.script({"GET", "/users/@me/guilds", 200, c.guilds});
    const auto found = probe();
    ASSERT_TRUE(found) << c.name << ": " << found.error().full();
    EXPECT_EQ(found->bot_name, c.expected.bot_name) << c.name;
    EXPECT_EQ(found->application_id, c.expected.application_id) << c.name;
    EXPECT_EQ(found->application_flags, c.expected.application_flags) << c.name;
    EXPECT_EQ(found->guilds, c.expected.guilds) << c.name;
  }
}

TEST(SetupProbeGuildEntry, KeepsOnlyDecimalStringIdsThatFit) {
  struct Case {
    Json entry;
    std::optional<GuildChoice> expected;
  };
  // An id is kept only as a decimal string that fits in 64 bits, with a leading plus allowed; a
  // bare sign, a minus, letters, an empty string, a number type or one past the 64-bit maximum
  // drop the entry. A missing or null name becomes "?".
  const Case cases[] = {
      {{{"id", "81"}, {"name", "Requests"}}, GuildChoice{81, "Requests"}},
      {{{"id", "+81"}, {"name", "Plus"}}, GuildChoice{81, "Plus"}},
      {{{"id", "18446744073709551615"}, {"name", "Max"}}, GuildChoice{18446744073709551615ULL, "Max"}},
      {{{"id", "7"}}, GuildChoice{7, "?"}},
      {{{"id", "7"}, {"name", nullptr}}, GuildChoice{7, "?"}},
      {{{"id", 81}, {"name", "number"}}, std::nullopt},
      {{{"id", "8a1"}, {"name", "letter"}}, std::nullopt},
      {{{"id", ""}, {"name", "empty"}}, std::nullopt},
      {{{"id", "+"}, {"name", "sign only"}}, std::nullopt},
      {{{"id", "-1"}, {"name", "negative"}}, std::nullopt},
      {{{"id", "18446744073709551616"}, {"name", "overflow"}}, std::nullopt},
      {{{"name", "no id"}}, std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_guild_entry(c.entry), c.expected) << c.entry.dump();
}

TEST_F(SetupProbe, SkippedGuildsLeaveTheOthersInOrder) {
  // Rejected entries are dropped without reordering the rest: the survivors keep the server's
  // order.
  fake_.script({"GET", "/users/@me/guilds", 200,
                Json::array({{{"id", "30"}, {"name", "third"}},
                             {{"id", 5}, {"name", "numeric id"}},
                             {{"id", "1x"}, {"name", "letter"}},
                             {{"id", "10"}, {"name", "first"}}})});
  const auto found = probe();
  ASSERT_TRUE(found) << found.error().full();
  EXPECT_EQ(found->guilds, (std::vector<GuildChoice>{{30, "third"}, {10, "first"}}));
}

TEST(SetupProbeWire, OneAgentWithTheTwentySecondLimitAndNoTokenInErrors) {
  fakes::FakeTransport wire;
  // The first GET is answered and the second fails in transport; the error names the path and the
  // transport's message, never the token.
  wire.answer(200, R"({"username":"bot"})");
  wire.answer_failure("Operation timed out after 20000 milliseconds");
  const auto found = probe_discord_bot(wire.factory(), "https://discord.example/api/v10", "wire-secret");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().full(), "GET /applications/@me: Operation timed out after 20000 milliseconds");
  // One agent serves every request, with a 20000 ms timeout.
  ASSERT_EQ(wire.agents().size(), 1u);
  EXPECT_EQ(wire.agents()[0].timeout, std::chrono::milliseconds(20000));
  ASSERT_EQ(wire.requests().size(), 2u);
  EXPECT_EQ(wire.requests()[0].url, "https://discord.example/api/v10/users/@me");
  EXPECT_EQ(wire.requests()[1].url, "https://discord.example/api/v10/applications/@me");
  EXPECT_EQ(wire.requests()[0].headers,
            (http::HeaderList{{"Authorization", "Bot wire-secret"}, {"User-Agent", "tessary-hub-daemon"}}));

  // A token that would break its header line never goes out.
  fakes::FakeTransport untouched;
  // A token holding CR/LF is refused before any request is made.
  const auto broken = probe_discord_bot(untouched.factory(), "https://discord.example/api/v10", "a\r\nX-Evil: 1");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().full(), "GET /users/@me: the token holds a line break or a NUL byte");
  EXPECT_TRUE(untouched.requests().empty());
}

}  // namespace
}  // namespace tess::daemon
