#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "github/records.hpp"
#include "reconcile/drift.hpp"
#include "reconcile/github_truth.hpp"
#include "reconcile/phases.hpp"

// Cards follow GitHub: one current card for every Request and Milestone, in
// the thread its State calls for.
namespace tess::reconcile {

// The thread a "state:" label puts a Request, respectively a Milestone, in:
// the label must begin "state:" exactly; the rest, trimmed, is a State word
// in any ASCII case. None for anything else.
std::optional<std::string_view> resolve_request_thread(std::string_view state_label);
std::optional<std::string_view> resolve_milestone_thread(std::string_view state_label);

// One run of the card reconcile over the Project's issues as read this cycle.
// Scans the card threads, then, oldest issue first, keeps the oldest post of
// each issue in its thread (refreshed when its card is out of date, its
// duplicates deleted, its Bags folded) or posts the card afresh in its thread
// and only then deletes the posts it had elsewhere, carrying or dropping its
// Bags. New and moved cards are announced in the Updates thread, and Bags
// dropped by a move are noticed in the Project channel, after every issue.
// Archived threads are brought back before their first write, once each.
//
// Returns the notes for the daemon log in the order they arose. The first
// board error ends the run and is returned; the notes, Updates notes and
// drop notices gathered by then are lost, writes made stay made, and the
// next run carries on from what the board then shows. The context's issues
// and Milestone children are the cards' truth; its clock dates the drop
// notices and its drift detector counts the refreshes of each card.
Result<Lines> reconcile_project(const board::DiscordOps& ops, const PhaseContext& context);

}  // namespace tess::reconcile
