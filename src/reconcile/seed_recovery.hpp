#pragma once

#include <cstdint>
#include <span>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "board/seed_mints.hpp"
#include "core/error.hpp"
#include "github/records.hpp"
#include "reconcile/phases.hpp"

// The cycle's catch-up of Seeds that no one captured: those posted while the
// daemon was not connected, or whose capture could not post their mirror
// entry; and of Seeds whose mint did not finish.
namespace tess::reconcile {

// What settling the Seeds left being minted works with besides the board.
struct MintSettling {
  std::span<const github::Issue> issues;  // every issue of the Project, as this cycle read them
  board::SeedMints& mints;                // the daemon's memory of the Seeds' mints
  std::uint64_t read_mark = 0;            // `mints.mark()` taken before the issues were read
  std::uint64_t now = 0;                  // Unix seconds, for the expiry of a settled Seed's receipt
};

// Lists the Project channel's human messages (never its threads') and the
// Seeds thread's bot posts, and gives every Seed that no post of the Seeds
// thread links, oldest first, what capture would have given it: the five Type
// reactions, its mirror entry and the Updates note linking that entry. One
// line "{channel}: seed {id} recovered (posted while offline)" per Seed, in
// that order. The first refused call ends the phase with its error, unchanged,
// and its lines are dropped; what was posted stays, and a Seed whose entry was
// posted counts as mirrored from then on. Keeps nothing between cycles but
// what it adds to the daemon's memory of the mints below.
//
// A Seed that carries the bot's mint marks is never mirrored: one marked
// minted is deleted first (its deletion failed when it was minted), with its
// mirror entry when one is left, giving "{channel}: seed {id} is minted —
// deleted" or, when Discord refuses, "{channel}: seed {id} is minted; its
// deletion failed: {chain}" without ending the phase, so the next cycle
// tries again.
//
// One marked only as being minted (⏳) had a mint end without its Request
// recorded: GitHub gave no answer, or the process ended. Oldest first, unless
// this process is minting it now or its mint ended after `read_mark`, the
// Request made from it is looked for among the issues
// (board::find_minted_requests with its text and author, made no earlier than
// the Seed and than the mint this process began of it, with that mint's Type
// when known). An issue this process minted or settled for another Seed is
// none of its. It is settled only when exactly one issue can be its Request
// and no other ⏳ Seed of the pass could be that issue's too: a Seed is never
// deleted on a match that could be another's. Settled, the mint is
// finished: the bot's ✅ on the Seed, then the Seed and its mirror entry
// deleted as above, "{channel}: seed {id} is minted as #{n} — deleted" (a
// refused ✅ adds "{channel}: seed {id} is minted as #{n}; its ✅ failed:
// {chain}"), and, once the ✅ is on or the Seed gone, the Updates note and the
// receipt a mint posts, linking the card the cycle's card step posted, once
// per Seed (a refused one adds "…; its Updates note failed: {chain}" or "…;
// its receipt failed: {chain}"). A Seed this process minted or settled before,
// whose ✅ and deletion both failed then, gets them again. Not settled, the
// Seed stays, and the first time in this process a line tells the operator
// what to do: remove the bot's ⏳ to let it be minted again. None of this ends
// the phase. A Seed without the bot's ⏳ whose mint here got no answer is
// settled as one that may be minted again (SeedMints::settle_unmarked).
Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project, const MintSettling& settling);

}  // namespace tess::reconcile
