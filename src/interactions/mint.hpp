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
// NOT carried: {file}" per file that was not), the issue created with its
// Type, Backlog and (for an idea) Needs Operator labels, the card posted in
// Backlog with the bag seed 🎒, the Seed and its mirror entry deleted, the
// Updates note, the receipt in the Project channel (expiring after 12
// hours), and "minted {owner/repo}#{n} from seed (type {type})". A failed
// issue creation or card post stops the mint with its log line and leaves
// the Seed in place.
//
// One Seed becomes one Request: a reaction on a Seed whose mint is still
// running ends silently, so two Type reactions arriving together make one
// Request; and once its Request exists (`Hub::seed_mints` remembers it for
// the life of the process), a later reaction mints nothing and only tries the
// Seed's deletion again.
void on_reaction_add(const Hub& hub, const discord::ReactionAdd& event);

}  // namespace tess::interactions
