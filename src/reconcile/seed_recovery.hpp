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
// A Seed marked minted is announced as well when this process minted it and
// its announcement is still due (its mint's ✅ got no answer, yet was put on).
//
// One marked only as being minted (⏳) had a mint end without its Request
// recorded: GitHub gave no answer, or the process ended. Before any of them
// is settled, each one's possible Requests are found (oldest first): for a
// Seed whose Request this process knows, that issue; otherwise the issues
// board::find_minted_requests gives for its text and author, made no earlier
// than the Seed and than the mint this process began of it, with that mint's
// Type when known, leaving out those this process minted or settled for a
// Seed. When this process began no mint of the Seed (a restart came between)
// and issues remain, the Updates thread's bot posts newer than the Seed are
// read (once per process: `SeedMints::keep_mint_notes`), and an issue with a
// mint note "[#n](…) | … — seed → Backlog" there is left out too: a mint
// posts its note only once its Seed is recorded, so that issue is a recorded
// Seed's, never a ⏳ Seed's.
//
// Then, oldest first, unless this process is minting the Seed now or its
// mint ended after `read_mark`, the Seed is held and settled when exactly one
// issue can be its Request and no other ⏳ Seed of the pass could be that
// issue's, nor any Seed this process has recorded it for by now: a Seed is
// never deleted on a match that could be another's. Settled, the mint is
// finished: the bot's ✅ on the Seed, then the Seed and its mirror entry
// deleted as above, "{channel}: seed {id} is minted as #{n} — deleted" (a
// refused ✅ adds "{channel}: seed {id} is minted as #{n}; its ✅ failed:
// {chain}"), and, once the ✅ is on or the Seed gone, the Updates note and the
// receipt a mint posts, linking the Request's card on the board (else the
// issue's page), once per Seed (a refused one adds "…; its Updates note
// failed: {chain}" or "…; its receipt failed: {chain}"). A Seed this process
// minted or settled before, whose ✅ and deletion both failed then, gets them
// again, and its announcement if still due. Not settled, the Seed stays, and
// the first time in this process a line says why: no Request found, the
// issues that could each be its Request ("#6 and #7 could each be its
// Request"), or the other Seeds its one issue could also be ("#7 could also
// be seed {id}'s"), with what the operator can do: remove the bot's ⏳ to let
// it be minted again. A failed read of the mint notes gives "{channel}: seed
// {id} NOT settled: reading the Updates thread for mint notes failed:
// {chain}" at each cycle until a read succeeds. None of this ends the phase.
Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project, const MintSettling& settling);

}  // namespace tess::reconcile
