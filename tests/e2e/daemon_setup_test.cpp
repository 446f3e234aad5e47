// `daemon setup` through the real binary: on the command line, as the shell's
// structured `daemon` op, and with a real (private) Secret Service keyring,
// always against the loopback fake Discord server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "e2e/daemon_node.hpp"
#include "fakes/fake_discord.hpp"
#include "support/setup_texts.hpp"
#include "support/test_support.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using setup_texts::kClosingNote;
using setup_texts::kNoKeyring;
using setup_texts::kNotRunning;
using setup_texts::kStoredLine;
using test_support::slurp;
using ::testing::HasSubstr;
using ::testing::Not;

// The fake Discord server is given this token in discord_options; RefusesATokenDiscordRejects
// shows any other token gets a 401. Every setup() call also checks that this string never appears
// in standard output.
const std::string kToken = "e2e-SECRET-bot-token";

// Adds a loopback fake Discord server to DaemonNode. gtest builds a new fixture for each test, so
// each test gets its own server and its own request log.
class E2eDaemonSetup : public DaemonNode {
 protected:
  // The application flags are set before any test body runs, so every setup call in every test
  // sees the same application state.
  E2eDaemonSetup() : discord_(discord_options()) { discord_.set_application_flags((1ULL << 18) | (1ULL << 14)); }

  // Guild 515151, named "Requests", is the guild that the texts from complete() and invite() and
  // the daemon.toml contents expect.
  static fakes::FakeDiscord::Options discord_options() {
    fakes::FakeDiscord::Options o;
    o.token = kToken;
    o.guild_id = 515151;
    o.guild_name = "Requests";
    return o;
  }

  // Points the binary at the fake server, with any extra entries appended after the URL. For
  // example, passing token_env gives two entries: the URL, then TESSARY_DISCORD_TOKEN.
  Argv discord_env(const Argv& extra = {}) const {
    Argv env{"TESSARY_DISCORD_API_URL=" + discord_.base_url()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // `tessary daemon setup ARGS...`: its standard output; it always exits 0 with nothing on standard error.
  std::string setup(const Argv& args, const Argv& extra_env = {}) {
    Argv argv{"daemon", "setup"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto process = start(argv, discord_env(extra_env));
    // EXPECT is used rather than ASSERT, so a wrong exit code or stray stderr is still reported
    // alongside the output comparison the caller makes.
    EXPECT_EQ(process->wait_exit(), 0);
    EXPECT_EQ(err(), "");
    EXPECT_THAT(out(), Not(HasSubstr(kToken)));
    return out();
  }

  // Builds the expected success text. For example, projects=2 gives "Setup complete: guild 515151
  // · 2 project(s) → <config_dir>/daemon.toml." followed by the kNotRunning and kClosingNote
  // lines.
  std::string complete(std::size_t projects) const {
    return "Setup complete: guild 515151 · " + std::to_string(projects) + " project(s) → " +
           (config_dir() / "daemon.toml").string() + ".\n" + kNotRunning + "\n" + kClosingNote + "\n";
  }
  // The client_id comes from the fake's own application id, so the expected link follows whatever
  // id the fake reports.
  std::string invite() const {
    return "Bot \"tessary-bot\" is not in any server yet. Have the user create the Requests server (a plain new "
           "Discord server), then open this invite link and add the bot to it:\n"
           "https://discord.com/oauth2/authorize?client_id=" +
           std::to_string(discord_.application_id()) +
           "&scope=bot%20applications.commands&permissions=2252126499712080\n"
           "When that's done, run: daemon setup\n";
  }

  fakes::FakeDiscord discord_;
};

TEST_F(E2eDaemonSetup, OnboardsFromTheCommandLineWithoutAKeyring) {
  EXPECT_THAT(setup({}), ::testing::StartsWith("daemon setup — no bot token stored yet. Walk the user through the "
                                               "portal:\n"));
  // The portal walkthrough is produced without contacting Discord at all.
  EXPECT_TRUE(discord_.requests().empty());

  // This node has no keyring: the token is proven, but cannot be kept.
  const std::string refused = setup({"--token", kToken, "--project", "acme/hub"});
  EXPECT_THAT(refused, ::testing::StartsWith("daemon setup: token validated but storing it failed: secret store write "
                                             "'tessary-discord-token' failed: "));
  EXPECT_THAT(refused, ::testing::EndsWith("\n" + kNoKeyring + "\n"));
  // The token was checked against Discord before storing it failed. Each of these three requests
  // identifies itself with the daemon's user agent.
  EXPECT_EQ(discord_.requests().size(), 3u);
  for (const auto& r : discord_.requests()) EXPECT_EQ(r.header("user-agent"), "tessary-hub-daemon");

  // The variable stands in for the keyring.
  const Argv token_env{"TESSARY_DISCORD_TOKEN=" + kToken};
  // With no guilds listed, setup answers with the invite text. It parks the requested projects in
  // daemon-setup.toml until a later run can finish.
  discord_.set_listed_guilds({});
  EXPECT_EQ(setup({"--project", "acme/hub", "--project", "acme/tools"}, token_env), invite());
  EXPECT_EQ(slurp(config_dir() / "daemon-setup.toml"), "projects = [\"acme/hub\", \"acme/tools\"]\n");

  // Once the guild is listed, a bare rerun picks up both parked projects. It writes daemon.toml
  // and deletes the pending file.
  discord_.set_listed_guilds({{515151, "Requests"}});
  EXPECT_EQ(setup({}, token_env), complete(2));
  EXPECT_EQ(slurp(config_dir() / "daemon.toml"),
            "guild_id = 515151\nprojects = [\n    \"acme/hub\",\n    \"acme/tools\",\n]\npoll_interval_secs = 60\n");
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "daemon-setup.toml"));

  // An existing daemon.toml wins over any new flag; --guild 1 is ignored, and the run only reports
  // the stored configuration.
  EXPECT_EQ(setup({"--guild", "1"}, token_env), "daemon setup: already configured — guild 515151, 2 project(s) in " +
                                                    (config_dir() / "daemon.toml").string() +
                                                    ". Edit or delete that file to reconfigure.\n");

  // A refusal is an answer too, still with exit code 0.
  EXPECT_EQ(setup({"--frob"}), "daemon setup: unknown setup flag '--frob' — use --token / --project / --guild\n");
}

TEST_F(E2eDaemonSetup, RefusesATokenDiscordRejects) {
  // A rejected token leaves nothing behind, not even the pending projects file.
  EXPECT_EQ(setup({"--token", "not-the-bot-token", "--project", "acme/hub"}),
            "daemon setup: Discord refused that token (GET /users/@me: Discord API error 401: 401: Unauthorized "
            "(code 0)). Re-check step 2 (Bot tab → Reset Token) and try again. The token was NOT stored.\n");
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "daemon-setup.toml"));
}

