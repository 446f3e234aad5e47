#include "daemon/poll_loop.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "config/registry.hpp"
#include "core/memory.hpp"
#include "daemon/cycle_task.hpp"
#include "daemon/runtime.hpp"
#include "discord/clock_wait.hpp"

namespace tess::daemon {

std::uint64_t poll_interval(std::uint64_t poll_interval_secs) {
  return std::max(poll_interval_secs, kMinPollIntervalSecs);
}

namespace {

// Lays the board out again for a changed registry and, on success, swaps the
// new board in and takes its Project list. The board operations keep the
// loop's guild; the registry's guild id reaches only the Contents links.
boost::asio::awaitable<void> reprovision(PollLoopSetup& loop, const config::DaemonConfig& registry) {
  log_line(loop.log, fmt::format("registry reloaded — {} projects ({}); reprovisioning", registry.projects.size(),
                                 fmt::join(registry.projects, ", ")));
  const HubServices& services = *loop.context.services;
  const std::shared_ptr<const board::DiscordOps> ops =
      services.board(loop.log, loop.context.rest, loop.guild_id, loop.bot_user_id);
  Result<board::Provisioned> provisioned = co_await run_blocking(*loop.context.runtime, [&] {
    return services.provision(*ops, registry, loop.owner_user_id, *loop.provisioning);
  });
  if (!provisioned) {
    log_line(loop.log, fmt::format("reprovision FAILED: {}", provisioned.error().full()));
    co_return;
  }
  for (const std::string& line : provisioned->report) log_line(loop.log, fmt::format("provision: {}", line));
  loop.board->set(std::move(provisioned->board));
  loop.projects = registry.projects;
}

}  // namespace

boost::asio::awaitable<void> poll_loop(PollLoopSetup loop) {
  std::uint64_t interval = poll_interval(loop.poll_interval_secs);
  log_line(loop.log, fmt::format("poll loop started ({} projects, {}s)", loop.projects.size(), interval));
  const HubServices& services = *loop.context.services;
  for (;;) {
    // The registry read and the log lines are plain file operations, made on
    // the task itself.
    const Result<std::optional<config::DaemonConfig>> reloaded = config::load_daemon_config(loop.config_dir);
    if (!reloaded) {
      log_line(loop.log, fmt::format("registry reload failed ({}) — keeping the last", reloaded.error().full()));
    } else if (!*reloaded) {
      log_line(loop.log, "daemon.toml gone — keeping the last registry");
    } else {
      const config::DaemonConfig& registry = **reloaded;
      interval = poll_interval(registry.poll_interval_secs);
      if (registry.projects != loop.projects) co_await reprovision(loop, registry);
    }

    const std::vector<board::ProjectBoard> snapshot = loop.board->inspect([](const std::optional<board::Board>& held) {
      return held ? held->projects : std::vector<board::ProjectBoard>{};
    });
    for (const board::ProjectBoard& project : snapshot) {
      log_line(loop.log, fmt::format("cycle: {} begin", project.channel_name));
      co_await run_cycle(loop.context, loop.config_dir, loop.log, Identity{loop.bot_user_id, loop.owner_user_id},
                         loop.guild_id, project, loop.cycles);
      log_line(loop.log, fmt::format("cycle: {} end", project.channel_name));
    }

    // The pass read whole boards and freed them again: give that back before the daemon idles.
    give_back_free_memory();

    const SteadyTime wake = services.clock->steady_now() + bounded_wait(interval);
    // The task waits without holding a thread. Only a cancellation of the
    // task ends a wait early, and every later wait would end at once too:
    // the loop ends rather than spin.
    const bool reached = co_await discord::wait_until(*services.clock, wake);
    if (!reached) co_return;
  }
}

void spawn_poll_loop(PollLoopSetup setup) {
  Runtime& runtime = *setup.context.runtime;
  std::shared_ptr<LogSink> log = setup.log;
  spawn_detached(runtime, poll_loop(std::move(setup)), [log = std::move(log)](const std::string& what) {
    log_line(log, fmt::format("poll loop failed: {}", what));
  });
}

}  // namespace tess::daemon
