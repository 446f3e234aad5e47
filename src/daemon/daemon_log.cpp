#include "daemon/daemon_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "config/config_dir.hpp"

namespace tess::daemon {
namespace {

constexpr std::size_t kShortestScrubbedSecret = 8;

}  // namespace

std::filesystem::path daemon_log_path(const std::filesystem::path& config_dir) {
  return config::file_in(config_dir, kDaemonLog);
}

void append_daemon_log(const std::filesystem::path& config_dir, std::string_view line) noexcept {
  try {
    // One buffer and (almost always) one write: with O_APPEND each write lands
    // whole at the current end, so lines of concurrent writers never mix.
    std::string entry;
    entry.reserve(line.size() + 1);
    entry.append(line);
    entry.push_back('\n');

    const std::filesystem::path path = daemon_log_path(config_dir);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < entry.size()) {
      const ssize_t n = ::write(fd, entry.data() + written, entry.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // Out of memory while building the entry: the line is lost, as any other failure.
  }
}

std::string scrub_secret(std::string text, std::string_view secret) {
  if (secret.size() < kShortestScrubbedSecret) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

void log_event_failure(const std::shared_ptr<LogSink>& log, std::string_view event, std::string_view what) {
  log_line(log, fmt::format("gateway event {} failed: {}", event, what));
}

}  // namespace tess::daemon
