#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"

// Reading which bot posts of a Project's card threads stand for which issue.
namespace tess::board {

// One bot post found by the scan; its text served only to find its reference.
struct BoardPost {
  std::string thread_name;  // a State thread's base name, "Active Milestones" or "Inactive Milestones"
  std::vector<ReactionCount> reactions;
  std::optional<Card> card;
  std::uint64_t thread_id = 0;
  std::uint64_t message_id = 0;
  bool operator==(const BoardPost&) const = default;
};

struct BoardScan {
  // The posts of each issue number of this Project, in scan order: thread
  // order (the State threads, then Active and Inactive Milestones), then each
  // thread's posts newest first. No caller relies on the map's own order.
  std::unordered_map<std::uint64_t, std::vector<BoardPost>> posts;
  // One line per post left alone (no reference, or another repository's), in scan order.
  std::vector<std::string> notes;
};

// Reads every bot post of the Project's State and Milestone threads (one
// listing per thread) and groups them by the number they refer to: a card's
// footer reference, else the post's "ref: " line. Milestone staging posts are
// skipped without a note. A reference counts as this Project's only when owner
// and repository equal the Project's byte for byte. Only reads the board; the
// first failed listing is the error, unchanged.
Result<BoardScan> scan_board_posts(const DiscordOps& ops, const ProjectBoard& project);

}  // namespace tess::board
