#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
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

// The engine thread's body. Logs its start line, then until a stop is
// requested on `stop` (the default token never has one): re-reads the
// registry (a missing or invalid `daemon.toml` keeps the last Projects and
// interval), runs one Watch pass per Project with a client of its own (the
// first client that cannot be built ends the pass), logs the passes' lines,
// and sleeps for the interval. It reports only through its log; nothing but
// the stop ends it. The stop wakes the sleep; during a pass, the Project under
// way (and the call it is in) runs to its end and no other begins. An
// exception thrown by the clock's sleep leaves it (tests use that to stop it).
void watch_engine_loop(WatchEngineSetup setup, config::DaemonConfig registry, std::stop_token stop = {});

}  // namespace tess::daemon
