#pragma once

#include <string_view>
#include <vector>

namespace tess::requests {

// The lines of a payload or a comment: split at "\n", one "\r" before it
// dropped; a trailing "\n" adds no empty line, and "" has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tess::requests