TEST_F(E2eDaemonSetup, AnswersTheStructuredDaemonOpThroughTheShell) {
  // The JSON payload is HTML-escaped inside the EVENT frame. Its opts string carries the token and
  // a project, just like the command-line flags.
  const std::string frame =
      R"(<EVENT type="shell_command" from="agent-1" op="daemon">{&quot;op&quot;:&quot;setup&quot;,&quot;opts&quot;:&quot;--token )" +
      kToken + R"( --project acme/hub&quot;}</EVENT>)";
  const std::string walk_frame =
      R"(<EVENT type="shell_command" from="agent-1" op="daemon">{&quot;op&quot;:&quot;setup&quot;}</EVENT>)";
  // The token frame is queued only after the first answer has been sent, so the two answers arrive
  // in a known order.
  orv_.queue_frames({walk_frame});
  auto shell = start({"--link", "L-123", "--id", "shell-1"}, discord_env());
  // Builds a wait_for predicate that is satisfied once at least n "send" calls have been recorded.
  auto sends = [](std::size_t n) {
    return [n](const std::vector<fakes::OrvCall>& seen) {
      std::size_t count = 0;
      for (const auto& call : seen) count += call.op() == "send" ? 1 : 0;
      return count >= n;
    };
  };
  orv_.wait_for(sends(1));
  orv_.queue_frames({frame});
  const auto calls = orv_.wait_for(sends(2));
  // Stops the shell only after both answers have been seen.
  shell.reset();

  std::vector<fakes::OrvCall> answers;
  for (const auto& call : calls)
    if (call.op() == "send") answers.push_back(call);
  ASSERT_EQ(answers.size(), 2u);
  // The answer goes back to the requesting agent and names this shell's id as the sender.
  EXPECT_EQ(answers[0].argv, (Argv{"send", "agent-1", "--from", "shell-1"}));
  EXPECT_THAT(answers[0].stdin_data,
              ::testing::StartsWith("daemon setup — no bot token stored yet. Walk the user through the portal:\n"));
  // No keyring on this node: the same answer the command line gives.
  EXPECT_THAT(answers[1].stdin_data,
              ::testing::StartsWith("daemon setup: token validated but storing it failed: secret store write "
                                    "'tessary-discord-token' failed: "));
  // Unlike the command-line output, the shell answer carries no trailing newline after kNoKeyring.
  EXPECT_THAT(answers[1].stdin_data, ::testing::EndsWith("\n" + kNoKeyring));
  EXPECT_THAT(answers[1].stdin_data, Not(HasSubstr(kToken)));
  // Same request count as the command line: only the frame carrying the token reaches Discord.
  EXPECT_EQ(discord_.requests().size(), 3u);
}

