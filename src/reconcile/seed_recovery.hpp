#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// How far apart this machine's clock, Discord's (a message id's time) and
// GitHub's (an issue's `created_at`) may be. Wherever the settle compares
// times from two of them, it allows this much either way, erring toward more
// possible Requests: a Seed kept and told is better than one taken for
// another Seed's Request.
inline constexpr std::chrono::seconds kClockTolerance{10};

// What settling the Seeds left being minted works with besides the board.
struct MintSettling {
  std::span<const github::Issue> issues;  // every issue of the Project, as this cycle read them
  board::SeedMints& mints;                // the daemon's memory of the Seeds' mints
  std::uint64_t read_mark = 0;            // `mints.mark()` taken before the issues were read
  std::uint64_t now = 0;                  // Unix seconds, for the expiry of a settled Seed's receipt
  // Reads one of the Project's issues from GitHub by its number: the Request
  // of a Seed whose announcement is due, when `issues` lacks it. None: every
  // such read fails.
  std::function<Result<github::Issue>(std::uint64_t number)> read_issue;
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
// A Seed that carries the bot's mint marks is never mirrored. One marked
// minted (✅) is left to its mint while this process's mint of it runs;
// otherwise it is deleted (its deletion failed when it was minted, or the
// mint's ✅ got no answer), with its mirror entry when one is left, giving
// "{channel}: seed {id} is minted — deleted" or, when Discord refuses,
// "{channel}: seed {id} is minted; its deletion failed: {chain}" without
// ending the phase, so the next cycle tries again. A Seed found gone counts
// as deleted. When this process minted it and its announcement is still due,
// its Request is read first and then announced (see below).
//
// One marked only as being minted (⏳) had a mint end without its Request
// recorded: GitHub gave no answer, or the process ended. Before any of them
// is settled, each one's possible Requests are found (oldest first): for a
// Seed whose Request this process knows, that issue; otherwise the issues
// board::find_minted_requests gives for its text and author, made no earlier
// than the Seed and than the mint this process began of it, with that mint's
// Type when known, leaving out those this process minted or settled for a
// Seed. Those times come from Discord's clock and this machine's, the
// issues' from GitHub's: each bound allows kClockTolerance. When this
// process began no mint of the Seed (a restart came between) and issues
// remain, the Updates thread's bot posts are read from the first id of the
// earliest second in which a note of one of those issues can have been
// posted, and an issue with a mint note "[#n](…) | … — seed → Backlog" there
// is left out too: a mint posts its note only once its Seed is recorded, so
// that issue is a recorded Seed's, never a ⏳ Seed's. That read is kept for
// the process (`SeedMints::keep_mint_notes`) and read again only for an
// older Seed; a failed read is tried once per pass.
//
// Then, oldest first, unless this process is minting the Seed now or its
// mint ended after `read_mark`, the Seed is held and settled when exactly one
// issue can be its Request and no other ⏳ Seed of the pass could be that
// issue's, nor any Seed this process has recorded it for by now: a Seed is
// never deleted on a match that could be another's. Settled, the mint is
// finished: the bot's ✅ on the Seed, then the Seed and its mirror entry
// deleted as above, "{channel}: seed {id} is minted as #{n} — deleted" (a
// refused ✅ adds "{channel}: seed {id} is minted as #{n}; its ✅ failed:
// {chain}"). A Seed this process minted or settled before, whose ✅ and
// deletion both failed then, gets them again.
//
// Once the ✅ is on or the Seed gone, the Updates note and the receipt a
// mint posts follow, linking the Request's card on the board (else the
// issue's page), when the Seed's announcement is due and this cycle takes it
// (`SeedMints::announce_first`): once per Seed (a refused one adds "…; its
// Updates note failed: {chain}" or "…; its receipt failed: {chain}"). A Seed
// whose announcement is due is neither marked nor deleted before its Request
// is read: from `issues`, else by `read_issue`. A read without an answer
// gives "{channel}: seed {id} is minted as #{n}; reading #{n} failed:
// {chain}; the next cycle tries again" and leaves the Seed as it is; one that
// GitHub answers with a 404 or another refusal ends in "…; it is not
// announced", and the Seed is finished without its announcement.
//
// Not settled, the Seed stays, and the first time in this process a line
// says why: no Request found, the issues that could each be its Request
// ("#6 and #7 could each be its Request", in ascending order), or the other
// Seeds its one issue could also be ("#7 could also be seed {id}'s"), with
// what the operator can do: remove the bot's ⏳ to let it be minted again. A
// failed read of the mint notes gives "{channel}: seed {id} NOT settled:
// reading the Updates thread for mint notes failed: {chain}" at each cycle
// until a read succeeds. None of this ends the phase.
Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project, const MintSettling& settling);

}  // namespace tess::reconcile
