#include "config/config_dir.hpp"

#include <cstdlib>

namespace tess::config {

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::filesystem::path config_dir(const EnvLookup& getenv) {
  if (auto dir = getenv("TESSARY_CONFIG_DIR")) return std::filesystem::path(*dir);
  if (auto profile = getenv("USERPROFILE")) return file_in(*profile, ".tessary");
  if (auto home = getenv("HOME")) return file_in(*home, ".tessary");
  return file_in(".", ".tessary");
}

std::filesystem::path config_dir() { return config_dir(process_environment()); }

std::filesystem::path file_in(const std::filesystem::path& dir, std::string_view name) {
  const std::string& d = dir.native();
  if (d.empty()) return std::filesystem::path(name);
  std::string joined = d;
  if (joined.back() != '/') joined += '/';
  joined += name;
  return std::filesystem::path(std::move(joined));
}

}  // namespace tess::config
