#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tess::board {

// One Discord user mention "<@{id}>" per id, in the order given; repeats stay.
std::vector<std::string> format_mentions(std::span<const std::uint64_t> ids);

}  // namespace tess::board
