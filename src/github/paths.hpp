#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

// API paths of one repository. Every text placed into a path is encoded as a
// single segment; empty, "." and ".." are refused before any request is made.
namespace tess::github {

// A text placed into a GitHub URL path as one segment, percent-encoded; empty,
// "." and ".." are refused because they would name another resource.
Result<std::string> path_segment(std::string_view text);

// "/repos/{owner}/{repo}".
Result<std::string> repo_path(std::string_view owner, std::string_view repo);

}  // namespace tess::github
