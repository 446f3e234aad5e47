#pragma once

#include <cstdint>

#include "discord/events.hpp"
#include "interactions/hub.hpp"

// Minting: a Tessarist's Type reaction on a Seed turns it into a Request in
// Backlog, carrying its attachments to GitHub, and the Seed leaves the board.
namespace tess::interactions {

// MESSAGE_REACTION_ADD. Acts only on a Type emoji that a person with the
// Tessarist capability puts on a Seed in a Project channel of the served
// guild; everything else ends silently.
//
// The mint, in order: the attachments carried (a line "seed {id} attachment
// NOT carried: {file}" per file that was not), a GitHub client (none, as
// without a token: "mint FAILED for seed {id}: {chain}" and nothing more),
// the bot's ⏳ put on the Seed (refused: "mint FAILED for seed {id}: marking
// it as being minted: {chain}" and nothing more), the issue created with its
// Type, Backlog and (for an idea) Needs Operator labels, the bot's ✅ on the
// Seed as soon as the issue exists, the card posted in Backlog with the bag
// seed 🎒, the Seed and its mirror entry deleted, the Updates note, the
// receipt in the Project channel (expiring after 12 hours), and "minted
// {owner/repo}#{n} from seed (type {type})". A failed issue creation stops
// the mint with its log line; a failed card post stops it with its line;
// both leave the Seed in place. A mint stopped by its card post takes the
// Seed's announcement and posts nothing, so nobody in this process announces
// it; should its ✅ be missing from the Seed too (refused, or lost without
// being put on), a cycle after a restart settles the Seed and announces it
// then, once. When that ✅ got no answer yet was put on, nothing announces
// the Seed at all (a case ARCHITECTURE.md names among those left). Only
// GitHub's refusal of the issue (a 4xx answer) takes the ⏳ back; a creation
// that got no answer (no connection, the time limit, a 5xx) may have made
// the Request, so the ⏳ stays, "seed {id} keeps the bot's ⏳: …" says so,
// and the cycle's Seed recovery settles the Seed (reconcile/seed_recovery.hpp).
// Without the bot's identity nothing is minted.
//
// The note and the receipt are posted only once the Seed is recorded as
// minted on Discord (its ✅ on, or the Seed gone: a deletion that finds it
// gone already counts), and only by whoever takes the Seed's announcement
// first (`SeedMints::announce_first`). A cycle leaves a Seed this mint holds
// to it. A mint whose ✅ and deletion both failed posts neither: the cycle
// that finishes the Seed (this process's, or a later one's) records it and
// posts them, or, when the ✅ got no answer yet was put on, the cycle that
// deletes the ✅ Seed posts them. So a Seed is announced at most once, after
// a restart too.
//
// One Seed becomes one Request: a reaction on a Seed whose mint is still
// running (or that a cycle is settling) ends silently, so two Type reactions
// arriving together make one Request; and once its Request exists
// (`Hub::seed_mints` remembers it for the life of the process, the bot's ✅
// on the Seed beyond it), a later reaction mints nothing and only tries the
// Seed's deletion again (not while its announcement is due: the cycle
// finishes that Seed). The marks that decide are read again once the Seed is
// held, so a ⏳ put on after the reaction's first read (by this process or
// another) counts. A Seed that carries only the bot's ⏳ had a mint end
// before its Request was recorded: the Request may exist, so it is not
// minted, and "seed {id} NOT minted: …" tells how to resolve it; when this
// process knows GitHub refused that mint and only the ⏳'s removal failed,
// the line says so instead. Once someone has taken the ⏳ off, the next
// reaction mints it. A failed second read logs "mint FAILED for seed {id}:
// reading its marks: {chain}".
void on_reaction_add(const Hub& hub, const discord::ReactionAdd& event);

}  // namespace tess::interactions
