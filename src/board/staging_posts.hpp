#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/custom_ids.hpp"

// Milestone staging posts: one Tessarist's workspace for assembling a
// Milestone from their Bag, a card in the Project's Backlog thread that lists
// the owner's Targets and carries the Finalize and Cancel buttons. The post
// is the only record of a staging: everything that meets one knows it by its
// footer, the staging marker "staging:{owner id}:{kind}".
namespace tess::board {

struct Target;

inline constexpr std::string_view kStagingFooterPrefix = "staging:";
inline constexpr std::string_view kStagingPostTitle = "Milestone staging";
inline constexpr std::uint32_t kStagingPostColor = 0x9B59B6;

// What a staging post's footer says: whose post it is and what it assembles.
struct StagingMarker {
  std::uint64_t user_id = 0;
  StagingKind kind = StagingKind::New;
  bool operator==(const StagingMarker&) const = default;
};

// What a staging post shows of one Target.
struct StagingLine {
  std::string title;
  std::string card_link;
  std::string issue_url;
  std::uint64_t number = 0;
  bool operator==(const StagingLine&) const = default;
};

// Whether a footer begins with the staging marker's prefix, whether or not
// the rest reads: such a card is never a Request card.
bool is_staging_footer(std::string_view footer);

// "staging:{user id}:{kind word}".
std::string staging_footer(std::uint64_t user_id, StagingKind kind);

// The marker of a card's footer: "staging:", a user id (one "+" allowed,
// digits only, within 64 bits), ":" and exactly "new" or "pick". None for
// any other footer.
std::optional<StagingMarker> parse_staging_marker(const Card& card);

// The staging card: the header for the kind, the owner's mention, then one
// line per Target ("- [#N](card) · [github](issue) — title", the title unable
// to close a link), or the "Nothing bagged yet" text when there is none; the
// marker as footer; the owner's Finalize and Cancel buttons.
Card render_staging_post(std::uint64_t user_id, StagingKind kind, std::span<const StagingLine> lines);

// The staging card of the owner's Targets: those whose holders include the
// owner, in the order given.
Card compose_staging_post(std::uint64_t user_id, StagingKind kind, std::span<const Target> targets);

// The first post, in the order given, whose card reads as a staging marker
// of the user (either kind). Posts listed newest first give the newest.
std::optional<BotPost> find_staging_post(std::vector<BotPost> posts, std::uint64_t user_id);

}  // namespace tess::board
