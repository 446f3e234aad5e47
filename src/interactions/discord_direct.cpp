/*
 * Implements DiscordDirect over a shared DiscordClient's REST calls, bound to one guild. Each
 * method builds a REST path and sends it, then turns the JSON answer into a typed value with the
 * discord readers. Any request failure returns early through TRY or TRY_ASSIGN.
 * rest_discord_direct builds it and hands it out as a const shared pointer.
 */
#include <fmt/format.h>

#include <utility>

#include "discord/client.hpp"
#include "interactions/hub.hpp"

namespace tess::interactions {

namespace {

class RestDiscordDirect final : public DiscordDirect {
 public:
  RestDiscordDirect(std::shared_ptr<discord::DiscordClient> rest, std::uint64_t guild_id)
      : rest_(std::move(rest)), guild_id_(guild_id) {}

  // Addressed by channel and message, so unlike the other calls it does not use the guild.
  Result<discord::Message> fetch_message(std::uint64_t channel_id, std::uint64_t message_id) const override {
    TRY_ASSIGN(const json::Value answer,
               rest_->request("GET", fmt::format("/channels/{}/messages/{}", channel_id, message_id)));
    return discord::read_message(answer);
  }
  Result<discord::Member> fetch_member(std::uint64_t user_id) const override {
    TRY_ASSIGN(const json::Value answer,
               rest_->request("GET", fmt::format("/guilds/{}/members/{}", guild_id_, user_id)));
    return discord::read_member(answer);
  }
  Result<std::vector<discord::Role>> list_roles() const override {
    TRY_ASSIGN(const json::Value answer, rest_->request("GET", fmt::format("/guilds/{}/roles", guild_id_)));
    return discord::read_roles(answer);
  }
  // Same request as list_roles, but bounded by a deadline and a per-call timeout for callers that
  // must answer in time.
  Result<std::vector<discord::Role>> list_roles_by(SteadyTime deadline,
                                                   std::chrono::milliseconds timeout) const override {
    TRY_ASSIGN(const json::Value answer,
               rest_->request_by(deadline, timeout, "GET", fmt::format("/guilds/{}/roles", guild_id_)));
    return discord::read_roles(answer);
  }
  // The POST body carries only the name; Discord fills in the rest of the role.
  Result<discord::Role> create_role(std::string_view name) const override {
    TRY_ASSIGN(const json::Value answer, rest_->request("POST", fmt::format("/guilds/{}/roles", guild_id_), {},
                                                        json::Value{{"name", std::string(name)}}));
    return discord::read_role(answer);
  }
  // The JSON answer is discarded; only whether the request succeeded is reported.
  Status add_member_role(std::uint64_t user_id, std::uint64_t role_id) const override {
    TRY(rest_->request("PUT", fmt::format("/guilds/{}/members/{}/roles/{}", guild_id_, user_id, role_id)));
    return {};
  }
  Status remove_member_role(std::uint64_t user_id, std::uint64_t role_id) const override {
    TRY(rest_->request("DELETE", fmt::format("/guilds/{}/members/{}/roles/{}", guild_id_, user_id, role_id)));
    return {};
  }
  Status delete_message(std::uint64_t channel_id, std::uint64_t message_id) const override {
    TRY(rest_->request("DELETE", fmt::format("/channels/{}/messages/{}", channel_id, message_id)));
    return {};
  }

 private:
  std::shared_ptr<discord::DiscordClient> rest_;
  // Set at construction and used in every guild path.
  std::uint64_t guild_id_;
};

}  // namespace

std::shared_ptr<const DiscordDirect> rest_discord_direct(std::shared_ptr<discord::DiscordClient> rest,
                                                         std::uint64_t guild_id) {
  return std::make_shared<const RestDiscordDirect>(std::move(rest), guild_id);
}

}  // namespace tess::interactions
