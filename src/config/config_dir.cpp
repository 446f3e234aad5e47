/*
 * Resolves the node's configuration directory from environment variables in fixed precedence and
 * joins file names onto directories as plain strings.
 */
#include "config/config_dir.hpp"

#include <string>

namespace tess::config {

std::filesystem::path config_dir(const Environment& environment) {
  if (auto dir = environment.get("TESSARY_CONFIG_DIR")) return std::filesystem::path(*dir);
  if (auto profile = environment.get("USERPROFILE")) return file_in(*profile, ".tessary");
  if (auto home = environment.get("HOME")) return file_in(*home, ".tessary");
  return file_in(".", ".tessary");
}

std::filesystem::path file_in(const std::filesystem::path& dir, std::string_view name) {
  const std::string& d = dir.native();
  if (d.empty()) return std::filesystem::path(name);
  std::string joined = d;
  // The slash is not doubled: "/home/a/" and "x.toml" give "/home/a/x.toml".
  if (joined.back() != '/') joined += '/';
  joined += name;
  return std::filesystem::path(std::move(joined));
}

}  // namespace tess::config
