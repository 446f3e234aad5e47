/*
 * Runs the Watch engine's loop. An Engine holds the Projects and interval last read from the
 * registry, and watch_engine_loop alternates Engine::pass and Engine::sleep until a stop is seen.
 * Each pass first reloads `daemon.toml`, then runs watch_cycle for each Project with a freshly
 * built GitHub client, logging every report line after scrubbing token text from it. Projects and
 * interval change only on a successful reload, so a bad file keeps the engine running on the last
 * good registry.
 */
#include "daemon/watch_engine.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "config/registry.hpp"
#include "daemon/daemon_log.hpp"

namespace tess::daemon {
namespace {

// Floor for the pause between passes: a poll interval of 0 or 3 still waits 10 s.
constexpr std::uint64_t kMinimumIntervalSecs = 10;

class Engine {
 public:
  Engine(WatchEngineSetup setup, config::DaemonConfig registry)
      : setup_(std::move(setup)),
        projects_(std::move(registry.projects)),
        interval_secs_(watch_interval_secs(registry.poll_interval_secs)) {}

  void announce() {
    log(fmt::format("watch engine started ({} repos, {}s) — independent of the gateway", projects_.size(),
                    interval_secs_));
  }

  // No Project begins once a stop is requested.
  void pass(const std::stop_token& stop) {
    // Reloading before the loop means a Project added to daemon.toml is watched on this very pass,
    // and a removed one is not.
    reload();
    for (const config::OwnerRepo& project : projects_) {
      // run_project returns false only when no GitHub client can be built; the remaining Projects
      // then wait for the next pass.
      if (stop.stop_requested() || !run_project(project)) break;
    }
  }

  // False when a stop ended the sleep.
  bool sleep(const std::stop_token& stop) { return setup_.clock->sleep(bounded_wait(interval_secs_), stop); }

 private:
  void log(std::string_view line) const { log_line(setup_.log, line); }

  void reload() {
    auto loaded = config::load_daemon_config(setup_.config_dir);
    if (!loaded) {
      log(fmt::format("watch engine: registry reload failed ({}) — keeping the last", loaded.error().full()));
      return;
    }
    // The outer result is the read itself; an empty inner optional means the file is missing.
    if (!*loaded) {
      log("watch engine: daemon.toml gone — keeping the last registry");
      return;
    }
    config::DaemonConfig& fresh = **loaded;
    // The interval is taken on every successful reload, while the line below is logged only when
    // the Project list changes.
    interval_secs_ = watch_interval_secs(fresh.poll_interval_secs);
    if (fresh.projects != projects_)
      log(fmt::format("watch engine: registry reloaded — {} repos ({})", fresh.projects.size(),
                      fmt::join(fresh.projects, ", ")));
    projects_ = std::move(fresh.projects);
  }

  // One Project's pass; false when the pass over the remaining Projects must end.
  bool run_project(const config::OwnerRepo& project) {
    // GitHub's and `orv`'s texts reach these lines; none may carry a token:
    // neither the one the client started with nor one a 401 made it resolve anew.
    std::string first_token;
    std::string last_token;
    // Both tokens are scrubbed because the client may switch to a newly resolved token during the
    // cycle.
    const auto clean = [&](std::string line) {
      return scrub_secret(scrub_secret(std::move(line), first_token), last_token);
    };
    try {
      auto client = setup_.github_client();
      if (!client) {
        log(fmt::format("watch engine: no GitHub client: {}", client.error().full()));
        return false;
      }
      first_token = client->token_text();
      const auto report = watch_cycle(*client, project.owner(), project.repo(), *setup_.delivery);
      // Read after the cycle so a token resolved during it is scrubbed too.
      last_token = client->token_text();
      if (!report) {
        log(clean(fmt::format("watch {}: cycle failed: {}", project.text(), report.error().full())));
        // A failed cycle is logged but still returns true, so one Project's error does not stop
        // the others.
        return true;
      }
      for (const std::string& line : *report) log(clean(fmt::format("watch {}: {}", project.text(), line)));
    } catch (const std::exception& e) {
      // Nothing one Project meets may end the engine.
      log(clean(fmt::format("watch {}: cycle failed: {}", project.text(), e.what())));
    }
    return true;
  }

  WatchEngineSetup setup_;
  std::vector<config::OwnerRepo> projects_;
  std::uint64_t interval_secs_;
};

}  // namespace

std::uint64_t watch_interval_secs(std::uint64_t poll_interval_secs) {
  return std::max(poll_interval_secs, kMinimumIntervalSecs);
}

void watch_engine_loop(WatchEngineSetup setup, config::DaemonConfig registry, std::stop_token stop) {
  Engine engine(std::move(setup), std::move(registry));
  engine.announce();
  for (;;) {
    engine.pass(stop);
    // Checking the stop after the pass ends the loop without one more sleep; a false sleep means
    // the stop woke it.
    if (stop.stop_requested() || !engine.sleep(stop)) return;
  }
}

}  // namespace tess::daemon
