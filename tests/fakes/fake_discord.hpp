#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "fakes/fake_discord_gateway.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tess::fakes {

using Json = nlohmann::json;

// Discord's epoch: the first millisecond of 2015, in Unix milliseconds.
inline constexpr std::uint64_t kDiscordEpochMs = 1420070400000;

// The smallest snowflake of the given moment (its sequence bits zero), so a
// test can make ids that sort before or after the fake's own.
std::uint64_t snowflake_at(SystemTime t, std::uint64_t sequence = 0);
// The moment a snowflake was made.
SystemTime snowflake_time(std::uint64_t id);

// Permission bits the fake checks.
namespace perm {
inline constexpr std::uint64_t kManageChannels = 1ULL << 4;
inline constexpr std::uint64_t kAdministrator = 1ULL << 3;
inline constexpr std::uint64_t kAddReactions = 1ULL << 6;
inline constexpr std::uint64_t kViewChannel = 1ULL << 10;
inline constexpr std::uint64_t kSendMessages = 1ULL << 11;
inline constexpr std::uint64_t kManageMessages = 1ULL << 13;
inline constexpr std::uint64_t kEmbedLinks = 1ULL << 14;
inline constexpr std::uint64_t kAttachFiles = 1ULL << 15;
inline constexpr std::uint64_t kReadMessageHistory = 1ULL << 16;
inline constexpr std::uint64_t kManageRoles = 1ULL << 28;
inline constexpr std::uint64_t kManageThreads = 1ULL << 34;
inline constexpr std::uint64_t kCreatePublicThreads = 1ULL << 35;
inline constexpr std::uint64_t kCreatePrivateThreads = 1ULL << 36;
inline constexpr std::uint64_t kSendMessagesInThreads = 1ULL << 38;
// What the bot's own role holds unless a test changes it: everything the
// board needs, and not Administrator, so channel overwrites still apply.
inline constexpr std::uint64_t kBotDefault = kManageChannels | kAddReactions | kViewChannel | kSendMessages |
                                             kManageMessages | kEmbedLinks | kAttachFiles | kReadMessageHistory |
                                             kManageRoles | kManageThreads | kCreatePublicThreads |
                                             kCreatePrivateThreads | kSendMessagesInThreads;
// What @everyone holds in a new guild (the parts of it the fake checks).
inline constexpr std::uint64_t kEveryoneDefault = kAddReactions | kViewChannel | kSendMessages | kEmbedLinks |
                                                  kAttachFiles | kReadMessageHistory | kCreatePublicThreads |
                                                  kCreatePrivateThreads | kSendMessagesInThreads;
}  // namespace perm

// One request as the fake saw it. Header names are lower-cased.
struct DiscordRequest {
  struct File {
    std::string field;  // the form field, e.g. "files[0]"
    std::string filename;
    std::string content_type;
    std::string bytes;
  };
  std::string method;
  // Still percent-encoded, with the API prefix "/api/v10" removed; other paths
  // (attachment downloads) as sent.
  std::string path;
  std::string query;  // raw query text after '?', or empty
  std::vector<std::pair<std::string, std::string>> headers;
  // The body as sent; for a multipart body, the text of its payload_json part.
  std::string body;
  bool multipart = false;
  std::vector<File> files;  // the multipart file parts, in order
  int status = 0;           // what the fake answered
  // The answer's body as it went out: its compressed bytes when the client
  // asked for a compressed answer ("Accept-Encoding") and got one.
  std::size_t answer_bytes = 0;

  std::optional<std::string> header(const std::string& name) const;
  // A query parameter, percent-decoded.
  std::optional<std::string> param(const std::string& name) const;
  // The body as JSON; null when it is empty or not JSON.
  Json json() const;
};

