#include "host/daemon_words.hpp"

#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <string_view>

#include "config/config_dir.hpp"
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

}  // namespace

int run_daemon_words(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::filesystem::path config_dir = config::config_dir();
  if (args.size() < 2) {
    err << kDaemonUsage << '\n' << std::flush;
    return 2;
  }
  const std::string& word = args[1];
  std::string rest;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i > 2) rest += ' ';
    rest += args[i];
  }

  // The Hub Daemon and its onboarding arrive with the daemon itself.
  if (word == "run" || word == "setup") {
    err << fmt::format("tessary daemon: `daemon {}` is not available in this build", word) << '\n' << std::flush;
    return 1;
  }

  const shell::DaemonAnswer answer = shell::run_daemon_verb(config_dir, word, rest, std::nullopt);
  out << answer.text << '\n' << std::flush;
  return shell::daemon_answer_exit_code(answer);
}

}  // namespace tess::host
