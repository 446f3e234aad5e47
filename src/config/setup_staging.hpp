#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// `daemon-setup.toml`: the Projects `daemon setup` was given, kept until it
// can write the registry.
namespace tess::config {

std::filesystem::path setup_staging_path(const std::filesystem::path& config_dir);

// Writes the Projects, in order, as one inline list, in place at `path`.
// A failure is the bare cause (the writer's or the system's message), which
// the caller frames itself.
Status write_setup_staging(const std::filesystem::path& path, const std::vector<std::string>& projects);

// The staged Projects as stored, untested; none when the text is not a valid
// staging record (the reason is dropped).
std::optional<std::vector<std::string>> read_setup_staging(std::string_view text);

}  // namespace tess::config
