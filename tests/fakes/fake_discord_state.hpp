#pragma once

// The fake Discord server's state and the pieces its route files share. Only
// the fake's own sources include this header.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_discord.hpp"

namespace tess::fakes {

namespace discord_detail {

using Id = std::uint64_t;

struct Reaction {
  Json emoji;             // {"id": null|"…", "name": "…"[, "animated": …]}
  std::string key;        // the unicode text, or "name:id" for a custom emoji
  std::vector<Id> users;  // in the order they reacted
};

struct Attachment {
  Id id = 0;
  Id channel_id = 0;
  std::string filename;
  std::string content_type;
  std::string description;
  std::shared_ptr<const std::string> bytes;
};

struct Message {
  Id id = 0;
  Id channel_id = 0;
  Id author_id = 0;
  int type = 0;
  std::string content;
  Json embeds = Json::array();  // as stored (attachment references resolved on output)
  Json components = Json::array();
  std::vector<Id> attachments;
  bool pinned = false;
  SystemTime pinned_at{};
  std::uint64_t pin_order = 0;  // later pins sort first
  Json edited_timestamp = nullptr;
  int flags = 0;
  Json message_reference = nullptr;
  std::vector<Reaction> reactions;
  bool ephemeral = false;
  bool webhook = false;  // sent through an interaction's webhook
  Id interaction_id = 0;
};

struct Member {
  Id user_id = 0;
  Json nick = nullptr;
  std::vector<Id> roles;
  std::string joined_at;
};

struct Bucket {
  std::string hash;
  int limit = 0;
  std::chrono::milliseconds window{0};
  int remaining = 0;
  bool open = false;  // a window is running
  SteadyTime reset_at{};
  SteadyTime blocked_until{};
};

struct Interaction {
  InteractionRecord record;
  bool acknowledged = false;
  bool deferred_message = false;  // answered with type 5 and not yet filled in
};

struct Call;
using Handler = void (*)(Call&);

// One route: a method and a template such as "/channels/{channel_id}/pins/{message_id}".
struct Route {
  std::string method;
  std::string pattern;
  Handler handler = nullptr;
  bool auth = true;  // needs "Authorization: Bot …"
  std::vector<std::string> segments;
};

}  // namespace discord_detail

struct FakeDiscord::State {
  using Id = discord_detail::Id;

  Clock* clock = nullptr;
  SystemClock system_clock;
  std::string origin;
  std::string token;
  std::string guild_name;
  std::string gateway_url = "ws://127.0.0.1:9";
  std::uint64_t application_flags = 0;
  std::optional<Id> application_owner;
  std::optional<std::vector<std::pair<Id, std::string>>> listed_guilds;
  Id guild_id = 0;
  Id bot_id = 0;
  Id application_id = 0;
  Id bot_role_id = 0;
  Id last_id = 0;
  std::uint64_t sequence = 0;
  std::uint64_t pin_counter = 0;

  std::map<Id, Json> users;
  std::map<Id, Json> roles;  // @everyone has the guild's id
  std::map<Id, discord_detail::Member> members;
  std::map<Id, Json> emojis;
  std::map<Id, Json> channels;  // channels and threads share one id space
  std::vector<Id> channel_order;
  std::map<Id, discord_detail::Message> messages;
  std::map<Id, std::set<Id>> history;  // channel -> visible message ids
  std::map<Id, discord_detail::Attachment> attachments;
  std::vector<Json> commands;
  std::map<Id, discord_detail::Interaction> interactions;
  bool ignore_before = false;
  int archived_page_size = 50;

  int default_limit = 1000;
  std::chrono::milliseconds default_window{1000};
  std::vector<RateLimitRule> rules;
  std::map<std::string, discord_detail::Bucket> buckets;
  SteadyTime global_blocked_until{};
  std::vector<Scripted429> scripts_429;
  std::vector<DiscordScript> scripts;
  std::vector<DiscordRequest> log;
  std::map<std::string, int> counts_429;

  std::vector<discord_detail::Route> routes;

  SystemTime now() { return clock->now(); }
  SteadyTime steady() { return clock->steady_now(); }
  Id new_id();
  Id new_id_at(SystemTime t);

