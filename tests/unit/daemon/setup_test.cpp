// `daemon setup` call by call against the loopback fake Discord server, with
// the in-memory keyring and the bindings the program entry uses.
#include "daemon/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/fake_environment.hpp"
#include "fakes/fake_process_runner.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_credential_store.hpp"
#include "host/services.hpp"
#include "host/setup_bindings.hpp"
#include "support/setup_texts.hpp"
#include "support/test_support.hpp"

namespace tess::daemon {
namespace {

using fakes::FakeDiscord;
using fakes::Json;
using setup_texts::kClosingNote;
using setup_texts::kNoKeyring;
using setup_texts::kNotRunning;
using setup_texts::kStoredLine;
using setup_texts::kWalkThrough;
using test_support::slurp;
using test_support::spit;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kToken = "tok-SECRET-4711";
const std::string kPortal = "https://discord.com/developers/applications";

const std::string kMessageContentWarning =
    "⚠ MESSAGE CONTENT INTENT is OFF for this application — Seeds will arrive blank.\n"
    "Fix: https://discord.com/developers/applications → your app → Bot tab → Privileged Gateway Intents → enable "
    "MESSAGE CONTENT INTENT → save.";
const std::string kMembersWarning =
    "⚠ SERVER MEMBERS INTENT is OFF for this application — the board cannot read its Tessarists.\n"
    "Fix: https://discord.com/developers/applications → your app → Bot tab → Privileged Gateway Intents → enable "
    "SERVER MEMBERS INTENT → save.";
const std::string kAskForProjects = "Next: which repos are Projects? Re-run with --project <owner/repo> (repeatable).";
// Both privileged intents the board needs.
constexpr std::uint64_t kIntentsOn = (1ULL << 18) | (1ULL << 14);

std::string lines(std::initializer_list<std::string> items) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += '\n';
    text += item;
  }
  return text;
}

class DaemonSetup : public ::testing::Test {
 protected:
  DaemonSetup() : clock_(SystemTime{} + std::chrono::hours(24 * 365 * 56)), fake_(fake_options(clock_)) {
    environment_.set("TESSARY_DISCORD_API_URL", fake_.base_url());
    fake_.set_application_flags(kIntentsOn);
  }

  static FakeDiscord::Options fake_options(fakes::ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.token = kToken;
    o.guild_id = 424242;
    o.guild_name = "Requests";
    return o;
  }

  std::filesystem::path dir() const { return scratch_ / "config"; }
  std::filesystem::path registry() const { return dir() / "daemon.toml"; }
  std::filesystem::path staging() const { return dir() / "daemon-setup.toml"; }

  // One setup call as the program entry makes it; every answer is checked for the token.
  std::string setup(const std::string& args) {
    const host::Services services{environment_, Endpoints::from_environment(environment_),
                                  dir(),        "node-1",
                                  clock_,       runner_,
                                  credentials_, http::curl_agent_factory()};
    std::string answer = run_daemon_setup(dir(), args, host::setup_bindings(services));
    EXPECT_THAT(answer, Not(HasSubstr(kToken)));
    return answer;
  }

  std::string complete(std::uint64_t guild, std::size_t projects) const {
    return lines({"Setup complete: guild " + std::to_string(guild) + " · " + std::to_string(projects) +
                      " project(s) → " + registry().string() + ".",
                  kNotRunning, kClosingNote});
  }
  std::string invite() const {
    return lines(
        {"Bot \"tessary-bot\" is not in any server yet. Have the user create the Requests server (a plain "
         "new Discord server), then open this invite link and add the bot to it:",
         "https://discord.com/oauth2/authorize?client_id=" + std::to_string(fake_.application_id()) +
             "&scope=bot%20applications.commands&permissions=2252126499712080",
         "When that's done, run: daemon setup"});
  }
  std::optional<std::string> stored_token() { return credentials_.read("tessary-discord-token"); }

  test_support::ScratchDir scratch_;
  fakes::ManualClock clock_;
  FakeDiscord fake_;
  fakes::FakeEnvironment environment_;
  fakes::FakeProcessRunner runner_;
  fakes::MemoryCredentialStore credentials_;
};

