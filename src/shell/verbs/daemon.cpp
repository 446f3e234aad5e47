/*
 * Implements the daemon verb: it reports the Hub Daemon's status and edits the node's Project
 * registry through the config layer, and never starts or stops anything. probe_daemon_status loads
 * the daemon config, then probes the node lock, and status_line turns the resulting variant into
 * one line. run_daemon_verb dispatches on the op, and run_daemon_project splits the rest into
 * words for list, add and remove. Add only ever uses the invoking instance's bound repo, while
 * remove may name one. Config errors come back as answer text with exit code 0; only an unknown op
 * yields 2.
 */
#include "shell/verbs/daemon.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/node_lock.hpp"
#include "config/registry.hpp"
#include "core/text.hpp"

namespace tess::shell {
namespace {

// The text for DaemonNotRunning: the config exists but no process holds the node lock.
constexpr std::string_view kNotRunning =
    "daemon: not running — the orv daemon's supervisor owns the Hub Daemon's lifecycle (declared as a "
    "ResidentService, start = \"boot\"). Tessary no longer starts, stops or restarts it. Inspect with: orv adapter "
    "service status tessary";

// The short wording is used by render_daemon_status; the verb's own status and the project list
// use the one naming the missing file.
constexpr std::string_view kNotConfigured = "daemon: not configured on this node";
constexpr std::string_view kNotConfiguredNoFile = "daemon: not configured on this node (no daemon.toml)";

constexpr std::string_view kNoBinding =
    "acts on the invoking instance's bound repo, and there is none here (an unbound instance, or the `tessary "
    "daemon` CLI outside a shell)";

// The answer for the start, stop, restart and ensure ops, which still parse but do nothing.
std::string retired_text(std::string_view op) {
  return fmt::format(
      "daemon: '{}' retired at v0.5.0 — the orv daemon's supervisor is the single start authority for the Hub Daemon "
      "(ResidentService, start = \"boot\"). Tessary holds no start path of its own. Use: orv adapter service status "
      "tessary",
      op);
}

std::string add_refusal(std::string_view repo) {
  return fmt::format(
      "daemon project: add takes no repo (got '{}') — it registers the invoking instance's OWN bound repo, because "
      "repo is never a verb argument. Bind the instance you mean (bind-repo <owner/repo>) and run add there. Only "
      "`remove` names a repo, because un-registering outlives the binding: daemon project \"remove <owner/repo>\".",
      repo);
}

// The poll interval is floored at 10 seconds: poll_interval_secs 3 shows "≤10s", 30 shows "≤30s".
std::string live_in_line(const config::DaemonConfig& config) {
  return fmt::format(
      "Live in ≤{}s — the running daemon re-reads the registry each cycle, so no restart (a restart would drop the "
      "gateway for every other Project).",
      std::max<std::uint64_t>(config.poll_interval_secs, 10));
}

std::string status_line(const DaemonStatus& status, std::string_view not_configured) {
  // A failure is checked first; the std::get below relies on the three other alternatives having
  // returned above, and would throw bad_variant_access for any alternative not handled here.
  if (const auto* failed = std::get_if<DaemonStatusFailed>(&status))
    return "daemon status failed: " + failed->error.full();
  if (std::holds_alternative<DaemonNotConfigured>(status)) return std::string(not_configured);
  if (std::holds_alternative<DaemonNotRunning>(status)) return std::string(kNotRunning);
  const auto& info = std::get<DaemonRunning>(status).info;
  return fmt::format("daemon: running (pid {}, v{})", info.pid, info.version);
}

// An empty registry still answers, as "daemon projects (0):" followed by an empty line.
std::string project_list(const std::filesystem::path& config_dir) {
  auto loaded = config::load_daemon_config(config_dir);
  if (!loaded) return "daemon project list failed: " + loaded.error().full();
  if (!*loaded) return std::string(kNotConfiguredNoFile);
  std::string lines;
  for (const auto& project : (*loaded)->projects) {
    if (!lines.empty()) lines += '\n';
    lines += "  " + project.text();
  }
  return fmt::format("daemon projects ({}):\n{}", (*loaded)->projects.size(), lines);
}

// `argument` is the repository word, null when none was given.
std::string project_add(const std::filesystem::path& config_dir, const std::string_view* argument,
                        const std::optional<std::string>& bound_repo) {
  // Any argument is refused, even one equal to the bound repo, so add can only register the
  // invoking instance's own binding.
  if (argument != nullptr) return add_refusal(*argument);
  if (!bound_repo) return fmt::format("daemon project: add {}", kNoBinding);
  auto edit = config::add_project(config_dir, *bound_repo);
  if (!edit) return "daemon project add failed: " + edit.error().full();
  // Adding a repo already registered is answered as success text, not as a failure.
  if (edit->kind == config::ProjectEdit::Kind::AlreadyPresent)
    return fmt::format("daemon project: {} is already a Project on this node.", *bound_repo);
  return fmt::format("daemon project: added {} — this instance's bound repo ({} total). {}", *bound_repo,
                     edit->config.projects.size(), live_in_line(edit->config));
}

std::string project_remove(const std::filesystem::path& config_dir, const std::string_view* argument,
                           const std::optional<std::string>& bound_repo) {
  std::string target;
  // An explicit repo wins over the bound one, so a repo can still be removed from an unbound
  // instance or after rebinding.
  if (argument != nullptr) {
    target = std::string(*argument);
  } else if (bound_repo) {
    target = *bound_repo;
  } else {
    return fmt::format("daemon project: remove {} — or name the repo: daemon project \"remove <owner/repo>\"",
                       kNoBinding);
  }
  auto edit = config::remove_project(config_dir, target);
  if (!edit) return "daemon project remove failed: " + edit.error().full();
  // Removing an unregistered repo is likewise answered as plain text.
  if (edit->kind == config::ProjectEdit::Kind::NotPresent)
    return fmt::format("daemon project: {} is not a Project on this node.", target);
  return fmt::format(
      "daemon project: removed {} ({} left). Its Discord channel and history are LEFT IN PLACE — this un-registers, it "
      "never deletes. Watches on {} stop being delivered. {}",
      target, edit->config.projects.size(), target, live_in_line(edit->config));
}

}  // namespace

// The config is read first, so a node without daemon config answers NotConfigured without touching
// the lock file.
DaemonStatus probe_daemon_status(const std::filesystem::path& config_dir) {
  auto loaded = config::load_daemon_config(config_dir);
  if (!loaded) return DaemonStatusFailed{std::move(loaded).error()};
  if (!*loaded) return DaemonNotConfigured{};
  auto holder = config::probe_daemon_lock(config_dir);
  if (!holder) return DaemonStatusFailed{std::move(holder).error()};
  if (!*holder) return DaemonNotRunning{};
  // The lock holder's info moves into the answer; its pid and version make up the running line.
  return DaemonRunning{std::move(**holder)};
}

std::string render_daemon_status(const DaemonStatus& status) { return status_line(status, kNotConfigured); }

std::string render_daemon_status(const std::filesystem::path& config_dir) {
  return render_daemon_status(probe_daemon_status(config_dir));
}

DaemonAnswer run_daemon_verb(const std::filesystem::path& config_dir, std::string_view op, std::string_view rest,
                             const std::optional<std::string>& bound_repo) {
  // An empty op means status.
  if (op.empty() || op == "status") return {status_line(probe_daemon_status(config_dir), kNotConfiguredNoFile)};
  if (op == "project") return {run_daemon_project(config_dir, rest, bound_repo)};
  if (op == "start" || op == "stop" || op == "restart" || op == "ensure") return {retired_text(op)};
  // Only this branch marks the answer UnknownOp, the sole case daemon_answer_exit_code maps to 2.
  return {fmt::format("daemon: unknown op '{}' — use run | status | project | setup", op),
          DaemonAnswer::Outcome::UnknownOp};
}

std::string run_daemon_project(const std::filesystem::path& config_dir, std::string_view rest,
                               const std::optional<std::string>& bound_repo) {
  // No words defaults to list; words after the second are ignored, so "remove a/b extra" removes
  // a/b.
  const auto words = text::split_tokens(rest);
  const std::string_view sub = words.empty() ? std::string_view("list") : words[0];
  // The pointer refers into `words` and is only passed down to calls that return before `words`
  // goes out of scope.
  const std::string_view* argument = words.size() > 1 ? &words[1] : nullptr;
  if (sub == "list") return project_list(config_dir);
  if (sub == "add") return project_add(config_dir, argument, bound_repo);
  if (sub == "remove") return project_remove(config_dir, argument, bound_repo);
  return fmt::format("daemon project: unknown '{}' — use list | add | remove", sub);
}

int daemon_answer_exit_code(const DaemonAnswer& answer) {
  return answer.outcome == DaemonAnswer::Outcome::UnknownOp ? 2 : 0;
}

}  // namespace tess::shell
