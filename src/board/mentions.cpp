/*
 * Formats each user id as a mention, keeping order and repeats; an empty span gives an empty list.
 */
#include "board/mentions.hpp"

#include <fmt/format.h>

namespace tess::board {

std::vector<std::string> format_mentions(std::span<const std::uint64_t> ids) {
  std::vector<std::string> mentions;
  mentions.reserve(ids.size());
  for (const std::uint64_t id : ids) mentions.push_back(fmt::format("<@{}>", id));
  return mentions;
}

}  // namespace tess::board