// The token kept in a real keyring: a private D-Bus session with its own
// gnome-keyring-daemon, every per-user file in the scratch directory.
TEST_F(E2eDaemonSetup, StoresTheTokenInTheSecretServiceKeyring) {
  // Gives the keyring session its own home and XDG directories, each restricted to the owner, all
  // under scratch_.
  const std::filesystem::path home = scratch_ / "keyring-home";
  for (const char* sub : {"data", "config", "cache", "run"}) {
    std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / sub, std::filesystem::perms::owner_all);
  }
  // Unlocks a fresh keyring, exiting 90 if that fails. It then stores the token through setup,
  // reads it back with secret-tool, and reruns setup with only --guild and no token.
  const std::string script = R"sh(
printf 'tessary-e2e-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90
"$1" daemon setup --token "$2" --project acme/hub; echo "exit $?"
echo "lookup [$(secret-tool lookup target tessary-discord-token)]"
"$1" daemon setup --guild 515151; echo "exit $?"
)sh";
  // env -i clears the environment, so only the variables listed here reach the private D-Bus
  // session. After "sh -c script", the next "sh" becomes $0, the binary becomes $1, and the token
  // becomes $2.
  std::vector<std::string> argv{"env",
                                "-i",
                                "PATH=/usr/bin:/bin",
                                "LANG=C.UTF-8",
                                "HOME=" + home.string(),
                                "XDG_DATA_HOME=" + (home / "data").string(),
                                "XDG_CONFIG_HOME=" + (home / "config").string(),
                                "XDG_CACHE_HOME=" + (home / "cache").string(),
                                "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                "TESSARY_CONFIG_DIR=" + config_dir().string(),
                                "TESSARY_DISCORD_API_URL=" + discord_.base_url(),
                                "dbus-run-session",
                                "--",
                                "sh",
                                "-c",
                                script,
                                "sh",
                                TESSARY_BIN,
                                kToken};
  // Two listed guilds force the first run to stop and ask which one is the Requests server.
  discord_.set_listed_guilds({{1, "Games"}, {515151, "Requests"}});
  SystemProcessRunner runner;
  const auto ran = runner.run({argv, {}, 120s});
  ASSERT_TRUE(ran) << ran.error().full();
  ASSERT_FALSE(ran->timed_out) << ran->stdout_data << ran->stderr_data;
  // The script's last command is an echo, so a nonzero code here comes from the keyring start (90)
  // or from the session itself.
  ASSERT_EQ(ran->exit_code, 0) << ran->stdout_data << ran->stderr_data;
  // The second call finds the token in the keyring alone.
  EXPECT_EQ(ran->stdout_data, kStoredLine +
                                  "\nBot is in several servers — which is the Requests server?\n  1 — Games\n  "
                                  "515151 — Requests\nRe-run: daemon setup \"--guild <id>\"\nexit 0\nlookup [" +
                                  kToken + "]\n" + complete(1) + "exit 0\n")
      << ran->stderr_data;
  EXPECT_EQ(slurp(config_dir() / "daemon.toml"),
            "guild_id = 515151\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n");
  ASSERT_EQ(discord_.requests().size(), 6u);
  // The final request authenticates with the token taken from the keyring, since the second run
  // was given none.
  EXPECT_EQ(discord_.requests().back().header("authorization"), "Bot " + kToken);
}

}  // namespace
}  // namespace tess::e2e