// A canned answer, consulted after the token and rate-limit checks and before
// the stateful routes. `path` is either a path as logged
// ("/channels/12/messages"), a route template ("/channels/{channel_id}/threads",
// which matches every request of that route), either one ending in '*' (a
// prefix), or empty (every request). Used `times` times (0: for ever).
struct DiscordScript {
  std::string method;  // empty: any method
  std::string path;
  int status = 200;
  Json body = nullptr;  // null: no body
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // real time, for client time-outs
  int times = 1;
  // The request goes on to the stateful routes as if no script matched, and
  // only the answer is held back by `delay`: a slow Discord, whose answer
  // shows the state of the moment the request arrived. `status`, `body` and
  // `headers` are not used.
  bool pass_through = false;
  // With `pass_through`: the answer also waits until the test calls
  // FakeDiscord::release_held, so that a step of the program can be held at
  // this request for as long as the test needs.
  bool until_released = false;
};

// A per-route limit: `limit` requests per `window` for each value of the
// route's major parameter (channel, guild or webhook), counted from the first
// request of a window. `route` is a route template; a trailing '*' makes it a
// prefix, so "/channels/{channel_id}/messages/{message_id}/reactions*" puts
// every reaction route of a channel into one bucket.
struct RateLimitRule {
  std::string method;  // empty: any method
  std::string route;
  int limit = 5;
  std::chrono::milliseconds window{1000};
  std::string bucket;  // the X-RateLimit-Bucket value; empty: derived from the rule
};

// A scripted 429. It answers the next `times` matching requests, then keeps
// the bucket (or, for a global one, every route) closed for `retry_after`
// seconds of the fake's clock: a request sent before then is answered 429 again.
struct Scripted429 {
  std::string method;  // empty: any
  std::string path;    // as in DiscordScript; empty: any request
  double retry_after = 0.25;
  bool global = false;
  std::string scope;               // X-RateLimit-Scope; empty: "global" or "user"
  bool rate_limit_headers = true;  // false: no X-RateLimit-* header at all
  bool retry_after_header = true;  // the Retry-After header (whole seconds, rounded up)
  int times = 1;
};

struct AttachmentSeed {
  std::string filename;
  std::string bytes;
  std::string content_type = "application/octet-stream";
};

// A message put into a channel by the test, as if someone had sent it.
struct MessageSeed {
  std::uint64_t author = 0;  // a known user; 0: the bot
  std::string content;
  int type = 0;
  Json embeds = Json::array();
  Json components = Json::array();
  std::vector<AttachmentSeed> attachments;
  bool pinned = false;
  std::optional<SystemTime> at;  // when it was sent (its id follows); default: now
  Json message_reference = nullptr;
  int flags = 0;
};

struct ThreadSeed {
  std::string name;
  int type = 11;
  bool archived = false;
  bool locked = false;
  int auto_archive_duration = 1440;
  std::optional<SystemTime> archived_at;  // archive_timestamp; default: now
  std::uint64_t owner = 0;                // 0: the bot
};

// An interaction Discord would deliver through the gateway; the fake knows its
// id and token so that callbacks and follow-ups can be answered.
struct InteractionSeed {
  int type = 2;  // 2 command, 3 component, 5 modal submit
  std::uint64_t channel_id = 0;
  std::uint64_t user_id = 0;
  std::uint64_t message_id = 0;  // the message a component sits on; 0: none
  Json data = Json::object();
};

// What the bot answered to one interaction.
struct InteractionRecord {
  std::uint64_t id = 0;
  std::string token;
  InteractionSeed seed;
  std::vector<Json> callbacks;  // callback bodies, in order
  // When each callback was taken, on the steady clock (real time, whatever
  // clock the fake's ids follow).
  std::vector<std::chrono::steady_clock::time_point> callback_times;
  std::optional<std::uint64_t> original;  // message id of the initial response
  std::vector<std::uint64_t> followups;   // follow-up message ids, in order
};

