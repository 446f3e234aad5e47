#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/records.hpp"
#include "core/error.hpp"

// The `daemon` verb: the node's Hub Daemon status and its Project registry.
// It never starts or stops the daemon; the platform's supervisor does that.
namespace tess::shell {

struct DaemonNotConfigured {};
struct DaemonNotRunning {};
struct DaemonRunning {
  config::DaemonInfo info;
};
struct DaemonStatusFailed {
  Error error;
};
using DaemonStatus = std::variant<DaemonNotConfigured, DaemonNotRunning, DaemonRunning, DaemonStatusFailed>;

// Reads the registry, then probes the node lock without ever taking it.
DaemonStatus probe_daemon_status(const std::filesystem::path& config_dir);

// The one status line of a probe (as announced when a shell instance starts).
std::string render_daemon_status(const DaemonStatus& status);
// The same for a fresh probe of `config_dir`.
std::string render_daemon_status(const std::filesystem::path& config_dir);

// One answer of the daemon verb: its text, and whether the verb knew the op.
struct DaemonAnswer {
  enum class Outcome { Answered, UnknownOp };
  std::string text;
  Outcome outcome = Outcome::Answered;
};

// Answers `daemon <op> <rest>`; the op is compared case-sensitively.
// `bound_repo` is the invoking instance's "owner/repo", none outside a shell.
DaemonAnswer run_daemon_verb(const std::filesystem::path& config_dir, std::string_view op, std::string_view rest,
                             const std::optional<std::string>& bound_repo);

// `daemon project [list|add|remove [owner/repo]]`.
std::string run_daemon_project(const std::filesystem::path& config_dir, std::string_view rest,
                               const std::optional<std::string>& bound_repo);

// The command line's exit code: 2 for an unknown op, else 0.
int daemon_answer_exit_code(const DaemonAnswer& answer);

}  // namespace tess::shell
