#include "github/paths.hpp"

#include "github/client.hpp"

namespace tess::github {

Result<std::string> repo_path(std::string_view owner, std::string_view repo) {
  TRY_ASSIGN(const std::string owner_segment, path_segment(owner));
  TRY_ASSIGN(const std::string repo_segment, path_segment(repo));
  return "/repos/" + owner_segment + "/" + repo_segment;
}

}  // namespace tess::github