// A stateful fake of Discord's REST API v10 on 127.0.0.1, for one guild. It
// answers with Discord's statuses, error codes, JSON shapes and rate-limit
// headers, keeps a log of every request and serves uploaded attachments.
// Thread-safe: tests seed and read it while a client talks to it.
//
// A client is pointed at base_url() and sends "Authorization: Bot {token}"
// (the interaction and webhook routes need no token, as on Discord). Bodies
// are read as JSON only under "Content-Type: application/json" (or as the
// payload_json part of a multipart body), so a body without that header reads
// as empty, as Discord reads it. Every routed answer carries the bucket
// headers; 401s and unknown routes carry none.
//
// Seeding methods make state as if it had always been there: they leave no
// system notices and check no permissions. Reading methods answer the JSON a
// client would get. Ids come from the clock of the options, so a test that
// owns a ManualClock makes old and new ids by moving it.
class FakeDiscord {
 public:
  struct Options {
    int port = 0;                // 0: the system chooses
    Clock* clock = nullptr;      // ids, time stamps and rate-limit windows; null: the system clock
    std::uint64_t guild_id = 0;  // 0: made from the clock
    std::string guild_name = "Tessary Test Guild";
    std::string token = "fake-discord-token";
    std::string bot_name = "tessary-bot";
    // Serves the control routes of fakes/fake_discord_control.hpp under "/_fake/".
    bool control = false;
    // Connections served at once (0: cpp-httplib's default, at least 8); a
    // kept-alive connection holds its thread.
    std::size_t threads = 0;
  };

  FakeDiscord();
  explicit FakeDiscord(Options options);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  int port() const { return port_; }
  std::string origin() const;    // http://127.0.0.1:{port}
  std::string base_url() const;  // origin() + "/api/v10"

  // --- identity -----------------------------------------------------------
  std::uint64_t guild_id() const { return guild_id_; }
  std::uint64_t bot_id() const { return bot_id_; }
  std::uint64_t application_id() const { return application_id_; }
  std::uint64_t bot_role_id() const { return bot_role_id_; }
  // The token accepted in "Authorization: Bot {token}".
  void set_token(std::string token);
  void set_application_flags(std::uint64_t flags);
  // The application's owner (by default a user of its own, not in the guild);
  // none leaves the field out of the application record.
  void set_application_owner(std::optional<std::uint64_t> user_id);
  std::optional<std::uint64_t> application_owner() const;
  // What GET /gateway and /gateway/bot answer as "url".
  void set_gateway_url(std::string url);
  // Starts a fake gateway for this server's bot user, application, guild and
  // token (those fields of `options` are filled in here; the heartbeat
  // interval, TLS and host are taken as given) and points GET /gateway and
  // /gateway/bot at it. Started once; later calls return the same gateway.
  FakeDiscordGateway& start_gateway(FakeDiscordGateway::Options options = {});
  FakeDiscordGateway* gateway() { return gateway_.get(); }
  // The guilds GET /users/@me/guilds lists (by default the one guild).
  void set_listed_guilds(std::vector<std::pair<std::uint64_t, std::string>> guilds);
  // A fresh id from the fake's clock, as the fake makes its own.
  std::uint64_t next_id();

  // --- users, roles, members ----------------------------------------------
  std::uint64_t add_user(const std::string& username, std::optional<std::string> global_name = std::nullopt,
                         bool bot = false);
  // A role just above @everyone, or above the bot's own role (so the bot may not manage it).
  std::uint64_t add_role(const std::string& name, std::uint64_t permissions = 0, bool above_bot = false);
  void set_role_permissions(std::uint64_t role_id, std::uint64_t permissions);
  // Renames a role; the role as it is now, as GUILD_ROLE_UPDATE carries it.
  Json rename_role(std::uint64_t role_id, const std::string& name);
  // Permissions of @everyone (the role whose id is the guild id).
  void set_everyone_permissions(std::uint64_t permissions);
  void add_member(std::uint64_t user_id, std::optional<std::string> nick = std::nullopt,
                  std::vector<std::uint64_t> roles = {});
  void remove_member(std::uint64_t user_id);
  std::optional<Json> member(std::uint64_t user_id) const;
  std::vector<Json> roles() const;  // as GET /guilds/{guild}/roles answers
  // A custom emoji of the guild, usable in reactions as "name:id".
  std::uint64_t add_emoji(const std::string& name, bool animated = false);

