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
// Seeds thread's bot posts, then, Seeds oldest first within each kind:
// - a Seed that carries the bot's ✅ (minted) is deleted with its mirror
//   entry, unless this process's mint of it runs; when this process minted
//   it and its announcement is due, only once its Request has been read
//   (from `issues`, else by `read_issue`), and then it is announced;
// - a Seed that carries only the bot's ⏳ (its mint ended without its
//   Request recorded) is settled when exactly one issue can be its Request
//   and no other Seed can be that issue's, by what this process knows and
//   the Updates thread's mint notes tell (ARCHITECTURE.md, "One Seed, one
//   Request"): the bot's ✅ on it, the Seed and its entry deleted, and its
//   announcement (the Updates note and the receipt). It waits for a later
//   cycle, untold, while a mint of it runs, when its mint ended after
//   `read_mark`, and while another Seed's mint that may have made that
//   issue runs;
// - a Seed that carries no mark and that no post of the Seeds thread links
//   gets what capture would have given it: the five Type reactions, its
//   mirror entry and the Updates note linking that entry.
// A Seed found gone counts as deleted.
//
// Each line begins "{channel}: seed {id} ". A recovered Seed gives
// "recovered (posted while offline)"; the first refused call of a recovery
// ends the phase with its error, unchanged, and drops the phase's lines,
// while what was posted stays. Nothing else ends the phase. A minted Seed
// gives "is minted — deleted" or "is minted as #{n} — deleted", or in place
// of it "…; its deletion failed: {chain}" (the next cycle tries again); then
// "is minted as #{n}; its ✅ failed: {chain}", "…; its Updates note failed:
// {chain}" and "…; its receipt failed: {chain}" for what Discord refused. A
// read of a due Request that gets no answer gives "is minted as #{n};
// reading #{n} failed: {chain}; the next cycle tries again" and leaves the
// Seed as it is; one that GitHub answers with a 404, a 410 or another 4xx
// (but a 401 or a spent rate limit, which are tried again), or with another
// issue than this Project's #n ("GitHub answered with another issue,
// {url}"), gives "…; it is not announced", and the Seed is finished without
// its announcement. A ⏳ Seed left unsettled is told once per process:
// "NOT settled: a mint of it ended without an answer from GitHub, and "
// followed by "no Request made from it was found; …", "#6 and #7 could each
// be its Request; …" (ascending) or "#7 could be its Request, but #7 could
// also be seed {id}'s; …", each saying to remove the bot's ⏳ to let it be
// minted again; or, when this process saw GitHub refuse its mint, "NOT
// settled: GitHub refused its mint and the bot's ⏳ could not be taken back;
// …". A failed read of the mint notes gives "NOT settled: reading the
// Updates thread for mint notes failed: {chain}" at each cycle until a read
// succeeds. Keeps nothing between cycles but what it adds to `mints`.
Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project, const MintSettling& settling);

}  // namespace tess::reconcile
