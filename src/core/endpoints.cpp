/*
 * Reads three variables through the Environment seam, moving each non-empty value over the
 * matching default field of a fresh Endpoints.
 */
#include "core/endpoints.hpp"

namespace tess {

Endpoints Endpoints::from_environment(const Environment& environment) {
  Endpoints e;
  auto take = [&environment](std::string_view name, std::string& into) {
    auto value = environment.get(name);
    if (value && !value->empty()) into = std::move(*value);
  };
  take("TESSARY_GITHUB_API_URL", e.github_api);
  take("TESSARY_GITHUB_UPLOADS_URL", e.github_uploads);
  take("TESSARY_DISCORD_API_URL", e.discord_api);
  return e;
}

}  // namespace tess
