#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "board/card_form.hpp"
#include "board/card_texts.hpp"
#include "board/custom_ids.hpp"
#include "discord/builders.hpp"
#include "github/records.hpp"
#include "interactions/interaction_replies.hpp"
#include "unit/interactions/interactions_fixture.hpp"

// The card controls' world: a recording stand-in for Discord's interaction
// answers, a Tessarist and a stranger, and Request #12 of acme/widgets with
// its card in Backlog.
namespace tess::interactions::test {

// Every answer as it was asked, its JSON body as Discord would get it.
struct ReplySeen {
  std::string op;      // "respond", "edit_original", "delete_original", "follow_up", "react"
  json::Value body;    // the response or message JSON; for "react" the emoji
  std::string target;  // "{interaction id}" or "{application id}" or "{channel}/{message}"
  bool operator==(const ReplySeen&) const = default;
};

class RecordingReplies final : public InteractionReplies {
 public:
  Status respond(discord::Snowflake interaction_id, std::string_view,
                 const discord::InteractionResponse& response) const override {
    return note({"respond", discord::interaction_response_json(response), std::to_string(interaction_id)});
  }
  Status edit_original(discord::Snowflake application_id, std::string_view,
                       const discord::MessageBody& message) const override {
    return note({"edit_original", discord::message_json(message), std::to_string(application_id)});
  }
  Status delete_original(discord::Snowflake application_id, std::string_view) const override {
    return note({"delete_original", nullptr, std::to_string(application_id)});
  }
  Status follow_up(discord::Snowflake application_id, std::string_view,
                   const discord::MessageBody& message) const override {
    return note({"follow_up", discord::message_json(message), std::to_string(application_id)});
  }
  Status react(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const override {
    return note({"react", std::string(emoji), fmt::format("{}/{}", channel_id, message_id)});
  }

  std::vector<ReplySeen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  // Runs as each answer is recorded (to see what else had happened by then).
  void on_reply(std::function<void(const ReplySeen&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // Every answer fails (after being recorded), as when Discord refuses it.
  void fail_all(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }

 private:
  Status note(ReplySeen reply) const {
    std::function<void(const ReplySeen&)> hook;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(reply);
      hook = hook_;
    }
    if (hook) hook(reply);
    std::lock_guard lock(mutex_);
    if (failing_) return fail("Discord API error 404: Unknown interaction (code 10062)");
    return {};
  }
  mutable std::mutex mutex_;
  mutable std::vector<ReplySeen> seen_;
  std::function<void(const ReplySeen&)> hook_;
  bool failing_ = false;
};

class ControlsTest : public InteractionsTest {
 protected:
  static constexpr std::uint64_t kTessarist = 42;
  static constexpr std::uint64_t kStranger = 43;
  static constexpr std::uint64_t kRole = 1;
  static constexpr std::uint64_t kInteraction = 9001;
  static constexpr std::uint64_t kApplication = 8001;

  ControlsTest() {
    set_board(board_);
    hub_.replies = replies_;
    direct_->add_role(kRole, "tessarist:_widgets");
    direct_->add_role(2, "tessarist:_gadgets");
    github_.add_repo("acme", "gadgets");
    for (int i = 1; i < 12; ++i) github_.add_issue("acme", "widgets", {{"title", fmt::format("filler {}", i)}});
    github_.add_issue(
        "acme", "widgets",
        {{"title", "Faster search"}, {"body", "Search is slow."}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
    card_ = board::compose_request_card("acme", "widgets", issue(12), nullptr);
    card_id_ = *memory_->send_card(backlog(), card_);
    memory_->clear_calls();
    github_.clear_log();
  }

  // The issue as the fake GitHub holds it now, read as a GitHub record.
  github::Issue issue(std::uint64_t number) {
    github::GitHubClient client = *hub_.github();
    return *client.get_issue("acme", "widgets", number);
  }
  std::vector<std::string> label_names(std::uint64_t number) {
    std::vector<std::string> names;
    for (const auto& label : issue(number).labels) names.push_back(label.name);
    return names;
  }

  // The card message as Discord hands it with a press on it.
  discord::Message card_message(const board::Card& card, std::uint64_t id, std::uint64_t channel) const {
    discord::Message message;
    message.id = id;
    message.channel_id = channel;
    message.author = discord::User{kBot, "tessary", std::nullopt, true};
    message.embeds = {board::card_embed(card)};
    message.components = board::card_components(card.controls);
    return message;
  }

  discord::Interaction interaction(std::uint32_t type, std::string custom_id, std::uint64_t channel, std::uint64_t user,
                                   std::vector<std::uint64_t> roles) const {
    discord::Interaction in;
    in.id = kInteraction;
    in.application_id = kApplication;
    in.type = type;
    in.token = "tok";
    in.guild_id = kGuild;
    in.channel_id = channel;
    in.member = discord::Member{discord::User{user, "pat", std::nullopt, false}, std::nullopt, std::move(roles)};
    in.data = discord::InteractionData{};
    in.data->custom_id = std::move(custom_id);
    return in;
  }

  // A button press on the Backlog card by the Tessarist.
  discord::Interaction press(std::string custom_id, std::uint64_t user = kTessarist) const {
    discord::Interaction in =
        interaction(discord::interaction_type::kMessageComponent, std::move(custom_id), backlog(), user,
                    user == kTessarist ? std::vector<std::uint64_t>{kRole} : std::vector<std::uint64_t>{});
    in.data->component_type = discord::component_type::kButton;
    in.message = card_message(card_, card_id_, backlog());
    return in;
  }

  // A choice in the private State menu opened from the Backlog card.
  discord::Interaction choose(std::vector<std::string> values, std::uint64_t card_id = 0) const {
    discord::Interaction in =
        interaction(discord::interaction_type::kMessageComponent,
                    board::stateset_custom_id("acme", "widgets", 12, card_id == 0 ? card_id_ : card_id), backlog(),
                    kTessarist, {kRole});
    in.data->component_type = discord::component_type::kStringSelect;
    in.data->values = std::move(values);
    in.message = discord::Message{};
    in.message->id = 7777;  // the private menu message
    in.message->channel_id = backlog();
    in.message->author = discord::User{kBot, "tessary", std::nullopt, true};
    return in;
  }

  std::vector<ReplySeen> replies() const { return replies_->seen(); }

  // The private text reply as Discord gets it.
  static json::Value private_message_json(const std::string& text) {
    return {{"type", 4}, {"data", {{"content", text}, {"allowed_mentions", {{"parse", {"users"}}}}, {"flags", 64}}}};
  }
  static json::Value update_json(const std::string& text) {
    return {{"type", 7},
            {"data",
             {{"content", text},
              {"allowed_mentions", {{"parse", {"users"}}}},
              {"components", json::Value::array()},
              {"flags", 64}}}};
  }
  static json::Value private_body_json(const std::string& text) {
    return {{"content", text}, {"allowed_mentions", {{"parse", {"users"}}}}, {"flags", 64}};
  }

  std::shared_ptr<RecordingReplies> replies_ = std::make_shared<RecordingReplies>();
  board::Card card_;
  std::uint64_t card_id_ = 0;
};

}  // namespace tess::interactions::test
