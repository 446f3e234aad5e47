#include "core/endpoints.hpp"

#include <cstdlib>

namespace tess {

Endpoints Endpoints::from_environment() {
  Endpoints e;
  auto take = [](const char* name, std::string& into) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') into = value;
  };
  take("TESSARY_GITHUB_API_URL", e.github_api);
  take("TESSARY_GITHUB_UPLOADS_URL", e.github_uploads);
  take("TESSARY_DISCORD_API_URL", e.discord_api);
  return e;
}

}  // namespace tess
