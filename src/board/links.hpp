#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Links the board writes into its posts: Discord message links, and titles
// made safe to stand next to a Markdown link.
namespace tess::board {

// The address of Discord's web client under which every message and thread
// link of the board lies. One constant on purpose: Seed mirror entries are
// recognised by the links they hold, so a different base would make every
// Seed look unmirrored.
inline constexpr std::string_view kMessageLinkBase = "https://discord.com/channels";

// "{base}/{guild}/{channel}/{message}", the ids in decimal.
std::string message_link(std::uint64_t guild_id, std::uint64_t channel_id, std::uint64_t message_id);

// The title with every "](" written "] (", so that it cannot end the label of
// a Markdown link early and turn the rest into a link target.
std::string escape_link_title(std::string_view title);

}  // namespace tess::board
