// `tessary daemon ...` as people, agents and the platform's supervisor run
// it: the words' routing, and the Hub Daemon's start-up and node lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/daemon_node.hpp"
#include "fakes/fake_discord.hpp"
#include "support/setup_texts.hpp"
#include "support/test_support.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using setup_texts::kWalkThrough;
using test_support::slurp;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The exact stderr of a bare `tessary daemon`, compared byte for byte in RoutesEveryDaemonWord, so
// any change to the usage text must be copied here.
const std::string kUsage =
    "tessary daemon <subcommand>\n"
    "\n"
    "  run                          serve the Hub Daemon (the supervisor's entry point)\n"
    "  status                       report the node-local daemon: pid and version\n"
    "  project <list|add|remove [owner/repo]>\n"
    "                               the Hub's Project registry. `add` takes no repo — it\n"
    "                               registers the invoking shell instance's bound repo, so\n"
    "                               it is not available from this CLI. `remove` defaults to\n"
    "                               that repo and accepts an explicit one.\n"
    "  setup [--token T ...]        agent-driven Discord onboarding\n"
    "\n"
    "Lifecycle belongs to orv's supervisor — tessary does not start, stop or restart\n"
    "the Hub Daemon. Inspect it with: orv adapter service status tessary\n"
    "\n";

// The whole log line for a run with no token from flag, environment or keyring; it must appear as
// a complete line, not a substring.
const std::string kNoTokenLine =
    "no Discord token (no Discord bot token found: pass --discord-token, set TESSARY_DISCORD_TOKEN, or store a "
    "generic credential named 'tessary-discord-token' in the Secret Service keyring) — watch-only mode, gateway "
    "withheld";
// "1 repos" follows from the single Project in kRegistry.
const std::string kEngineLine = "watch engine started (1 repos, 10s) — independent of the gateway";
// The smallest daemon.toml the run tests configure: one Project, so the engine line counts one
// repo.
const std::string kRegistry = "guild_id = 1\nprojects = [\"acme/hub\"]\npoll_interval_secs = 1\n";

class E2eDaemonRun : public DaemonNode {
 protected:
  void SetUp() override {
    DaemonNode::SetUp();
    // kRegistry names acme/hub, so the fake GitHub must hold that repo before any daemon starts.
    github_.add_repo("acme", "hub");
  }
  // Built from the spawned pid so the first log line can be compared exactly; the version must
  // also agree with daemon.info and `daemon status`.
  std::string start_line(const Spawned& daemon) const {
    return "daemon v0.23.0 starting (pid " + std::to_string(daemon.pid()) + ")";
  }
};

TEST_F(E2eDaemonRun, RoutesEveryDaemonWord) {
  struct Case {
    Argv args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string no_registry =
      "tessary daemon: no daemon.toml in " + config_dir().string() + " — this node is not configured for the daemon\n";
  // Every case runs before daemon.toml exists: `run` fails with exit 1 on stderr, while `status`
  // reports "not configured" and exits 0; "RUN" shows op names are matched case-sensitively.
  const Case unconfigured[] = {
      {{"daemon"}, 2, "", kUsage},
      {{"daemon", "RUN", "a", "b"}, 2, "daemon: unknown op 'RUN' — use run | status | project | setup\n", ""},
      {{"daemon", "launch"}, 2, "daemon: unknown op 'launch' — use run | status | project | setup\n", ""},
      {{"daemon", "status"}, 0, "daemon: not configured on this node (no daemon.toml)\n", ""},
      {{"daemon", "setup"}, 0, kWalkThrough + "\n", ""},
      {{"daemon", "setup", "--guild"}, 0, "daemon setup: --guild needs a value\n", ""},
      {{"daemon", "setup", "--token", "T", "x"},
       0,
       "daemon setup: unknown setup flag 'x' — use --token / --project / --guild\n",
       ""},
      {{"daemon", "run"}, 1, "", no_registry},
      {{"daemon", "run", "--discord-token", "T"}, 1, "", no_registry},
  };
  // The last argument labels each failure, e.g. "launch" or "x".
  for (const auto& c : unconfigured) {
    auto process = start(c.args);
    EXPECT_EQ(process->wait_exit(), c.exit_code) << c.args.back();
    EXPECT_EQ(out(), c.out) << c.args.back();
    EXPECT_EQ(err(), c.err) << c.args.back();
  }
  // A refused `daemon run` takes no lock and logs nothing.
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "daemon.lock"));
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "daemon.log"));

  // The words after the word reach the daemon verb joined by one space.
  write_registry("guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\n");
  auto remove = start({"daemon", "project", "remove", "acme/tools"});
  EXPECT_EQ(remove->wait_exit(), 0);
  EXPECT_THAT(out(), StartsWith("daemon project: removed acme/tools (1 left)."));
  auto list = start({"daemon", "project", "list"});
  EXPECT_EQ(list->wait_exit(), 0);
  EXPECT_EQ(out(), "daemon projects (1):\n  acme/hub\n");
  // None of these words calls orv.
  EXPECT_TRUE(orv_.calls().empty());
}

