#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "discord/builders.hpp"
#include "discord/events.hpp"
#include "discord/models.hpp"

namespace tess::discord {
class DiscordClient;
}

// The Discord calls through which the commands, the card controls, the
// modals and `#edit` answer a person: the interaction's response and its later
// edit, deletion and follow-up, and a reaction the bot puts on a message. Each
// blocks until Discord has answered and fails with the REST client's error
// unchanged; safe to call from several threads at once. Below them, the
// helpers every handler answers through, which drop every failure.
namespace tess::interactions {

struct Hub;

class InteractionReplies {
 public:
  virtual ~InteractionReplies() = default;
  // The interaction's one response (message, deferral, update or modal).
  virtual Status respond(discord::Snowflake interaction_id, std::string_view token,
                         const discord::InteractionResponse& response) const = 0;
  // Replaces the text and the controls of the interaction's first answer.
  virtual Status edit_original(discord::Snowflake application_id, std::string_view token,
                               const discord::MessageBody& message) const = 0;
  virtual Status delete_original(discord::Snowflake application_id, std::string_view token) const = 0;
  // A further message on the interaction (private when its flags say so).
  virtual Status follow_up(discord::Snowflake application_id, std::string_view token,
                           const discord::MessageBody& message) const = 0;
  // The bot's own reaction with a Unicode emoji.
  virtual Status react(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const = 0;
};

// The replies over the daemon's REST client.
std::shared_ptr<const InteractionReplies> rest_interaction_replies(std::shared_ptr<discord::DiscordClient> rest);

// --- What an answer says ---

// The content of an answer to a person: the text, cut with "…" to Discord's
// kMessageLimit characters. An answer ends in its one variable part (a
// failure's words), so that is what a cut shortens.
std::string reply_text(std::string_view text);

// An update of the private message the control sits on: the text, no controls.
discord::InteractionResponse replace_with_text(std::string text);

// A private message with the text.
discord::InteractionResponse private_text(std::string text);

// --- Sending it ---
// Each goes through the hub's replies and drops Discord's failure; without
// replies nothing is sent.

// The interaction's one response.
void answer(const Hub& hub, const discord::Interaction& interaction, const discord::InteractionResponse& response);
// The private "thinking" response that edit_answer later replaces; whether
// Discord took it (false without replies).
bool defer_private_answer(const Hub& hub, const discord::Interaction& interaction);
// The silent response to a press or a submission: its message stays as it is for now.
void acknowledge_update(const Hub& hub, const discord::Interaction& interaction);
// Replaces the content and controls of the first answer by the body's.
void edit_answer(const Hub& hub, const discord::Interaction& interaction, const discord::MessageBody& body);
// Replaces the first answer by the text alone (reply_text).
void edit_answer_text(const Hub& hub, const discord::Interaction& interaction, std::string_view text);
void delete_answer(const Hub& hub, const discord::Interaction& interaction);
// A further private message with the text (reply_text).
void follow_up_privately(const Hub& hub, const discord::Interaction& interaction, std::string_view text);
// The bot's own reaction on the message.
void react_to(const Hub& hub, const discord::Message& message, std::string_view emoji);

}  // namespace tess::interactions