TEST(SetupFlags, ReadsTheThreeFlagsLeftToRight) {
  using Flags = tl::expected<SetupFlags, std::string>;
  struct Case {
    std::string text;
    Flags expected;
  };
  const Case cases[] = {
      {"", SetupFlags{}},
      {" \t\n ", SetupFlags{}},
      {"--token a --project x/y\t--project x/y --token b --guild 5 --guild +07", SetupFlags{"b", {"x/y", "x/y"}, 7}},
      // The word after a flag is its value, whatever it looks like.
      {"--token --project", SetupFlags{"--project", {}, std::nullopt}},
      {"--guild 18446744073709551615", SetupFlags{std::nullopt, {}, 18446744073709551615ULL}},
      {"--guild", tl::make_unexpected("--guild needs a value")},
      {"--project a/b --token", tl::make_unexpected("--token needs a value")},
      {"--project", tl::make_unexpected("--project needs a value")},
      {"--guild 12a", tl::make_unexpected("--guild takes the numeric server id")},
      {"--guild -1", tl::make_unexpected("--guild takes the numeric server id")},
      {"--guild +", tl::make_unexpected("--guild takes the numeric server id")},
      {"--guild 18446744073709551616", tl::make_unexpected("--guild takes the numeric server id")},
      // The first error ends the reading.
      {"--guild x --frob", tl::make_unexpected("--guild takes the numeric server id")},
      {"--TOKEN t", tl::make_unexpected("unknown setup flag '--TOKEN' — use --token / --project / --guild")},
      {"acme/hub", tl::make_unexpected("unknown setup flag 'acme/hub' — use --token / --project / --guild")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_setup_flags(c.text), c.expected) << c.text;
}

TEST(SetupGuildChoices, OneLinePerGuildInListOrder) {
  EXPECT_EQ(format_guild_choices({}), "");
  EXPECT_EQ(format_guild_choices({{9, "Nine"}, {18446744073709551615ULL, "?"}}),
            "  9 — Nine\n  18446744073709551615 — ?");
}

TEST_F(DaemonSetup, ATypicalRunTakesThreeCalls) {
  // 1. Nothing known yet: the portal walk-through, and Discord is not asked.
  EXPECT_EQ(setup(""), kWalkThrough);
  EXPECT_TRUE(fake_.requests().empty());

  // 2. Token and Projects; the bot is in no server yet, so the invite link.
  fake_.set_listed_guilds({});
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub --project acme/tools"), lines({kStoredLine, invite()}));
  EXPECT_EQ(stored_token(), kToken);
  EXPECT_EQ(slurp(staging()), "projects = [\"acme/hub\", \"acme/tools\"]\n");
  EXPECT_FALSE(std::filesystem::exists(registry()));
  ASSERT_EQ(fake_.requests().size(), 3u);
  for (const auto& r : fake_.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("user-agent"), "tessary-hub-daemon");
  }

  // 3. The bot has joined; the stored token is used and not stored again.
  fake_.set_listed_guilds({{424242, "Requests"}});
  credentials_.fail_writes = true;
  EXPECT_EQ(setup(""), complete(424242, 2));
  EXPECT_EQ(slurp(registry()),
            "guild_id = 424242\nprojects = [\n    \"acme/hub\",\n    \"acme/tools\",\n]\npoll_interval_secs = 60\n");
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_EQ(fake_.requests().size(), 6u);

  // 4. From now on the registry answers, and nothing else happens.
  EXPECT_EQ(setup("--token " + kToken + " --guild 1"),
            "daemon setup: already configured — guild 424242, 2 project(s) in " + registry().string() +
                ". Edit or delete that file to reconfigure.");
  EXPECT_EQ(fake_.requests().size(), 6u);
}

