#pragma once

#include "board/board_model.hpp"
#include "discord/events.hpp"
#include "interactions/hub.hpp"

// New messages: a person's "#" message in a Project channel is a Seed, which
// gets the five Type reactions, a mirror entry in the Seeds thread and a note
// in the Updates thread at once.
namespace tess::interactions {

// MESSAGE_CREATE. Only Seeds in a Project channel of the served guild are
// acted on; every other message is ignored without a log line.
void on_message(const Hub& hub, const discord::MessageCreate& event);

// The Seed's reactions in the Type order (a refused one is dropped), then its
// mirror entry, then the Updates note linking that entry; each call waits for
// the one before. Logs "seeds entry failed: {error}" (and writes no note) or
// "capture updates note failed: {error}"; a captured Seed logs nothing.
void capture_seed(const Hub& hub, const discord::Message& message, const board::ProjectBoard& project);

}  // namespace tess::interactions