  // --- channels and threads -----------------------------------------------
  // Names are kept as given (a text channel made through the API is renamed
  // to lower case with dashes, as Discord does).
  std::uint64_t add_category(const std::string& name, Json permission_overwrites = Json::array());
  std::uint64_t add_text_channel(const std::string& name, std::optional<std::uint64_t> parent = std::nullopt,
                                 Json permission_overwrites = Json::array());
  std::uint64_t add_thread(std::uint64_t channel_id, const ThreadSeed& seed);
  void set_thread_archived(std::uint64_t thread_id, bool archived, bool locked = false);
  std::optional<Json> channel(std::uint64_t id) const;        // channel or thread, as answered
  std::vector<Json> channels() const;                         // the guild's channels, no threads, in creation order
  std::vector<Json> threads(std::uint64_t channel_id) const;  // in creation order
  // How many archived threads one page of GET .../threads/archived/public holds
  // when the request names no limit.
  void set_archived_page_size(int size);

  // --- messages, pins, reactions ------------------------------------------
  std::uint64_t add_message(std::uint64_t channel_id, const MessageSeed& seed);
  std::uint64_t add_human_message(std::uint64_t channel_id, std::uint64_t author, const std::string& content);
  void add_reaction(std::uint64_t channel_id, std::uint64_t message_id, const std::string& emoji,
                    std::uint64_t user_id);
  std::optional<Json> message(std::uint64_t channel_id, std::uint64_t message_id) const;
  // The channel's history as Discord holds it, newest first (ephemeral replies left out).
  std::vector<Json> history(std::uint64_t channel_id) const;
  std::vector<Json> pins(std::uint64_t channel_id) const;  // last pinned first
  // Ids of the users who reacted with `emoji` ("🎒" or "name:id"), in the order they reacted.
  std::vector<std::uint64_t> reaction_users(std::uint64_t message_id, const std::string& emoji) const;
  std::optional<std::string> attachment_bytes(std::uint64_t attachment_id) const;
  // Makes message history ignore `before`, as a misbehaving server would.
  void set_ignore_before(bool ignore);

  // --- application commands and interactions --------------------------------
  std::vector<Json> guild_commands() const;  // in registration order
  InteractionRecord add_interaction(const InteractionSeed& seed);
  std::optional<InteractionRecord> interaction(std::uint64_t id) const;
  // Any message the fake holds, ephemeral replies included.
  std::optional<Json> message_by_id(std::uint64_t message_id) const;

  // --- rate limits --------------------------------------------------------
  // The limit of every route no rule names (by default 1000 per second, so
  // that nothing waits unless a test asks for it). Changing limits starts
  // every bucket afresh.
  void set_default_rate_limit(int limit, std::chrono::milliseconds window);
  void add_rate_limit(RateLimitRule rule);
  void script_429(Scripted429 script);
  // How often each request ("METHOD path", the path as logged) was answered 429.
  std::map<std::string, int> rate_limited_counts() const;
  int rate_limited_total() const;

  // --- scripting and inspection -------------------------------------------
  void script(DiscordScript answer);
  // Lets every answer held by an `until_released` script go, and those of later ones too.
  void release_held();
  std::vector<DiscordRequest> requests() const;
  // Empties the log and the 429 counts.
  void clear_log();

  // Discord's error body.
  static Json error_body(int code, const std::string& message);

  struct State;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::uint64_t guild_id_ = 0;
  std::uint64_t bot_id_ = 0;
  std::uint64_t application_id_ = 0;
  std::uint64_t bot_role_id_ = 0;
  bool control_ = false;
  std::uint64_t log_generation_ = 0;  // how often the log was emptied
  std::mutex held_mutex_;
  std::condition_variable held_released_;
  bool released_ = false;
  std::unique_ptr<FakeDiscordGateway> gateway_;
};

}  // namespace tess::fakes
