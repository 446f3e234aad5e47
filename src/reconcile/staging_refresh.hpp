#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "board/targets.hpp"
#include "core/error.hpp"
#include "reconcile/phases.hpp"

// The cycle's staging refresh: every open staging post of a Project kept
// equal to what its owner's Targets make of it now.
namespace tess::reconcile {

// A bot post whose card footer begins with the staging prefix.
struct StagingPostCard {
  std::uint64_t message_id = 0;
  board::Card card;
  bool operator==(const StagingPostCard&) const = default;
};

// The posts with a card whose footer begins "staging:", in the order given.
std::vector<StagingPostCard> select_staging_posts(std::span<const board::BotPost> posts);

// Lists the Backlog thread and rewrites each staging post, newest first,
// whose card differs from the one its marker's owner and kind compose from
// the Targets; a post whose footer does not read as a marker stays as it is.
// One line per post rewritten, "{channel name}: staging post refreshed for
// {owner id}". No Backlog thread: nothing to do. The failed listing or the
// first failed edit is the error, unchanged; the posts after it are left for
// the next cycle and the lines gathered are dropped.
Result<Lines> refresh_staging_posts(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                    std::span<const board::Target> targets);

}  // namespace tess::reconcile
