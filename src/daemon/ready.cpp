#include "daemon/ready.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "config/registry.hpp"
#include "daemon/poll_loop.hpp"
#include "daemon/runtime.hpp"
#include "discord/client.hpp"
#include "discord/models.hpp"
#include "interactions/dispatch.hpp"
#include "interactions/hub.hpp"

namespace tess::daemon {

namespace {

// The owner of the bot's application (the team's owner for an application a
// team owns); the bot itself when it cannot be read.
boost::asio::awaitable<std::uint64_t> owner_user_id(const GatewayContext& context, std::uint64_t bot_user_id) {
  const Result<discord::Application> application =
      co_await run_blocking(*context.runtime, [&]() -> Result<discord::Application> {
        TRY_ASSIGN(const json::Value answer, context.rest->request("GET", "/oauth2/applications/@me"));
        return discord::read_application(answer);
      });
  if (!application) co_return bot_user_id;
  co_return application->owner_user_id().value_or(bot_user_id);
}

// `daemon.toml` as it is now; the start-up registry when it cannot be read.
config::DaemonConfig current_registry(const HubHandler& handler) {
  Result<std::optional<config::DaemonConfig>> reloaded = config::load_daemon_config(handler.config_dir);
  if (reloaded && *reloaded) return std::move(**reloaded);
  return handler.config;
}

}  // namespace

boost::asio::awaitable<void> on_ready(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                      discord::Ready ready) {
  const std::filesystem::path& dir = handler->config_dir;
  const std::shared_ptr<LogSink>& log = handler->log;
  const HubServices& services = *context.services;
  const std::uint64_t bot_user_id = ready.user.id;
  const std::uint64_t guild_id = handler->config.guild_id;

  // 1. Who we are.
  log_line(log, fmt::format("gateway ready as {} — provisioning", ready.user.username));

  // 2. Who owns us, recorded at every READY before anything else happens.
  const std::uint64_t owner = co_await owner_user_id(context, bot_user_id);
  handler->identity.set(Identity{bot_user_id, owner});

  if (guild_id == 0) {
    log_line(log, "guild_id is 0 — no board and no slash commands");
    co_return;
  }

  // 3. The guild's roles, kept for the capability checks of the
  // interactions, which then need no Discord call of their own; a failed
  // listing leaves them to the next one.
  (void)co_await run_blocking(*context.runtime, [&] {
    return services.role_names->keep_listing(
        [&] { return interactions::rest_discord_direct(context.rest, guild_id)->list_roles(); });
  });

  // 4. The board, from the registry as it is now, so that a READY after an
  // edit of daemon.toml neither brings back a removed Project nor drops an
  // added one. The operations work on the start-up guild.
  const config::DaemonConfig registry = current_registry(*handler);
  const std::shared_ptr<const board::DiscordOps> ops =
      services.board(handler->log, context.rest, guild_id, bot_user_id);
  Result<board::Provisioned> provisioned = co_await run_blocking(
      *context.runtime, [&] { return services.provision(*ops, registry, owner, *handler->provisioning); });
  if (!provisioned) {
    log_line(log, fmt::format("provision FAILED: {}", provisioned.error().full()));
  } else {
    if (provisioned->report.empty()) log_line(log, "provision: guild already consistent");
    for (const std::string& line : provisioned->report) log_line(log, fmt::format("provision: {}", line));
    handler->board->set(std::move(provisioned->board));
  }

  // 5. The slash commands, all of them at every READY, whatever step 4 did.
  const std::string path = fmt::format("/applications/{}/guilds/{}/commands", ready.application_id, guild_id);
  for (const json::Value& body : interactions::slash_command_definitions()) {
    const Result<json::Value> registered =
        co_await run_blocking(*context.runtime, [&] { return context.rest->request("POST", path, {}, body); });
    if (!registered)
      log_line(log,
               fmt::format("/{} registration failed: {}", body["name"].get<std::string>(), registered.error().full()));
  }

  // 6. The poll loop, started by the first READY that finds a board.
  const bool has_board =
      handler->board->inspect([](const std::optional<board::Board>& held) { return held.has_value(); });
  if (!has_board || handler->cycle_started.exchange(true)) co_return;
  spawn_poll_loop(PollLoopSetup{
      dir,
      registry.projects,
      context,
      bot_user_id,
      owner,
      handler->board,
      guild_id,
      registry.poll_interval_secs,
      handler->cycles,
      handler->provisioning,
      handler->log,
  });
}

}  // namespace tess::daemon
