/*
 * Turns caller text into GitHub API paths: each piece goes through http::path_segment as one
 * segment, and a piece it refuses fails the whole path with an error naming that text.
 */
#include "github/paths.hpp"

#include "http/url.hpp"

namespace tess::github {

Result<std::string> path_segment(std::string_view text) {
  auto segment = http::path_segment(text);
  if (!segment) return failf("refusing '{}' as a GitHub URL path segment: it would name another resource", text);
  return std::move(*segment);
}

Result<std::string> repo_path(std::string_view owner, std::string_view repo) {
  TRY_ASSIGN(const std::string owner_segment, path_segment(owner));
  TRY_ASSIGN(const std::string repo_segment, path_segment(repo));
  return "/repos/" + owner_segment + "/" + repo_segment;
}

}  // namespace tess::github
