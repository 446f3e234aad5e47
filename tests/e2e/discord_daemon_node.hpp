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

  void SetUp() override {
    DaemonNode::SetUp();
    github_.add_repo("acme", "hub");
    fakes::FakeDiscordGateway::Options options;
    options.heartbeat_interval = std::chrono::seconds(1);
    gateway_ = &discord_.start_gateway(options);
  }

  // A registry of the fake's guild with these Projects and the shortest poll interval.
  void write_projects(const std::vector<std::string>& projects) const {
    std::string list;
    for (const auto& project : projects) list += (list.empty() ? "\"" : ", \"") + project + "\"";
    write_registry("guild_id = " + std::to_string(discord_.guild_id()) + "\nprojects = [" + list +
                   "]\npoll_interval_secs = 10\n");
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

}  // namespace tess::e2e
