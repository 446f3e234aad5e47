#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/custom_ids.hpp"
#include "discord/builders.hpp"
#include "discord/events.hpp"
#include "interactions/gate.hpp"
#include "interactions/hub.hpp"
#include "requests/refs.hpp"

// The controls of a card: the Needs Operator, Edit and Change State buttons,
// the private State menu and its Confirm button, and the edit modal's
// submission. Every answer is private to the person who acted; GitHub is read
// and written in one job each, and nothing here writes to daemon.log.
namespace tess::interactions {

// Bodies longer than this are cut before they prefill the Edit modal.
inline constexpr std::size_t kEditBodyPrefillLimit = 3900;

// Every button press and menu choice. A staging control goes to the staging
// handler; a card control acts only in a channel of the Project its id names
// (owner and repository equal to the Project's "owner/repo", byte for byte),
// and only for a presser with that Project's Tessarist capability ("Tessarist
// capability required." otherwise). An id of neither grammar, a channel of no
// Project, or an id naming another repository end without reply.
void on_component(const Hub& hub, const discord::Interaction& interaction);

// A modal submission: the edit modal rewrites the Request's title or body;
// the New Milestone modal runs Finalize into a new Milestone. Any other id
// ends without reply.
void on_modal_submit(const Hub& hub, const discord::Interaction& interaction);

// The Change State conversation after the capability check: the menu, a
// chosen State (with a confirm step for "cut" and "shelved") and a confirmed one.
void handle_state_control(const Hub& hub, const discord::Interaction& interaction, const requests::QualifiedRef& ref,
                          const board::StateControl& control);

// Moves the Request to the State: the private message reads "#{n} → {state} …"
// at once; then, handed over after that answer, the card carries the bot's 🔄
// while the write and the Project's cycle run, and the private message is
// deleted, or on failure shows the write's failure text.
void change_state(const Hub& hub, const discord::Interaction& interaction, const requests::QualifiedRef& ref,
                  std::string_view state, std::uint64_t card_message_id);

// Whether the State word (exact) is one the vocabulary asks to confirm: cut and shelved.
bool is_destroy_or_decline(std::string_view state);

// The text unchanged up to kEditBodyPrefillLimit bytes; otherwise its longest
// prefix within the limit that ends on a character boundary.
std::string truncate_edit_body(std::string_view body);

}  // namespace tess::interactions
