#pragma once

#include "discord/events.hpp"
#include "interactions/hub.hpp"

// Keeps each Seed's mirror entry in the Seeds thread in step with the Seed:
// an edit rewrites the entry's title, a deletion removes the entry. The entry
// is found by its link to the Seed, reading the Seeds thread afresh for every
// event; nothing is stored.
namespace tess::interactions {

// MESSAGE_UPDATE of a Seed in a Project channel of the served guild: when the
// update carries the text and it is still a Seed, the first entry linking it
// is rewritten to show the new title, and only when its text would change (an
// edit of a later line costs no call). No entry is ever made here. A failed
// listing logs "seed edit mirror failed: {chain}"; a refused rewrite is dropped.
void on_message_update(const Hub& hub, const discord::MessageUpdate& event);

// MESSAGE_DELETE in a Project channel of the served guild: the first entry
// linking the deleted message is deleted and "seed {id} deleted — mirror entry
// cleared" logged. A message with no entry leaves no trace. Logs "mirror
// delete scan failed: {chain}" or "mirror delete failed: {chain}".
void on_message_delete(const Hub& hub, const discord::MessageDelete& event);

}  // namespace tess::interactions
