/*
 * Assembles the daemon's production services: process environment, system token sources, real
 * process runner and clock, a starter for detached threads, and a Discord entry point that always
 * fails in this build.
 */
#include "daemon/wiring.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "core/endpoints.hpp"
#include "github/client.hpp"

namespace tess::daemon {

DaemonServices system_daemon_services() {
  DaemonServices services;
  services.getenv = config::process_environment();
  services.token_sources = github::system_token_sources();
  // Each call resolves the token again from the captured sources, so each new client takes
  // whatever token they yield then.
  services.github_client = [endpoints = Endpoints::from_environment(), sources = services.token_sources]() {
    return github::new_default_github_client(endpoints, github::resolve_token(sources));
  };
  services.runner = std::make_shared<SystemProcessRunner>();
  services.clock = std::make_shared<SystemClock>();
  services.start_thread = [](std::function<void()> body) {
    try {
      std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "tessary daemon: fatal: cannot start the watch engine thread: %s\n", e.what());
      std::abort();
    }
  };
  services.discord_main = [](const std::filesystem::path&, config::DaemonConfig,
                             const github::ResolvedToken&) -> Status {
    return fail(Error("not available in this build").wrap("discord client build"));
  };
  return services;
}

}  // namespace tess::daemon
