#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where a node keeps its files, and their names.
namespace tess::config {

// Reads one environment variable; none when it is not set (set but empty is "").
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment.
EnvLookup process_environment();

// The configuration directory: `TESSARY_CONFIG_DIR` exactly as set (even empty;
// never trimmed or made absolute), else `.tessary` under `USERPROFILE`, else
// `.tessary` under `HOME`, else `./.tessary`. Nothing is created here.
std::filesystem::path config_dir(const EnvLookup& getenv);
std::filesystem::path config_dir();

inline constexpr std::string_view kDaemonToml = "daemon.toml";
inline constexpr std::string_view kSetupStagingToml = "daemon-setup.toml";
inline constexpr std::string_view kDaemonLock = "daemon.lock";
inline constexpr std::string_view kDaemonInfo = "daemon.info";

// `dir` exactly as given joined with a file name by "/"; an empty `dir` gives
// the bare name. Never made absolute or normalised, and a name that happens to
// begin with "/" is still placed inside `dir`.
std::filesystem::path file_in(const std::filesystem::path& dir, std::string_view name);

}  // namespace tess::config
