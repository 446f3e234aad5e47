#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/card.hpp"
#include "board/custom_ids.hpp"
#include "board/targets.hpp"
#include "discord/events.hpp"
#include "github/records.hpp"
#include "interactions/hub.hpp"

// Assembling Milestones from Bags: `/new-milestone` and `/pick-milestone`
// open a person's staging post, its Finalize and Cancel buttons and the
// private Milestone pick menu act on it, and Finalize turns the person's
// Targets into the sub-issues of a new or a picked Milestone.
namespace tess::interactions {

inline constexpr std::size_t kMaxPickOptions = 25;

// What Finalize assembles into: a new Milestone (title trimmed and not
// empty, body as submitted) or an existing one by its issue number.
struct NewMilestone {
  std::string title;
  std::string body;
};
struct PickedMilestone {
  std::uint64_t number = 0;
};
using MilestoneChoice = std::variant<NewMilestone, PickedMilestone>;

// `/new-milestone` (kind new) and `/pick-milestone` (kind pick): a private
// deferred answer at once, then the person's staging post in the Backlog
// thread is written (sent and pinned, or an existing one of theirs
// rewritten) and the answer edited to "Staging post ready: {link}" or to the
// refusal.
void open_staging_post(const Hub& hub, const discord::Interaction& interaction, board::StagingKind kind);

// The Finalize and Cancel buttons of a staging post and the pick menu's
// choice. Only the post's owner may use them.
void handle_staging_button(const Hub& hub, const discord::Interaction& interaction, const board::StagingButton& button);

// The New Milestone modal's submission for the owner in its id.
void submit_new_milestone(const Hub& hub, const discord::Interaction& interaction, std::uint64_t owner_id,
                          const std::optional<std::string>& title, const std::optional<std::string>& body);

// Finalize of the person's Bag into the chosen Milestone, answered by a
// deferred update and a private follow-up. The caller has checked that the
// person owns the staging post. Targets that already belong to a Milestone
// (GitHub gives an issue one parent) are found before anything is written:
// the answer names each with its Milestone, and no Milestone is made and no
// Bag entry cleared.
void finalize_milestone(const Hub& hub, const discord::Interaction& interaction, const MilestoneChoice& choice,
                        std::uint64_t user_id);

// The open Milestones that may be picked: those with a label equal, ASCII
// case ignored, to "state: BACKLOG" or "state: EVAL", in the order given, at
// most kMaxPickOptions of them.
std::vector<board::MenuOption> collect_pick_options(std::span<const github::Issue> milestones);

// The card without the user on its carried line; none when the user is not on it.
std::optional<board::Card> remove_from_carried(const board::Card& card, std::uint64_t user_id);

// The Updates note of a Finalize: "🎒 [#{n}]({url}) | {title} — <@{user}>
// assembled #a, #b", then, when some Targets could not be cleared, the line
// "⚠️ targets NOT consumed: #c, #d — they stay targeted …". Within
// kMessageLimit characters: past it the title is shortened first, then the
// lists are cut back to whole numbers.
std::string assembled_note(std::uint64_t number, std::string_view title, std::string_view url, std::uint64_t user_id,
                           std::span<const board::Target> targets, std::span<const std::string> not_consumed);
// "Milestone {ref} assembled with #a, #b\n{url}", then the not-consumed line
// when there is one; its lists cut back to whole numbers past kMessageLimit.
std::string assembled_summary(std::string_view reference, std::string_view url, std::span<const board::Target> targets,
                              std::span<const std::string> not_consumed);

}  // namespace tess::interactions
