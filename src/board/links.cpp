/*
 * Builds message links on the one shared base and escapes titles for Markdown link labels.
 */
#include "board/links.hpp"

#include <fmt/format.h>

namespace tess::board {

std::string message_link(std::uint64_t guild_id, std::uint64_t channel_id, std::uint64_t message_id) {
  return fmt::format("{}/{}/{}/{}", kMessageLinkBase, guild_id, channel_id, message_id);
}

std::string escape_link_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  std::size_t pos = 0;
  while (true) {
    // Each "](" is copied as "] (" and the scan resumes after it, so "a](b" gives "a] (b".
    const std::size_t hit = title.find("](", pos);
    if (hit == std::string_view::npos) break;
    out += title.substr(pos, hit - pos);
    out += "] (";
    pos = hit + 2;
  }
  out += title.substr(pos);
  return out;
}

}  // namespace tess::board
