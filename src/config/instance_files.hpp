#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "config/records.hpp"
#include "core/error.hpp"

// A shell instance's own files in its state directory: the binding
// `{id}.toml` and the tag scanner's state `{id}.tags.toml`, each replaced
// whole through a temporary file and a rename, so a failed save leaves the old
// file as it was and saves at the same moment never splice. The id is used
// exactly as given.
namespace tess::config {

std::filesystem::path instance_config_path(const std::filesystem::path& state_dir, std::string_view id);
std::filesystem::path tag_state_path(const std::filesystem::path& state_dir, std::string_view id);

// None when there is no binding (even when the state directory is missing).
// Errors: "read {path}: ...", "parse {path}: ...".
Result<std::optional<InstanceConfig>> load_instance_config(const std::filesystem::path& state_dir, std::string_view id);

// Creates the state directory when needed and replaces the binding.
// Errors: "create {dir}: ...", "serialize config: ..." (nothing written), "write {path}: ...".
Status save_instance_config(const std::filesystem::path& state_dir, std::string_view id, const InstanceConfig& config);

// A missing file is the default state (no owner, no cursor, not armed).
// Errors: "read {path}: ...", "parse {path}: ...".
Result<TagState> load_tag_state(const std::filesystem::path& state_dir, std::string_view id);

// As `save_instance_config`, with "serialize tag state" as its serialisation phrase.
Status save_tag_state(const std::filesystem::path& state_dir, std::string_view id, const TagState& state);

// Saves the scanner's state; a failure is reported on `err` as
// "tessary: tag state persist failed: {chain}" and otherwise ignored.
void persist_tag_state(const std::filesystem::path& state_dir, std::string_view id, const TagState& state,
                       std::ostream& err);
void persist_tag_state(const std::filesystem::path& state_dir, std::string_view id, const TagState& state);

}  // namespace tess::config