TEST_F(DaemonSetup, WarnsOfEachPrivilegedIntentThatIsOff) {
  struct Case {
    std::uint64_t flags;
    std::string warnings;  // between the token line and the next step
  };
  const Case cases[] = {
      {0, lines({kMessageContentWarning, kMembersWarning})},
      {1ULL << 18, kMembersWarning},
      {1ULL << 19, kMembersWarning},
      {1ULL << 14, kMessageContentWarning},
      {1ULL << 15, kMessageContentWarning},
      {(1ULL << 19) | (1ULL << 15), ""},
      {kIntentsOn, ""},
      // Bits beside the intents change nothing.
      {(1ULL << 17) | (1ULL << 13) | (1ULL << 23), lines({kMessageContentWarning, kMembersWarning})},
  };
  for (const auto& c : cases) {
    fake_.set_application_flags(c.flags);
    const std::string expected =
        c.warnings.empty() ? lines({kStoredLine, kAskForProjects}) : lines({kStoredLine, c.warnings, kAskForProjects});
    EXPECT_EQ(setup("--token " + kToken), expected) << c.flags;
  }
  // A token from the lookup adds no token line; the warnings come first.
  fake_.set_application_flags(0);
  EXPECT_EQ(setup(""), lines({kMessageContentWarning, kMembersWarning, kAskForProjects}));
}

TEST_F(DaemonSetup, ARefusedTokenIsNeitherStoredNorStaged) {
  fake_.set_token("the-real-token");
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub"),
            "daemon setup: Discord refused that token (GET /users/@me: Discord API error 401: 401: Unauthorized "
            "(code 0)). Re-check step 2 (Bot tab → Reset Token) and try again. The token was NOT stored.");
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(staging()));
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].path, "/users/@me");

  // Discord out of reach is a refusal too.
  environment_.set("TESSARY_DISCORD_API_URL", "http://127.0.0.1:1/api/v10");
  EXPECT_THAT(setup("--token " + kToken),
              ::testing::StartsWith("daemon setup: Discord refused that token (GET /users/@me: "));
}

TEST_F(DaemonSetup, WithoutAKeyringItNamesTheEnvironmentVariable) {
  credentials_.fail_writes = true;
  credentials_.write_error = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub"),
            "daemon setup: token validated but storing it failed: secret store write 'tessary-discord-token' failed: "
            "Cannot autolaunch D-Bus without X11 $DISPLAY\n" +
                kNoKeyring);
  EXPECT_FALSE(std::filesystem::exists(staging()));

  // Which is then picked up, probed, and not stored.
  environment_.set("TESSARY_DISCORD_TOKEN", "  " + kToken + "\n");
  EXPECT_EQ(setup("--project acme/hub"), complete(424242, 1));
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(fake_.requests().back().header("authorization"), "Bot " + kToken);
}

TEST_F(DaemonSetup, TheEnvironmentTokenComesBeforeTheKeyringOne) {
  ASSERT_TRUE(credentials_.write("tessary-discord-token", "stale-keyring-token"));
  environment_.set("TESSARY_DISCORD_TOKEN", kToken);
  EXPECT_EQ(setup(""), kAskForProjects);
  environment_.unset("TESSARY_DISCORD_TOKEN");
  EXPECT_THAT(setup(""), ::testing::StartsWith("daemon setup: Discord refused that token (GET /users/@me: "));
  // A blank variable is no token.
  environment_.set("TESSARY_DISCORD_TOKEN", " ");
  ASSERT_TRUE(credentials_.write("tessary-discord-token", kToken));
  EXPECT_EQ(setup(""), kAskForProjects);
}

TEST_F(DaemonSetup, RefusesAProjectThatIsNotOwnerRepoAfterStoringTheToken) {
  for (const std::string bad : {"a/b/c", "/hub", "acme/", "acme"}) {
    EXPECT_EQ(setup("--token " + kToken + " --project acme/hub --project " + bad),
              "daemon setup: project '" + bad + "' is not owner/repo")
        << bad;
    EXPECT_FALSE(std::filesystem::exists(staging())) << bad;
  }
  EXPECT_EQ(stored_token(), kToken);
}

TEST_F(DaemonSetup, ProjectsGivenAgainReplaceTheStagedOnes) {
  fake_.set_listed_guilds({});
  EXPECT_EQ(setup("--project acme/old"), kWalkThrough);
  EXPECT_FALSE(std::filesystem::exists(staging())) << "nothing is staged before the token is proven";
  EXPECT_EQ(setup("--token " + kToken + " --project acme/old"), lines({kStoredLine, invite()}));
  EXPECT_EQ(setup("--project acme/new --project acme/new"), invite());
  EXPECT_EQ(slurp(staging()), "projects = [\"acme/new\", \"acme/new\"]\n");
  EXPECT_EQ(setup("--guild 77"), complete(77, 2));
  EXPECT_EQ(slurp(registry()),
            "guild_id = 77\nprojects = [\n    \"acme/new\",\n    \"acme/new\",\n]\npoll_interval_secs = 60\n");
}

