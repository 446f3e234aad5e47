#pragma once

#include <cstdint>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"
#include "reconcile/phases.hpp"

// Keeps the pinned Contents post of a Project channel in step with the board,
// so its thread counts follow the cards cycle by cycle.
namespace tess::reconcile {

// Composes the Contents text, then edits the first pinned Contents post of
// the Project channel when its text differs in any byte ("{channel} contents
// refreshed"). Without such a pinned post it does nothing more: making and
// pinning the post is provisioning's. Creates, pins, renames and deletes
// nothing. The first failing board call ends it with its error, unchanged.
Result<Lines> refresh_contents(const board::DiscordOps& ops, const PhaseContext& context);

}  // namespace tess::reconcile
