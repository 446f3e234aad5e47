#pragma once

#include <string>

#include "core/environment.hpp"

namespace tess {

// Base URLs of the outside services, read once at start-up and passed down.
// Each can be pointed elsewhere (a GitHub Enterprise host, a test fake) with
// TESSARY_GITHUB_API_URL, TESSARY_GITHUB_UPLOADS_URL and TESSARY_DISCORD_API_URL.
struct Endpoints {
  std::string github_api = "https://api.github.com";
  std::string github_uploads = "https://uploads.github.com";
  std::string discord_api = "https://discord.com/api/v10";

  // The defaults, each replaced by its variable when that is set and not empty.
  static Endpoints from_environment(const Environment& environment);
};

}  // namespace tess
