/*
 * Builds the response bodies that handlers send, and wraps each InteractionReplies call on the hub
 * so that its Status is dropped. Every text passes through reply_text first, so no answer is
 * longer than board::kMessageLimit. Each private message or deferral carries the ephemeral flag,
 * so only the interaction's user sees it. defer_private_answer is the one wrapper that reports
 * whether Discord accepted the call.
 */
#include "interactions/interaction_replies.hpp"

#include <utility>

#include "board/card.hpp"
#include "interactions/hub.hpp"

namespace tess::interactions {

std::string reply_text(std::string_view text) { return board::bound_text(text, board::kMessageLimit); }

discord::InteractionResponse replace_with_text(std::string text) {
  discord::MessageBody body;
  body.content = reply_text(text);
  // The components list is set to an empty list rather than left unset, so the updated message has
  // no controls and its buttons or menu disappear.
  body.components = std::vector<discord::ActionRow>{};
  body.flags = discord::message_flags::kEphemeral;
  // kUpdateMessage rewrites the message the pressed control sits on instead of posting a new one.
  return discord::InteractionResponse{discord::callback_type::kUpdateMessage, std::move(body), {}};
}

discord::InteractionResponse private_text(std::string text) {
  discord::MessageBody body;
  body.content = reply_text(text);
  body.flags = discord::message_flags::kEphemeral;
  return discord::InteractionResponse{discord::callback_type::kChannelMessage, std::move(body), {}};
}

// The Status is discarded. A handler that must know whether Discord took its first answer uses
// defer_private_answer instead.
void answer(const Hub& hub, const discord::Interaction& interaction, const discord::InteractionResponse& response) {
  (void)hub.replies->respond(interaction.id, interaction.token, response);
}

bool defer_private_answer(const Hub& hub, const discord::Interaction& interaction) {
  discord::MessageBody body;
  body.flags = discord::message_flags::kEphemeral;
  // has_value turns the Status into the result, which is true only when Discord accepted the
  // deferral.
  return hub.replies
      ->respond(interaction.id, interaction.token,
                discord::InteractionResponse{discord::callback_type::kDeferredChannelMessage, std::move(body), {}})
      .has_value();
}

void acknowledge_update(const Hub& hub, const discord::Interaction& interaction) {
  // A deferred update with no body counts as the interaction's answer and leaves the pressed
  // control's message untouched until a later edit.
  answer(hub, interaction, discord::InteractionResponse{discord::callback_type::kDeferredUpdateMessage, {}, {}});
}

void edit_answer(const Hub& hub, const discord::Interaction& interaction, const discord::MessageBody& body) {
  (void)hub.replies->edit_original(interaction.application_id, interaction.token, body);
}

void edit_answer_text(const Hub& hub, const discord::Interaction& interaction, std::string_view text) {
  discord::MessageBody body;
  body.content = reply_text(text);
  edit_answer(hub, interaction, body);
}

void delete_answer(const Hub& hub, const discord::Interaction& interaction) {
  (void)hub.replies->delete_original(interaction.application_id, interaction.token);
}

// The ephemeral flag keeps this follow-up visible only to the interaction's user, like the first
// private answer.
void follow_up_privately(const Hub& hub, const discord::Interaction& interaction, std::string_view text) {
  discord::MessageBody body;
  body.content = reply_text(text);
  body.flags = discord::message_flags::kEphemeral;
  (void)hub.replies->follow_up(interaction.application_id, interaction.token, body);
}

void react_to(const Hub& hub, const discord::Message& message, std::string_view emoji) {
  (void)hub.replies->react(message.channel_id, message.id, emoji);
}

}  // namespace tess::interactions