  Json* channel(Id id);
  bool is_thread(const Json& ch) const;
  Json user_json(Id id) const;
  Json member_json(const discord_detail::Member& m) const;
  Json role_sorted_list() const;
  discord_detail::Message* message(Id channel_id, Id message_id);
  Json message_json(const discord_detail::Message& m) const;
  Json attachment_json(const discord_detail::Attachment& a) const;
  std::string attachment_url(const discord_detail::Attachment& a) const;
  // Permissions of `user` in the guild, or in a channel (a thread takes its parent's overwrites).
  std::uint64_t guild_permissions(Id user) const;
  std::uint64_t channel_permissions(Id user, Id channel_id);
  // Adds a message to a channel's history (or keeps it out, when ephemeral).
  discord_detail::Message& store_message(discord_detail::Message m);
  void erase_message(Id id);
};

namespace discord_detail {

// One routed request.
struct Call {
  const httplib::Request& req;
  httplib::Response& res;
  FakeDiscord::State& s;
  std::map<std::string, std::string> params;  // percent-decoded path parameters
  Json body = Json::object();                 // the JSON body, or payload_json; {} when absent
  std::vector<DiscordRequest::File> files;

  Id id(const std::string& name) const;
  std::optional<std::string> query(const std::string& name) const;
  void json(int status, const Json& body);
  void no_content();
  void error(int status, int code, const std::string& message);
  // 400 with code 50035 and the given error tree.
  void form_error(const Json& errors);
};

// Adds {"_errors": [{code, message}]} under the path of keys in `errors`.
void add_form_error(Json& errors, const std::vector<std::string>& path, const std::string& code,
                    const std::string& message);

std::string iso_time(SystemTime t);
// Number of Unicode code points in UTF-8 text.
std::size_t text_length(const std::string& text);
bool parse_id(const std::string& text, Id& out);
// Reads a snowflake from a JSON string or number; false when it is neither.
bool json_id(const Json& v, Id& out);
std::string id_text(Id id);

// Answers for the common refusals.
void unknown_channel(Call& c);
void unknown_message(Call& c);
void missing_permissions(Call& c);
void missing_access(Call& c);
void archived_thread(Call& c);
// True when the path names the fake's guild; else answers 404 Unknown Guild.
bool known_guild(Call& c);
// Reads a channel's permission overwrites as Discord stores them (ids and
// bit sets as strings), adding errors under `key` when they are malformed.
Json normalise_overwrites(const Json& sent, Json& errors, const std::string& key);
// False (and the answer 400 50083) when the channel is an archived thread.
bool thread_open(Call& c, Id channel_id);
// True when the bot holds every bit of `needed` in the channel; else answers 403.
bool require(Call& c, Id channel_id, std::uint64_t needed);

// Checks a message body (create, edit, interaction reply) and adds its errors
// to `errors`; `edit` allows every field to be absent.
void validate_message_body(const Json& body, Json& errors);
// Creates a message in a channel from a request body and its uploaded files.
Message build_message(FakeDiscord::State& s, const Json& body, const std::vector<DiscordRequest::File>& files,
                      Id channel_id, Id author_id);
// Applies an edit body (and uploaded files) to a message.
void apply_edit(FakeDiscord::State& s, Message& m, const Json& body, const std::vector<DiscordRequest::File>& files);
bool has_message_payload(const Json& body, const std::vector<DiscordRequest::File>& files);

// The route tables of the resource files.
void add_channel_routes(std::vector<Route>& routes);
void add_message_routes(std::vector<Route>& routes);
void add_reaction_routes(std::vector<Route>& routes);
void add_guild_routes(std::vector<Route>& routes);
void add_interaction_routes(std::vector<Route>& routes);

// Rate limiting: decides whether a request is answered 429 (and answers it),
// and sets the bucket headers on every other answer.
struct LimitDecision {
  Bucket* bucket = nullptr;
  bool limited = false;
};
LimitDecision apply_rate_limit(FakeDiscord::State& s, const std::string& method, const std::string& path,
                               const std::string& route, const std::string& major, httplib::Response& res);
void set_bucket_headers(FakeDiscord::State& s, const Bucket& b, httplib::Response& res);
// Whether a script's path matches a request's path or route template.
bool path_matches(const std::string& wanted, const std::string& path, const std::string& route);

}  // namespace discord_detail
}  // namespace tess::fakes
