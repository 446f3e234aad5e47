/*
 * Implements InteractionReplies over discord::DiscordClient. The first response goes through the
 * client's interaction endpoint. Later edits, deletions and follow-ups address the interaction's
 * webhook, whose path is built from the application id and the token. Reactions go to the channel
 * message's reactions path. Each method returns either the client's error unchanged or, before any
 * request is sent, the error from building the webhook path.
 */
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "discord/client.hpp"
#include "http/url.hpp"
#include "interactions/interaction_replies.hpp"

namespace tess::interactions {

namespace {

// The path of an interaction's webhook, where its answers live after the
// first response; the token percent-encoded as one path segment.
Result<std::string> interaction_webhook_path(discord::Snowflake application_id, std::string_view token) {
  // http::path_segment gives none for a token that cannot stand as a single segment, which is an
  // empty token, "." or "..".
  const std::optional<std::string> segment = http::path_segment(token);
  if (!segment) return fail("an interaction token cannot be empty, \".\" or \"..\"");
  // For example, application id 42 and token "abc" give "/webhooks/42/abc".
  return fmt::format("/webhooks/{}/{}", application_id, *segment);
}

class RestInteractionReplies final : public InteractionReplies {
 public:
  explicit RestInteractionReplies(std::shared_ptr<discord::DiscordClient> rest) : rest_(std::move(rest)) {}

  Status respond(discord::Snowflake interaction_id, std::string_view token,
                 const discord::InteractionResponse& response) const override {
    return rest_->respond_to_interaction(interaction_id, token, response);
  }
  Status edit_original(discord::Snowflake application_id, std::string_view token,
                       const discord::MessageBody& message) const override {
    // TRY_ASSIGN returns early with the path's error, so a token that cannot be a segment never
    // reaches the REST client.
    TRY_ASSIGN(const std::string hook, interaction_webhook_path(application_id, token));
    // Under the webhook, "@original" names the interaction's first answer. PATCH rewrites it with
    // the body's content and controls.
    TRY(rest_->send_message("PATCH", hook + "/messages/@original", message));
    return {};
  }
  Status delete_original(discord::Snowflake application_id, std::string_view token) const override {
    TRY_ASSIGN(const std::string hook, interaction_webhook_path(application_id, token));
    // Deletes the first answer; once the path is built, this needs only the method and the path.
    TRY(rest_->request("DELETE", hook + "/messages/@original"));
    return {};
  }
  Status follow_up(discord::Snowflake application_id, std::string_view token,
                   const discord::MessageBody& message) const override {
    TRY_ASSIGN(const std::string hook, interaction_webhook_path(application_id, token));
    // POSTing to the webhook itself creates a new follow-up message and leaves the first answer as
    // it was.
    TRY(rest_->send_message("POST", hook, message));
    return {};
  }
  Status react(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const override {
    // "@me" makes it the bot's own reaction. discord::emoji_path_segment turns the Unicode emoji
    // into a path segment.
    TRY(rest_->request("PUT", fmt::format("/channels/{}/messages/{}/reactions/{}/@me", channel_id, message_id,
                                          discord::emoji_path_segment(emoji))));
    return {};
  }

 private:
  std::shared_ptr<discord::DiscordClient> rest_;
};

}  // namespace

std::shared_ptr<const InteractionReplies> rest_interaction_replies(std::shared_ptr<discord::DiscordClient> rest) {
  // The returned replies share ownership of the REST client with the caller.
  return std::make_shared<const RestInteractionReplies>(std::move(rest));
}

}  // namespace tess::interactions
