// `tessary daemon run` against the fake Discord (REST and gateway): READY,
// the slash commands, the poll loop's start, reconnects, and the gateway's
// fatal ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/discord_daemon_node.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kReadyLine = "gateway ready as tessary-bot — provisioning";
const std::string kLoopLine = "poll loop started (1 projects, 10s)";

class E2eDaemonGateway : public DiscordDaemonNode {
 protected:
  void SetUp() override {
    // No heartbeat within a test: one sent as a close frame and a reset come
    // fails before the close frame is read, and the connection then ends
    // without its code.
    gateway_options_.heartbeat_interval = std::chrono::seconds(600);
    DiscordDaemonNode::SetUp();
    write_projects({"acme/hub"});
  }
};

TEST_F(E2eDaemonGateway, ReadyRegistersTheCommandsAndStartsOnePollLoopWhateverReadyFollows) {
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line(kReadyLine)) << log();
  ASSERT_TRUE(wait_for_line(kLoopLine)) << log();

  // Identify: the daemon's intents, one shard, no presence.
  const auto frames = gateway_->frames();
  const auto identify = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.op() == 2; });
  ASSERT_NE(identify, frames.end());
  EXPECT_EQ(identify->json["d"]["intents"], 34305);
  EXPECT_EQ(identify->json["d"]["shard"], (nlohmann::json{0, 1}));
  EXPECT_FALSE(identify->json["d"].contains("presence"));

  // The five commands, in order, under READY's application.
  ASSERT_TRUE(wait_until([&] { return discord_.guild_commands().size() == 5; }, 30s));
  std::vector<std::string> names;
  for (const auto& command : discord_.guild_commands()) names.push_back(command["name"].get<std::string>());
  EXPECT_EQ(names,
            (std::vector<std::string>{"tessarist", "new-milestone", "pick-milestone", "tessary-help", "request"}));
  const auto request = discord_.guild_commands().back();
  EXPECT_EQ(request["options"][0]["min_value"], 1);
  EXPECT_EQ(log().find("registration failed"), std::string::npos) << log();

  // A reconnect without resume: READY again, the commands again, no second loop.
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; }, 30s));
  force_fresh_session();
  ASSERT_TRUE(wait_for_line(kReadyLine, 2)) << log();
  ASSERT_TRUE(wait_until([&] { return command_posts() == 10; }, 30s)) << log();
  EXPECT_EQ(discord_.guild_commands().size(), 5u);
  EXPECT_EQ(count(kLoopLine), 1u) << log();
  EXPECT_EQ(daemon->wait_exit(100ms), std::nullopt);
  daemon->kill();
}

TEST_F(E2eDaemonGateway, AFatalCloseLeavesTheDaemonAliveInWatchOnlyMode) {
  using Ending = fakes::FakeDiscordGateway::CloseEnding;
  struct Case {
    const char* name;
    bool on_identify;  // refuse the Identify itself, as for a bad token
    std::uint16_t code;
    Ending ending;  // Reset: the close frame, then a reset at once, so that the daemon's echo fails
  };
  const Case cases[] = {{"disallowed intents", false, 4014, Ending::Handshake},
                        {"invalid token", true, 4004, Ending::Handshake},
                        {"disallowed intents, then a reset", false, 4014, Ending::Reset},
                        {"invalid token, then a reset", true, 4004, Ending::Reset}};
  for (const auto& c : cases) {
    std::filesystem::remove(config_dir() / "daemon.log");
    gateway_->close_on_identify(c.on_identify ? std::optional<std::uint16_t>(c.code) : std::nullopt, c.ending);
    auto daemon = start_daemon();
    if (!c.on_identify) {
      ASSERT_TRUE(wait_for_line(kReadyLine)) << c.name << log();
      gateway_->close_with(c.code, c.ending);
    }
    ASSERT_TRUE(wait_until([&] { return log().find("gateway dead (gateway: ") != std::string::npos; }, 60s))
        << c.name << log();
    EXPECT_THAT(log(), HasSubstr("gateway dead (gateway: closed by Discord with code " + std::to_string(c.code) + " ("))
        << c.name;
    EXPECT_THAT(log(), HasSubstr(") — watch-only mode, board paused\n")) << c.name;
    EXPECT_THAT(log(), HasSubstr("watch engine started (1 repos, 10s) — independent of the gateway\n")) << c.name;
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("fake-discord-token"))) << c.name;
    EXPECT_EQ(daemon->wait_exit(500ms), std::nullopt) << c.name;
    daemon->kill();
  }
}

}  // namespace
}  // namespace tess::e2e
