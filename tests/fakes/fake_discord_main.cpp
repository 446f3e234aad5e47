// Standalone fake Discord REST server:
//   fake-discord [--port N] [--guild ID] [--token TOKEN] [--bot-name NAME] [--gateway-url URL]
//                [--gateway-heartbeat-ms N] [--application-flags N]
// prints the chosen port, the guild id, the bot's user id and the application
// id, one per line, and serves until killed. --gateway-heartbeat-ms starts the
// fake gateway too, with that heartbeat interval; GET /gateway/bot leads to it.
// --application-flags sets the flags of the bot's application (its privileged
// intents among them).
// It also serves the control routes under /_fake/ (fakes/fake_discord_control.hpp),
// through which a script adds people, posts their messages and reactions and
// reads the board.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "fakes/fake_discord.hpp"

int main(int argc, char** argv) {
  tess::fakes::FakeDiscord::Options options;
  options.control = true;
  std::string gateway_url;
  long gateway_heartbeat_ms = 0;
  std::optional<std::uint64_t> application_flags;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "fake-discord: %s wants a value\n", flag.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (flag == "--port") {
      options.port = std::atoi(value.c_str());
    } else if (flag == "--guild") {
      options.guild_id = std::strtoull(value.c_str(), nullptr, 10);
      if (options.guild_id == 0) {
        std::fprintf(stderr, "fake-discord: --guild wants a snowflake\n");
        return 2;
      }
    } else if (flag == "--token") {
      options.token = value;
    } else if (flag == "--bot-name") {
      options.bot_name = value;
    } else if (flag == "--gateway-url") {
      gateway_url = value;
    } else if (flag == "--gateway-heartbeat-ms") {
      gateway_heartbeat_ms = std::atol(value.c_str());
      if (gateway_heartbeat_ms <= 0) {
        std::fprintf(stderr, "fake-discord: --gateway-heartbeat-ms wants a positive number\n");
        return 2;
      }
    } else if (flag == "--application-flags") {
      char* end = nullptr;
      application_flags = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0') {
        std::fprintf(stderr, "fake-discord: --application-flags wants a number\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "fake-discord: unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  tess::fakes::FakeDiscord fake(options);
  if (gateway_heartbeat_ms > 0) {
    tess::fakes::FakeDiscordGateway::Options gateway;
    gateway.heartbeat_interval = std::chrono::milliseconds(gateway_heartbeat_ms);
    fake.start_gateway(gateway);
  }
  if (!gateway_url.empty()) fake.set_gateway_url(gateway_url);
  if (application_flags) fake.set_application_flags(*application_flags);
  std::printf("%d\n%llu\n%llu\n%llu\n", fake.port(), static_cast<unsigned long long>(fake.guild_id()),
              static_cast<unsigned long long>(fake.bot_id()), static_cast<unsigned long long>(fake.application_id()));
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
