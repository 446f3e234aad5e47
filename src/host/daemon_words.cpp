/*
 * Answers `tessary daemon` subcommands: with no subcommand it prints the usage, `setup` and `run`
 * go straight to the daemon code, and any other word goes to the shell's daemon verb. For `run` it
 * first wires the process services into the daemon's and the hub's service sets, including the
 * Discord board factory and the single daemon log.
 */
#include "host/daemon_words.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "board/discord_board.hpp"
#include "core/log_sink.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/discord_main.hpp"
#include "daemon/run.hpp"
#include "host/instance.hpp"
#include "host/setup_bindings.hpp"
#include "host/shell_loop.hpp"
#include "orv/orv_client.hpp"
#include "shell/verbs/daemon.hpp"

namespace tess::host {
namespace {

constexpr std::string_view kDaemonUsage =
    "tessary daemon <subcommand>\n"
    "\n"
    "  run                          serve the Hub Daemon (the supervisor's entry point)\n"
    "  status                       report the node-local daemon: pid and version\n"
    "  project <list|add|remove [owner/repo]>\n"
    "                               the Hub's Project registry. `add` takes no repo — it\n"
    "                               registers the invoking shell instance's bound repo, so\n"
    "                               it is not available from this CLI. `remove` defaults to\n"
    "                               that repo and accepts an explicit one.\n"
    "  setup [--token T ...]        agent-driven Discord onboarding\n"
    "\n"
    "Lifecycle belongs to orv's supervisor — tessary does not start, stop or restart\n"
    "the Hub Daemon. Inspect it with: orv adapter service status tessary\n";

// A shared handle to an object the entry keeps for the life of the process.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
  // The aliasing constructor with an empty owner gives a pointer that shares no ownership and
  // never deletes the object, so the object must outlive every copy.
  return std::shared_ptr<T>(std::shared_ptr<T>{}, &object);
}

// The daemon's view of the process services.
daemon::DaemonServices daemon_services(const Services& services) {
  daemon::DaemonServices wired;
  wired.token_sources.environment = &services.environment;
  wired.token_sources.credentials = &services.credentials;
  wired.token_sources.runner = &services.processes;
  // The GitHub client and clock are set on `wired` before the hub copies them, so the hub and the
  // board factory share those instances rather than empty pointers.
  wired.github_client = github_client_factory(services);
  wired.watch_delivery = std::make_shared<daemon::OrvWatchDelivery>(
      orv::resolve_orv_bin(std::nullopt, services.environment), borrowed(services.processes));
  wired.clock = borrowed(services.clock);
  // std::jthread throws std::system_error when no thread can be started; that is reported on
  // stderr and the process aborts instead of returning a result.
  wired.start_thread = [](std::function<void(std::stop_token)> body) {
    try {
      return std::jthread(std::move(body));
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "tessary daemon: fatal: cannot start the watch engine thread: %s\n", e.what());
      std::abort();
    }
  };
  daemon::HubServices hub;
  hub.discord_api = services.endpoints.discord_api;
  hub.agents = services.agents;
  hub.clock = wired.clock;
  hub.github = wired.github_client;
  // role_names is copied when the factory is made, so it holds whatever hub.role_names is at this
  // point; later changes to hub do not reach the board.
  hub.board = [github = wired.github_client, role_names = hub.role_names](
                  std::shared_ptr<LogSink> log, std::shared_ptr<discord::DiscordClient> rest, std::uint64_t guild_id,
                  std::uint64_t bot_user_id) -> std::shared_ptr<const board::DiscordOps> {
    return std::make_shared<board::DiscordBoard>(std::move(log), std::move(rest), guild_id, bot_user_id, github,
                                                 role_names);
  };
  wired.discord_main = daemon::discord_main(std::move(hub));
  // The one log of the whole daemon, handed down from here.
  wired.log = std::make_shared<daemon::DaemonLog>(services.config_dir);
  return wired;
}

}  // namespace

int run_daemon_words(const std::vector<std::string>& args, const Services& services, std::ostream& out,
                     std::ostream& err) {
  const std::filesystem::path& config_dir = services.config_dir;
  if (args.size() < 2) {
    err << kDaemonUsage << '\n' << std::flush;
    return 2;
  }
  const std::string& word = args[1];
  std::string rest;
  // The words after the subcommand are joined with single spaces: ["daemon", "project", "remove",
  // "o/r"] gives word "project" and rest "remove o/r".
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i > 2) rest += ' ';
    rest += args[i];
  }

  if (word == "setup") {
    out << daemon::run_daemon_setup(config_dir, rest, setup_bindings(services)) << '\n' << std::flush;
    return 0;
  }
  if (word == "run") {
    // The token is looked for among all arguments; a failed run is reported with its full error
    // text and exits 1, otherwise the daemon's own return value becomes the exit code.
    const auto ended = daemon::run_daemon(config_dir, flag_value(args, "--discord-token"), daemon_services(services));
    if (!ended) {
      err << "tessary daemon: " << ended.error().full() << '\n' << std::flush;
      return 1;
    }
    return *ended;
  }

  const shell::DaemonAnswer answer = shell::run_daemon_verb(config_dir, word, rest, std::nullopt);
  out << answer.text << '\n' << std::flush;
  return shell::daemon_answer_exit_code(answer);
}

}  // namespace tess::host
