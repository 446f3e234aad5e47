#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/daemon_node.hpp"
#include "fakes/fake_discord.hpp"

// A daemon node with a Discord token, talking to the loopback fake Discord
// (REST and gateway, one heartbeat a second) and the fake GitHub holding
// acme/hub.
namespace tess::e2e {

// What points a daemon at the fake Discord, with the token the fake accepts.
inline std::vector<std::string> fake_discord_env(const fakes::FakeDiscord& discord) {
  return {"TESSARY_DISCORD_API_URL=" + discord.base_url(), "TESSARY_DISCORD_TOKEN=fake-discord-token"};
}

// The id of the fake guild's channel named exactly so; 0 for none.
inline std::uint64_t fake_channel_id(const fakes::FakeDiscord& discord, const std::string& name) {
  for (const auto& channel : discord.channels())
    if (channel.value("name", "") == name) return std::stoull(channel["id"].get<std::string>());
  return 0;
}

// The id of the channel's thread named exactly so; 0 for none.
inline std::uint64_t fake_thread_id(const fakes::FakeDiscord& discord, std::uint64_t channel, const std::string& name) {
  for (const auto& thread : discord.threads(channel))
    if (thread.value("name", "") == name) return std::stoull(thread["id"].get<std::string>());
  return 0;
}

class DiscordDaemonNode : public DaemonNode {
 protected:
  static inline const std::string kDiscordReadyLine = "gateway ready as tessary-bot — provisioning";
  // What the fake gateway is started with; a test changes it before SetUp.
  fakes::FakeDiscordGateway::Options gateway_options_{.heartbeat_interval = std::chrono::seconds(1)};

  void SetUp() override {
    DaemonNode::SetUp();
    github_.add_repo("acme", "hub");
    gateway_ = &discord_.start_gateway(gateway_options_);
  }

  // A registry of the fake's guild with these Projects, polled every
  // `poll_interval_secs` (by default the shortest interval there is).
  void write_projects(const std::vector<std::string>& projects, int poll_interval_secs = 10) const {
    std::string list;
    for (const auto& project : projects) list += (list.empty() ? "\"" : ", \"") + project + "\"";
    write_registry("guild_id = " + std::to_string(discord_.guild_id()) + "\nprojects = [" + list +
                   "]\npoll_interval_secs = " + std::to_string(poll_interval_secs) + "\n");
  }

  std::unique_ptr<Spawned> start_daemon() { return start({"daemon", "run"}, fake_discord_env(discord_)); }

  // Ends the gateway session and drops the connection: the daemon's Resume is
  // refused, so it identifies afresh and gets a new READY.
  void force_fresh_session() {
    gateway_->invalidate_session();
    gateway_->drop_connection();
  }

  static bool is_command_registration(const fakes::DiscordRequest& request) {
    return request.method == "POST" && request.path.find("/commands") != std::string::npos;
  }
  // Slash-command registrations in the fake's log.
  std::size_t command_posts() const {
    std::size_t posts = 0;
    for (const auto& request : discord_.requests())
      if (is_command_registration(request)) ++posts;
    return posts;
  }
  // "METHOD path" of every request in the fake's log that is neither a read
  // nor a command registration.
  std::vector<std::string> board_writes() const {
    std::vector<std::string> writes;
    for (const auto& request : discord_.requests())
      if (request.method != "GET" && !is_command_registration(request))
        writes.push_back(request.method + " " + request.path);
    return writes;
  }

  fakes::FakeDiscord discord_;
  fakes::FakeDiscordGateway* gateway_ = nullptr;
};

// A daemon node serving the one Project acme/widgets (the channel
// "⚙widgets"), with what the board tests share: the Project's threads by
// name, and interactions delivered through the gateway as Discord delivers
// them. The poll interval is the fixture's: the 10 s floor where a test waits
// for the poll loop's passes, and by default 600 s, so that only the first
// pass and the cycles that the board's own actions start run.
class WidgetsDaemonNode : public DiscordDaemonNode {
 protected:
  using Json = fakes::Json;

  explicit WidgetsDaemonNode(int poll_interval_secs = 600) : poll_interval_secs_(poll_interval_secs) {}

  void SetUp() override {
    DiscordDaemonNode::SetUp();
    github_.add_repo("acme", "widgets");
    write_projects({"acme/widgets"}, poll_interval_secs_);
  }

  std::uint64_t widgets_channel() const { return fake_channel_id(discord_, "⚙widgets"); }
  // The Project's thread named exactly so ("Backlog 0"); 0 for none.
  std::uint64_t thread_named(const std::string& name) const {
    return fake_thread_id(discord_, widgets_channel(), name);
  }

  // Registers the interaction with the fake and delivers it through the
  // gateway; a component's or a modal's carries the message it was used on.
  fakes::InteractionRecord deliver(int type, std::uint64_t channel, std::uint64_t user, std::uint64_t message_id,
                                   const Json& data) {
    const fakes::InteractionRecord record = discord_.add_interaction({type, channel, user, message_id, data});
    Json payload = {{"id", std::to_string(record.id)},
                    {"application_id", std::to_string(discord_.application_id())},
                    {"type", type},
                    {"token", record.token},
                    {"guild_id", std::to_string(discord_.guild_id())},
                    {"channel_id", std::to_string(channel)},
                    {"member", *discord_.member(user)},
                    {"data", data}};
    if (message_id != 0) payload["message"] = *discord_.message_by_id(message_id);
    gateway_->dispatch("INTERACTION_CREATE", payload);
    return record;
  }
  // The interaction once the daemon has answered it `callbacks` times.
  fakes::InteractionRecord answered(const fakes::InteractionRecord& record, std::size_t callbacks = 1) {
    EXPECT_TRUE(wait_until([&] { return discord_.interaction(record.id)->callbacks.size() >= callbacks; },
                           std::chrono::seconds(30)))
        << log();
    return *discord_.interaction(record.id);
  }
  // The content of the interaction's first answer once it reads other than `before`.
  std::string original_text(const fakes::InteractionRecord& record, const std::string& before = "") {
    std::string text;
    EXPECT_TRUE(wait_until(
        [&] {
          const auto now = discord_.interaction(record.id);
          if (!now || !now->original) return false;
          const auto message = discord_.message_by_id(*now->original);
          text = message ? message->value("content", "") : "";
          return text != before;
        },
        std::chrono::seconds(30)))
        << log();
    return text;
  }

 private:
  int poll_interval_secs_;
};

}  // namespace tess::e2e
