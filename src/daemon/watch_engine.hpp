#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/records.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "daemon/watch_pass.hpp"
#include "github/client.hpp"

// The Watch engine: the daemon's own thread that fires Watches, whether or
// not the daemon reaches Discord.
namespace tess::daemon {

using GitHubClientFactory = github::ClientFactory;

// What the engine thread works with besides its registry. Nothing here is
// shared with the async side of the daemon.
struct WatchEngineSetup {
  std::filesystem::path config_dir;   // where `daemon.toml` is re-read
  std::shared_ptr<LogSink> log;       // the daemon's log, shared with the async side
  GitHubClientFactory github_client;  // called once per Project per pass
  std::shared_ptr<WatchDelivery> delivery;
  std::shared_ptr<Clock> clock;  // the sleep between passes
};

// Seconds between passes: `poll_interval_secs`, but never less than 10.
std::uint64_t watch_interval_secs(std::uint64_t poll_interval_secs);

// The engine thread's body. Logs its start line, then for ever: re-reads the
// registry (a missing or invalid `daemon.toml` keeps the last Projects and
// interval), runs one Watch pass per Project with a client of its own (the
// first client that cannot be built ends the pass), logs the passes' lines,
// and sleeps for the interval. It reports only through its log; nothing
// ends it. An exception thrown by the clock's sleep leaves it (tests use
// that to stop it).
[[noreturn]] void watch_engine_loop(WatchEngineSetup setup, config::DaemonConfig registry);

}  // namespace tess::daemon
