#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/log_sink.hpp"

// The Hub Daemon's report: plain lines appended to `daemon.log` in the
// configuration directory. Nothing in the program reads it back.
namespace tess::daemon {

inline constexpr std::string_view kDaemonLog = "daemon.log";

std::filesystem::path daemon_log_path(const std::filesystem::path& config_dir);

// Appends `line` and one "\n" to `daemon.log`: opens the file for appending
// (created when missing, never truncated), writes, closes. No handle stays
// open between calls, so the file may be renamed or deleted at any time.
// Never fails as a call: a missing directory (never created here), a file
// that cannot be opened or a failed write loses the line silently. Safe to
// call from any thread; lines of concurrent callers never mix.
void append_daemon_log(const std::filesystem::path& config_dir, std::string_view line) noexcept;

// The daemon's one log, as its composition root builds it and hands it to
// every part that writes a line: each line goes through append_daemon_log.
class DaemonLog final : public LogSink {
 public:
  explicit DaemonLog(std::filesystem::path config_dir) : config_dir_(std::move(config_dir)) {}
  void append(std::string_view line) noexcept override { append_daemon_log(config_dir_, line); }

 private:
  std::filesystem::path config_dir_;
};

// Logs "gateway event {event} failed: {what}": the one line a gateway event's
// task writes when it fails or throws.
void log_event_failure(const std::shared_ptr<LogSink>& log, std::string_view event, std::string_view what);

// `text` with every occurrence of `secret` replaced by "***". Secrets shorter
// than 8 bytes are left alone: no real token is that short, and scrubbing them
// would mangle ordinary words.
std::string scrub_secret(std::string text, std::string_view secret);

}  // namespace tess::daemon