TEST_F(DaemonSetup, AStagingFileThatCannotBeUsedAsksForProjects) {
  ASSERT_TRUE(credentials_.write("tessary-discord-token", kToken));
  std::filesystem::create_directories(dir());
  for (const std::string text : {"projects = []\n", "projects = \"acme/hub\"\n", "not toml at all [", "\xff\xfe"}) {
    spit(staging(), text);
    EXPECT_EQ(setup(""), kAskForProjects) << text;
  }
  std::filesystem::remove(staging());
  std::filesystem::create_directory(staging());
  EXPECT_EQ(setup(""), kAskForProjects);
}

TEST_F(DaemonSetup, SeveralServersAskWhichOneAndAGuildFlagAnswers) {
  fake_.set_listed_guilds({{30, "Games"}, {424242, "Requests"}});
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub"),
            lines({kStoredLine, "Bot is in several servers — which is the Requests server?", "  30 — Games",
                   "  424242 — Requests", "Re-run: daemon setup \"--guild <id>\""}));
  EXPECT_TRUE(std::filesystem::exists(staging()));
  EXPECT_EQ(setup("--guild +424242"), complete(424242, 1));
  EXPECT_EQ(slurp(registry()), "guild_id = 424242\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n");
}

TEST_F(DaemonSetup, AGuildFlagIsTakenEvenWhenTheBotIsInNoServer) {
  fake_.set_listed_guilds({});
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub --guild 5"), lines({kStoredLine, complete(5, 1)}));
  EXPECT_EQ(slurp(registry()), "guild_id = 5\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n");
}

TEST_F(DaemonSetup, AGuildListThatIsNoListIsNoServer) {
  fake_.script({"GET", "/users/@me/guilds", 200, {{"id", "424242"}, {"name", "Requests"}}});
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub"), lines({kStoredLine, invite()}));
}

TEST_F(DaemonSetup, RefusesBadFlagsBeforeAnythingElse) {
  struct Case {
    std::string args;
    std::string answer;
  };
  const Case cases[] = {
      {"--guild 12a", "daemon setup: --guild takes the numeric server id"},
      {"--token " + kToken + " --guild", "daemon setup: --guild needs a value"},
      {"--token " + kToken + " --frob",
       "daemon setup: unknown setup flag '--frob' — use --token / --project / --guild"},
  };
  for (const auto& c : cases) EXPECT_EQ(setup(c.args), c.answer) << c.args;
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_EQ(stored_token(), std::nullopt);
}

TEST_F(DaemonSetup, AnInvalidRegistryIsReportedAndLeftAlone) {
  std::filesystem::create_directories(dir());
  spit(registry(), "guild_id = 1\nprojects = []\n");
  EXPECT_EQ(setup("--token " + kToken + " --project acme/hub --guild 1"),
            "daemon setup: existing daemon.toml is invalid: " + registry().string() +
                ": projects must name at least one owner/repo");
  EXPECT_EQ(slurp(registry()), "guild_id = 1\nprojects = []\n");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(DaemonSetup, FailuresAfterTheProbeAnswerAlone) {
  // A guild id beyond what the registry's TOML can hold.
  EXPECT_THAT(setup("--token " + kToken + " --project acme/hub --guild 18446744073709551615"),
              ::testing::StartsWith("daemon setup: serialize config: "));
  EXPECT_FALSE(std::filesystem::exists(registry()));
  EXPECT_TRUE(std::filesystem::exists(staging()));

  // `daemon.toml` is written in place: through a link to a folder that is not there, it fails.
  std::filesystem::create_symlink(scratch_ / "gone" / "daemon.toml", registry());
  EXPECT_EQ(setup(""), "daemon setup: write " + registry().string() + ": No such file or directory");
  EXPECT_TRUE(std::filesystem::exists(staging()));

  // Projects that cannot be staged.
  std::filesystem::remove(registry());
  std::filesystem::remove(staging());
  std::filesystem::create_directory(staging());
  EXPECT_THAT(setup("--project acme/hub"), ::testing::StartsWith("daemon setup: staging projects failed: "));
}

}  // namespace
}  // namespace tess::daemon
