#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "discord/builders.hpp"
#include "discord/models.hpp"

namespace tess::discord {
class DiscordClient;
}

// The Discord calls through which the card controls, the modals and `#edit`
// answer a person: the interaction's response and its later edit, deletion
// and follow-up, and a reaction the bot puts on a message. Each blocks until
// Discord has answered and fails with the REST client's error unchanged; the
// callers drop every failure. Safe to call from several threads at once.
namespace tess::interactions {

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

}  // namespace tess::interactions
