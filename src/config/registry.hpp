#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/records.hpp"
#include "core/error.hpp"

// The node's Project registry `daemon.toml` in the configuration directory:
// loading with validation, saving by replace, and the Project edits.
namespace tess::config {

// Two Project texts name the same Project when they are equal byte for byte
// after folding ASCII A-Z to lower case.
bool same_project(std::string_view a, std::string_view b);

// "no daemon.toml in {dir} — this node is not the daemon node"
Error not_daemon_node_error(const std::filesystem::path& config_dir);

std::filesystem::path daemon_config_path(const std::filesystem::path& config_dir);

// None when there is no `daemon.toml` (the node is not configured for the daemon).
// The one place the registry's Projects are split: each by `split_owner_repo`.
// Errors: "read {path}: ...", "parse {path}: ...",
// "{path}: projects must name at least one owner/repo",
// "{path}: project '{p}' is not owner/repo" (the first such Project in file order).
Result<std::optional<DaemonConfig>> load_daemon_config(const std::filesystem::path& config_dir);

// Replaces `daemon.toml` whole through "daemon.toml.tmp" and a rename, each
// Project written as its text. Nothing else is validated and the directory is
// not created. Errors: "serialize daemon.toml: ..."
// (nothing written), "write {temporary}: ...", "replace {daemon.toml}: ..."
// (the temporary file stays).
Status save_daemon_config(const std::filesystem::path& config_dir, const DaemonConfig& config);

// The outcome of a registry edit and the registry after it: the saved one for
// Added and Removed, the loaded one (nothing written) for the other two.
struct ProjectEdit {
  enum class Kind { Added, AlreadyPresent, Removed, NotPresent };
  Kind kind;
  DaemonConfig config;
};

// Appends `project` as given. Errors: "project '{p}' is not owner/repo"
// (tested before anything is read), `not_daemon_node_error`, and those of
// loading and saving, passed on unchanged.
Result<ProjectEdit> add_project(const std::filesystem::path& config_dir, std::string_view project);

// Removes the first registered Project that names the same Project as
// `project` (not tested against the rule). Refuses to remove the only Project.
Result<ProjectEdit> remove_project(const std::filesystem::path& config_dir, std::string_view project);

// None when there is no `daemon.toml`; else whether the registry holds the Project.
Result<std::optional<bool>> daemon_carries_project(const std::filesystem::path& config_dir, std::string_view project);

}  // namespace tess::config