TEST_F(E2eDaemonRun, HoldsTheNodeInWatchOnlyModeWithoutADiscordToken) {
  write_registry(kRegistry);
  auto daemon = start({"daemon", "run"});
  ASSERT_TRUE(wait_for_line(kEngineLine) && wait_for_line(kNoTokenLine)) << log();
  const Lines lines = log_lines();
  // Exactly three lines: the start line, the no-token line and the engine line; any extra line
  // fails here.
  ASSERT_EQ(lines.size(), 3u) << log();
  EXPECT_EQ(lines[0], start_line(*daemon));
  // The engine's line may fall anywhere after the start line.
  EXPECT_TRUE((lines[1] == kNoTokenLine && lines[2] == kEngineLine) ||
              (lines[1] == kEngineLine && lines[2] == kNoTokenLine))
      << log();
  // The node's info file holds the live pid and the version in this exact format.
  EXPECT_EQ(slurp(config_dir() / "daemon.info"), "pid = " + std::to_string(daemon->pid()) + "\nversion = \"0.23.0\"\n");
  // nullopt means the daemon was still running after 300 ms.
  EXPECT_EQ(daemon->wait_exit(300ms), std::nullopt);

  // A second daemon on the node gives way.
  auto second = start({"daemon", "run"});
  // The refused second daemon exits 0 and writes nothing to stderr; its refusal is only the last
  // log line.
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(log_lines().back(), "spawn refused: node lock held by a live daemon");

  auto status = start({"daemon", "status"});
  EXPECT_EQ(status->wait_exit(), 0);
  EXPECT_EQ(out(), "daemon: running (pid " + std::to_string(daemon->pid()) + ", v0.23.0)\n");
  // The first daemon must still be alive after the second was turned away and status ran.
  EXPECT_EQ(daemon->wait_exit(10ms), std::nullopt);

  // The lock goes with the process.
  daemon->kill();
  // With the process killed, status no longer sees a live lock holder.
  auto after = start({"daemon", "status"});
  EXPECT_EQ(after->wait_exit(), 0);
  EXPECT_THAT(out(), StartsWith("daemon: not running — "));
}

TEST_F(E2eDaemonRun, LogsWhereTheDiscordTokenCameFromButNeverTheToken) {
  struct Case {
    Argv args;
    Argv env;
    std::string via;
  };
  const Case cases[] = {
      {{"daemon", "run"}, {"TESSARY_DISCORD_TOKEN=env-discord-secret"}, "Env"},
      {{"daemon", "run", "--discord-token", "flag-discord-secret"},
       {"TESSARY_DISCORD_TOKEN=env-discord-secret"},
       "Flag"},
      // A flag without a value is no flag.
      {{"daemon", "run", "--discord-token"}, {"TESSARY_DISCORD_TOKEN=env-discord-secret"}, "Env"},
  };
  write_registry(kRegistry);
  // The fake Discord takes none of these tokens: the gateway's address is refused.
  fakes::FakeDiscord discord;
  const std::string dead = "gateway dead (gateway: Discord GET /gateway/bot: ";
  for (const auto& c : cases) {
    // Each case reads only its own log.
    std::filesystem::remove(config_dir() / "daemon.log");
    Argv env = c.env;
    env.push_back("TESSARY_DISCORD_API_URL=" + discord.base_url());
    auto daemon = start(c.args, env);
    ASSERT_TRUE(wait_until([&] { return log().find(dead) != std::string::npos; }) && wait_for_line(kEngineLine))
        << log();
    Lines lines = log_lines();
    // The engine line may land anywhere, so it is taken out before the fixed order is checked;
    // wait_for_line above ensures find hits it.
    lines.erase(std::find(lines.begin(), lines.end(), kEngineLine));
    ASSERT_EQ(lines.size(), 3u) << log();
    EXPECT_EQ(lines[0], start_line(*daemon)) << c.via;
    EXPECT_EQ(lines[1], "discord token via " + c.via) << c.via;
    EXPECT_THAT(lines[2], StartsWith(dead)) << c.via;
    EXPECT_THAT(lines[2], ::testing::EndsWith(") — watch-only mode, board paused")) << c.via;
    // Both "env-discord-secret" and "flag-discord-secret" contain this substring, so one check
    // covers either token leaking into the log.
    EXPECT_THAT(log(), Not(HasSubstr("discord-secret")));
    // Watch-only: still alive, still holding the node.
    EXPECT_EQ(daemon->wait_exit(300ms), std::nullopt) << c.via;
    // Killed so the next case's daemon can take the node lock.
    daemon->kill();
  }
}

}  // namespace
}  // namespace tess::e2e
