#pragma once

#include <filesystem>
#include <string_view>

#include "core/environment.hpp"

// Where a node keeps its files, and their names.
namespace tess::config {

// The configuration directory: `TESSARY_CONFIG_DIR` exactly as set (even empty;
// never trimmed or made absolute), else `.tessary` under `USERPROFILE`, else
// `.tessary` under `HOME`, else `./.tessary`. Nothing is created here.
std::filesystem::path config_dir(const Environment& environment);

inline constexpr std::string_view kDaemonToml = "daemon.toml";
inline constexpr std::string_view kSetupStagingToml = "daemon-setup.toml";
inline constexpr std::string_view kDaemonLock = "daemon.lock";
inline constexpr std::string_view kDaemonInfo = "daemon.info";

// `dir` exactly as given joined with a file name by "/"; an empty `dir` gives
// the bare name. Never made absolute or normalised, and a name that happens to
// begin with "/" is still placed inside `dir`.
std::filesystem::path file_in(const std::filesystem::path& dir, std::string_view name);

}  // namespace tess::config
