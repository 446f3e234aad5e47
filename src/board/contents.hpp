#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"

// The Contents post pinned in every Project channel: the repository, each
// thread with its number of bot posts, and the Project's Tessarists.
namespace tess::board {

// The heading that marks a Contents post; the composer and the test share it.
inline constexpr std::string_view kContentsHeading = "**Contents**";
// The address of GitHub's web pages; a Project's page is this, "/" and owner/repo.
inline constexpr std::string_view kGitHubWebBase = "https://github.com";

// One thread line of the Contents post.
struct ContentsEntry {
  std::optional<std::uint64_t> count;  // the thread's bot posts; none for Updates
  std::string label;                   // the thread's full name
  std::uint64_t thread_id = 0;
  bool operator==(const ContentsEntry&) const = default;
};

// The Contents text of a Project, read from the board: one bot-post count per
// thread but Updates (fixed threads first, then the State threads) and the
// holders of the role "tessarist:{legacy name}", one read after another.
// Changes nothing. The first failing read ends it with that read's error,
// unchanged.
Result<std::string> compose_contents_post(const DiscordOps& ops, const ProjectBoard& project, std::uint64_t guild_id,
                                          std::uint64_t owner_user_id);

// The text: the Project's link heading, the fixed-thread lines under
// "**Contents**", the State-thread lines under "**State threads**", and under
// "**Tessarists**" the owner's line followed by the other roster ids,
// ascending and without repeats. No line feed at the end. When the text would
// pass kMessageLimit characters, the roster keeps the lines that fit and ends
// with "- …", so a large roster cannot make the post (and with it
// provisioning) fail.
std::string render_contents_post(std::uint64_t guild_id, std::string_view project,
                                 std::span<const ContentsEntry> fixed_entries,
                                 std::span<const ContentsEntry> state_entries, std::span<const std::uint64_t> roster,
                                 std::uint64_t owner_user_id);

// "\n- [{label}]({Discord link of the thread})", then " - **{count}**" when counted.
std::string render_contents_entry(std::uint64_t guild_id, const ContentsEntry& entry);

// A text that begins with "**Contents**", or begins with "# [" and holds
// "**Contents**" anywhere.
bool is_contents_post(std::string_view text);

// The first post whose content is a Contents post; the others are dropped.
std::optional<BotPost> find_contents_post(std::vector<BotPost>&& posts);

// The first Project (in board order) whose channel or one of whose threads has
// that id; null for none.
const ProjectBoard* find_board_for_channel(const Board& board, std::uint64_t id);

// The first thread named exactly so (case matters); null for none.
const ThreadInfo* find_thread_by_name(std::span<const ThreadInfo> threads, std::string_view name);

}  // namespace tess::board
