/*
 * Keeps `daemon-setup.toml` through the Staging record. Writing creates or truncates the file in
 * place with `write_file`, and reading turns any parse error into none.
 */
#include "config/setup_staging.hpp"

#include "config/config_dir.hpp"
#include "config/records.hpp"
#include "core/atomic_file.hpp"

namespace tess::config {

std::filesystem::path setup_staging_path(const std::filesystem::path& config_dir) {
  return file_in(config_dir, kSetupStagingToml);
}

Status write_setup_staging(const std::filesystem::path& path, const std::vector<std::string>& projects) {
  TRY_ASSIGN(const std::string text, write_staging(Staging{projects}, ListStyle::Inline));
  return write_file(path, text);
}

std::optional<std::vector<std::string>> read_setup_staging(std::string_view text) {
  auto staging = read_staging(text);
  // The reason is dropped here; a valid `projects = []` still yields an empty list, not none.
  if (!staging) return std::nullopt;
  return std::move(staging->projects);
}

}  // namespace tess::config
