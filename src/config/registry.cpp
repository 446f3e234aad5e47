/*
 * Loads `daemon.toml` into a DaemonConfig, rejecting an empty Project list or any Project that is
 * not owner/repo. Saving turns each OwnerRepo back into its text and replaces the file through a
 * temporary file. `add_project` and `remove_project` load, look for a match with `same_project`,
 * and save only when the list changes; `daemon_carries_project` only loads. All comparisons fold
 * ASCII case, while stored texts keep their own case.
 */
#include "config/registry.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/config_dir.hpp"
#include "config/file_io.hpp"
#include "core/atomic_file.hpp"
#include "core/text.hpp"

namespace tess::config {
namespace {

// The loaded registry, or the error a Project edit answers with when the
// node has none.
Result<DaemonConfig> load_for_edit(const std::filesystem::path& config_dir) {
  // A missing registry becomes `not_daemon_node_error`, so an edit never creates `daemon.toml`.
  TRY_ASSIGN(std::optional<DaemonConfig> config, load_daemon_config(config_dir));
  if (!config) return fail(not_daemon_node_error(config_dir));
  return std::move(*config);
}

}  // namespace

bool same_project(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

Error not_daemon_node_error(const std::filesystem::path& config_dir) {
  return Error(fmt::format("no daemon.toml in {} — this node is not the daemon node", config_dir.string()));
}

std::filesystem::path daemon_config_path(const std::filesystem::path& config_dir) {
  return file_in(config_dir, kDaemonToml);
}

Result<std::optional<DaemonConfig>> load_daemon_config(const std::filesystem::path& config_dir) {
  const std::filesystem::path path = daemon_config_path(config_dir);
  TRY_ASSIGN(const std::optional<std::string> text, read_text_file(path));
  if (!text) return std::optional<DaemonConfig>{};
  TRY_ASSIGN(const DaemonRecord record, context(read_daemon_record(*text), path_context(FileStep::Parse, path)));
  // A file that parses but has `projects = []` is refused here, so a loaded registry always has at
  // least one Project.
  if (record.projects.empty()) return failf("{}: projects must name at least one owner/repo", path.string());
  DaemonConfig config{record.guild_id, {}, record.poll_interval_secs};
  config.projects.reserve(record.projects.size());
  for (const std::string& project : record.projects) {
    std::optional<OwnerRepo> split = split_owner_repo(project);
    // Loading stops at the first bad Project; none of the ones before it are returned.
    if (!split) return failf("{}: project '{}' is not owner/repo", path.string(), project);
    config.projects.push_back(std::move(*split));
  }
  return std::optional<DaemonConfig>{std::move(config)};
}

Status save_daemon_config(const std::filesystem::path& config_dir, const DaemonConfig& config) {
  DaemonRecord record{config.guild_id, {}, config.poll_interval_secs};
  record.projects.reserve(config.projects.size());
  // `text()` is byte for byte what was split, so a Project loaded and saved again keeps its
  // original case.
  for (const OwnerRepo& project : config.projects) record.projects.push_back(project.text());
  TRY_ASSIGN(const std::string text,
             context(write_daemon_record(record, ListStyle::MultiLine), "serialize daemon.toml"));
  return replace_file(daemon_config_path(config_dir), text);
}

Result<ProjectEdit> add_project(const std::filesystem::path& config_dir, std::string_view project) {
  // Checked before loading, so malformed input fails the same way whether or not the node has a
  // registry.
  std::optional<OwnerRepo> added = split_owner_repo(project);
  if (!added) return failf("project '{}' is not owner/repo", project);
  TRY_ASSIGN(DaemonConfig config, load_for_edit(config_dir));
  // The match folds ASCII case: with "Foo/Bar" registered, adding "foo/bar" returns AlreadyPresent
  // and writes nothing.
  const bool present = std::any_of(config.projects.begin(), config.projects.end(),
                                   [&](const OwnerRepo& p) { return same_project(p.text(), project); });
  if (present) return ProjectEdit{ProjectEdit::Kind::AlreadyPresent, std::move(config)};
  // Appended at the end in the caller's spelling, which keeps registry order.
  config.projects.push_back(std::move(*added));
  TRY(save_daemon_config(config_dir, config));
  return ProjectEdit{ProjectEdit::Kind::Added, std::move(config)};
}

Result<ProjectEdit> remove_project(const std::filesystem::path& config_dir, std::string_view project) {
  TRY_ASSIGN(DaemonConfig config, load_for_edit(config_dir));
  // `project` is not checked against the owner/repo rule; any text with no case-folded match
  // simply gives NotPresent.
  const auto found = std::find_if(config.projects.begin(), config.projects.end(),
                                  [&](const OwnerRepo& p) { return same_project(p.text(), project); });
  if (found == config.projects.end()) return ProjectEdit{ProjectEdit::Kind::NotPresent, std::move(config)};
  // Removing the last Project would save `projects = []`, which the next load would reject as
  // invalid.
  if (config.projects.size() == 1)
    return failf(
        "'{}' is the only Project on this node — removing it would leave an invalid daemon.toml and demote the "
        "daemon node. Add another Project first, or delete daemon.toml to stand the node down entirely.",
        project);
  // `erase` keeps the remaining Projects in their registry order.
  config.projects.erase(found);
  TRY(save_daemon_config(config_dir, config));
  return ProjectEdit{ProjectEdit::Kind::Removed, std::move(config)};
}

Result<std::optional<bool>> daemon_carries_project(const std::filesystem::path& config_dir, std::string_view project) {
  TRY_ASSIGN(const std::optional<DaemonConfig> config, load_daemon_config(config_dir));
  // No registry gives none, which is distinct from a registry that lacks the Project (false).
  if (!config) return std::optional<bool>{};
  const bool carried = std::any_of(config->projects.begin(), config->projects.end(),
                                   [&](const OwnerRepo& p) { return same_project(p.text(), project); });
  return std::optional<bool>{carried};
}

}  // namespace tess::config
