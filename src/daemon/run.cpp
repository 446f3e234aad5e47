#include "daemon/run.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "config/node_lock.hpp"
#include "config/registry.hpp"
#include "core/memory.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/runtime.hpp"

namespace tess::daemon {
namespace {

[[noreturn]] void watch_only(Clock& clock) {
  for (;;) clock.sleep(std::chrono::hours(1));
}

void stop_and_join(std::jthread& thread) {
  thread.request_stop();
  if (thread.joinable()) thread.join();
}

}  // namespace

Result<int> run_daemon(const std::filesystem::path& config_dir, std::optional<std::string> token_flag,
                       const DaemonServices& services) {
  // Before the engine and the runtime start their threads.
  bound_allocator_arenas();
  TRY_ASSIGN(std::optional<config::DaemonConfig> loaded, config::load_daemon_config(config_dir));
  if (!loaded) return failf("no daemon.toml in {} — this node is not configured for the daemon", config_dir.string());
  config::DaemonConfig registry = std::move(*loaded);

  TRY_ASSIGN(const config::NodeLock lock, config::acquire_daemon_lock(config_dir));
  if (lock.kind == config::NodeLock::Kind::Held) {
    log_line(services.log, "spawn refused: node lock held by a live daemon");
    return 0;
  }
  log_line(services.log, fmt::format("daemon v{} starting (pid {})", TESSARY_VERSION, ::getpid()));

  // The engine starts before the Discord token is looked for, so Watches
  // fire whether or not the daemon ever reaches Discord. It gets copies of
  // its own and never touches the Discord side.
  // The engine keeps the answers of its own reads, so that a pass over
  // nothing changed costs nothing of the tokens' budgets.
  WatchEngineSetup engine{config_dir, services.log,
                          github::keeping_answers(services.github_client, std::make_shared<github::KeptAnswers>()),
                          services.watch_delivery, services.clock};
  // The thread is joined before this returns, on every path: it borrows the
  // caller's clock, process runner and credential sources.
  std::jthread engine_thread =
      services.start_thread([engine = std::move(engine), registry](std::stop_token stop) mutable {
        watch_engine_loop(std::move(engine), std::move(registry), std::move(stop));
      });

  auto token = credentials::discord_token(services.token_sources, std::move(token_flag));
  if (!token) {
    log_line(services.log,
             fmt::format("no Discord token ({}) — watch-only mode, gateway withheld", token.error().full()));
    watch_only(*services.clock);
  }
  log_line(services.log, fmt::format("discord token via {}", credentials::debug_provenance(token->provenance)));

  TRY_ASSIGN(std::unique_ptr<Runtime> runtime, Runtime::start());

  const Status ended = services.discord_main(*runtime, config_dir, std::move(registry), *token, services.log);
  if (!ended) {
    // The runtime stays up: a poll loop a READY started goes on with its passes.
    log_line(services.log,
             scrub_secret(fmt::format("gateway dead ({}) — watch-only mode, board paused", ended.error().full()),
                          token->token));
    watch_only(*services.clock);
  }
  // The gateway client stopped on its own: the supervisor restarts the daemon.
  // The runtime goes first: it stops, lets the jobs still running on its
  // pools finish (waits hold no pool thread, so none lasts an interval) and
  // destroys the tasks left waiting.
  runtime.reset();
  // Then the engine: a pass finishes the Project under way and begins no
  // other. That Project's GitHub calls each end within the client's timeout,
  // and each `orv send` within kWatchDeliveryTimeLimit, one Watch after
  // another.
  stop_and_join(engine_thread);
  return 1;
}

}  // namespace tess::daemon
