#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "http/transport.hpp"

// What `daemon setup` learns about a bot from its token: three authenticated
// GETs against the Discord REST API, made with an HTTP agent of their own
// (no rate-limit state, no gateway), one after another.
namespace tess::daemon {

// Each probe request's whole exchange is bounded by this.
inline constexpr std::chrono::milliseconds kProbeTimeout{20000};
// The User-Agent of the probes, in place of the HTTP client's own.
inline constexpr std::string_view kProbeUserAgent = "tessary-hub-daemon";

struct GuildChoice {
  std::uint64_t id = 0;
  std::string name;
  bool operator==(const GuildChoice&) const = default;
};

struct BotProbe {
  std::string bot_name;                 // `username` of /users/@me; "?" when absent or not a string
  std::string application_id;           // `id` of /applications/@me; empty when absent or not a string
  std::vector<GuildChoice> guilds;      // /users/@me/guilds in Discord's order; empty when not an array
  std::uint64_t application_flags = 0;  // `flags` of /applications/@me; 0 unless a non-negative integer
};

// GET `api_base` + `path` (nothing put between them) with the given
// Authorization value and the probes' User-Agent; the body as JSON. Errors:
// "GET {path}" over the transport's failure or over "Discord API error
// {status}: {message}" for any status outside 2xx; "parse {path}" over the
// parser's message for a body that is not JSON.
Result<json::Value> discord_rest_get(http::Transport& agent, std::string_view api_base, std::string_view authorization,
                                     std::string_view path);

// One element of the guild list: `id` must be a string of decimal digits
// (one leading "+" allowed) that fits 64 bits, else the element is skipped;
// a `name` that is not a string reads "?".
std::optional<GuildChoice> parse_guild_entry(const json::Value& entry);

// GET /users/@me, then /applications/@me, then /users/@me/guilds, all over one
// agent made by `agents` with `kProbeTimeout`. The first failure is the
// probe's and no further request is made. No error text holds the token.
Result<BotProbe> probe_discord_bot(const http::AgentFactory& agents, std::string_view api_base, std::string_view token);

}  // namespace tess::daemon
