/*
 * Names each scan mode and appends one trace line per activity check to `scan.log`, but only while
 * the switch file exists in the state directory.
 */
#include "host/scan_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <system_error>

#include "config/config_dir.hpp"
#include "core/unique_fd.hpp"

namespace tess::host {

std::string_view scan_mode_word(ScanMode mode) {
  switch (mode) {
    case ScanMode::Ticking:
      return "scan:ticking";
    case ScanMode::IdleEdge:
      return "scan:idle-edge";
    case ScanMode::Heartbeat:
      return "scan:heartbeat";
    case ScanMode::SkipQuiesced:
      return "skip:quiesced";
  }
  // Reached only for a value outside the four enumerators.
  return "scan:ticking";
}

void append_scan_log(const std::filesystem::path& state_dir, std::uint64_t now, ScanMode mode, bool quiet) {
  std::error_code ec;
  // An error while checking for the switch counts as "off".
  if (!std::filesystem::exists(config::file_in(state_dir, kScanLogSwitch), ec) || ec) return;
  const std::string path = config::file_in(state_dir, kScanLog).string();
  // O_CLOEXEC keeps the log descriptor from leaking into the orv and gh children; a new file is
  // created with mode 0644.
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return;
  // One write per line, so instances sharing the directory never interleave within a line.
  const std::string line = fmt::format("{} {} quiesced={}\n", now, scan_mode_word(mode), quiet);
  (void)!::write(fd.get(), line.data(), line.size());
}

}  // namespace tess::host
