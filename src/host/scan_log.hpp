#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// An optional trace of the shell loop's activity checks, for operators: while
// `scan-log.on` exists in the state directory, every check with a known owner
// appends one line "{unix seconds} {mode} quiesced={true|false}" to `scan.log`.
namespace tess::host {

enum class ScanMode { Ticking, IdleEdge, Heartbeat, SkipQuiesced };

// "scan:ticking", "scan:idle-edge", "scan:heartbeat", "skip:quiesced".
std::string_view scan_mode_word(ScanMode mode);

inline constexpr std::string_view kScanLogSwitch = "scan-log.on";
inline constexpr std::string_view kScanLog = "scan.log";

// Appends the line when the switch file exists; every failure is silent.
void append_scan_log(const std::filesystem::path& state_dir, std::uint64_t now, ScanMode mode, bool quiet);

}  // namespace tess::host
