#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "config/records.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "credentials/token.hpp"
#include "daemon/watch_engine.hpp"

// `tessary daemon run`: the Hub Daemon process.
namespace tess::daemon {

class Runtime;

// The Discord side of the daemon: builds the Discord client and runs the
// gateway on the runtime, blocking the calling thread until the gateway
// client stops (success) or fails (an error whose chain opens with "discord
// client build" or "gateway"). Its lines go to `log`. Tasks it started may
// outlive it on the runtime.
using DiscordMain =
    std::function<Status(Runtime& runtime, const std::filesystem::path& config_dir, config::DaemonConfig registry,
                         const credentials::ResolvedToken& token, std::shared_ptr<LogSink> log)>;

// Runs `body` on a new operating-system thread, with the thread's own stop
// token, and hands the thread over. A system that cannot create the thread
// ends the process.
using ThreadStarter = std::function<std::jthread(std::function<void(std::stop_token)> body)>;

// Everything the daemon reaches outside itself.
struct DaemonServices {
  credentials::TokenSources token_sources;        // where the Discord token is looked up
  GitHubClientFactory github_client;              // the Watch engine's clients
  std::shared_ptr<WatchDelivery> watch_delivery;  // the Watch engine's fires (`orv send`)
  std::shared_ptr<Clock> clock;                   // the engine's sleeps and the watch-only sleep
  ThreadStarter start_thread;
  DiscordMain discord_main;
  // The daemon's one log (`daemon.log` in production): every line of the
  // start-up, the Watch engine and the Discord side goes here.
  std::shared_ptr<LogSink> log;
};

// The daemon: loads the registry, takes the node lock, starts the Watch
// engine thread, looks the Discord token up (the flag first), starts the
// async runtime and runs the Discord side on it. Returns exit code 0 when a
// live daemon already holds the node lock, and 1 when the gateway client
// stops, once the runtime has stopped and destroyed its tasks and the engine
// thread, asked to stop, has ended (after the Project its pass was on, if
// any): nothing it was handed is used once it returns. Without a Discord
// token, or when the Discord side fails, it stays in watch-only mode and
// never returns: the lock stays held, the engine keeps firing Watches and the
// runtime keeps running the tasks already started. Errors (nothing logged, no
// lock left taken): "no daemon.toml in {dir} — this node is not configured
// for the daemon", and the errors of `load_daemon_config` and
// `acquire_daemon_lock`, unchanged; "async runtime: {cause}" when the runtime
// cannot start (the engine thread is stopped and joined first there too).
Result<int> run_daemon(const std::filesystem::path& config_dir, std::optional<std::string> token_flag,
                       const DaemonServices& services);

}  // namespace tess::daemon
