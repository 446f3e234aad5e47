#pragma once

#include <cstdint>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"
#include "reconcile/phases.hpp"

// The cycle's catch-up of Seeds that no one captured: those posted while the
// daemon was not connected, or whose capture could not post their mirror entry.
namespace tess::reconcile {

// Lists the Project channel's human messages (never its threads') and the
// Seeds thread's bot posts, and gives every Seed that no post of the Seeds
// thread links, oldest first, what capture would have given it: the five Type
// reactions, its mirror entry and the Updates note linking that entry. One
// line "{channel}: seed {id} recovered (posted while offline)" per Seed, in
// that order. The first refused call ends the phase with its error, unchanged,
// and its lines are dropped; what was posted stays, and a Seed whose entry was
// posted counts as mirrored from then on. Keeps nothing between cycles.
//
// A Seed that carries the bot's mint marks is never mirrored: one marked
// minted is deleted first (its deletion failed when it was minted), with its
// mirror entry when one is left, giving "{channel}: seed {id} is minted —
// deleted" or, when Discord refuses, "{channel}: seed {id} is minted; its
// deletion failed: {chain}" without ending the phase, so the next cycle
// tries again. One marked only as being minted is left as it is: its Request
// may exist, and the mint refuses it (see interactions/mint.hpp).
Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project);

}  // namespace tess::reconcile
