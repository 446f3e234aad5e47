/*
 * Probes a bot token against the Discord REST API. probe_discord_bot builds one HTTP agent, makes
 * three GETs through discord_rest_get in a fixed order, and folds the three JSON bodies into a
 * BotProbe. discord_rest_get turns a transport failure, a non-2xx status or an unparsable body
 * into an error wrapped with the request it belongs to. The field helpers are lenient: a missing
 * or wrongly typed field gives a fallback value instead of an error, so only a failed request ends
 * the probe.
 */
#include "daemon/setup_probe.hpp"

#include <fmt/format.h>

#include "core/decimal.hpp"

namespace tess::daemon {
namespace {

// Discord's own words for a refusal when the body is its error object; the
// status alone otherwise (a proxy's page says nothing worth showing).
std::string refusal_text(long status, const std::string& body) {
  // The status alone is the fallback, and each check below returns it unchanged; a body
  // {"code":50001} with no string message reads just "Discord API error 403".
  std::string text = fmt::format("Discord API error {}", status);
  const auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return text;
  const auto message = parsed->find("message");
  if (message == parsed->end() || !message->is_string()) return text;
  text += ": " + message->get<std::string>();
  const auto code = parsed->find("code");
  // The code is added only after a string message: status 403 with {"message":"Missing
  // Access","code":50001} reads "Discord API error 403: Missing Access (code 50001)".
  if (code != parsed->end() && code->is_number_integer()) text += fmt::format(" (code {})", code->get<std::int64_t>());
  return text;
}

std::string string_field(const json::Value& body, const char* name, std::string_view fallback) {
  if (!body.is_object()) return std::string(fallback);
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::string(fallback);
  return found->get<std::string>();
}

// A missing, negative or non-integer flags value reads 0 rather than failing; a signed
// non-negative value is converted, so 8 stored signed or unsigned both give 8.
std::uint64_t flags_field(const json::Value& body) {
  if (!body.is_object()) return 0;
  const auto found = body.find("flags");
  if (found == body.end()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return 0;
}

}  // namespace

Result<json::Value> discord_rest_get(http::Transport& agent, std::string_view api_base, std::string_view authorization,
                                     std::string_view path) {
  const std::string where = fmt::format("GET {}", path);
  http::Request request;
  request.method = "GET";
  request.url = std::string(api_base) + std::string(path);
  request.headers = {{"Authorization", std::string(authorization)}, {"User-Agent", std::string(kProbeUserAgent)}};
  auto response = agent.send(request);
  // The transport's own error is kept as it is, with only the request named around it.
  if (!response) return fail(std::move(response).error().wrap(where));
  // Only 200 to 299 reach the parser, so a redirect is a refusal too; the status also chooses the
  // error's kind.
  if (response->status < 200 || response->status >= 300)
    return fail(Error(refusal_text(response->status, response->body), http::status_kind(response->status)).wrap(where));
  auto parsed = json::parse(response->body);
  if (!parsed) return fail(std::move(parsed).error().wrap(fmt::format("parse {}", path)));
  return std::move(*parsed);
}

std::optional<GuildChoice> parse_guild_entry(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) return std::nullopt;
  // An id that parse_u64_decimal rejects drops only this entry, not the whole guild list.
  const auto value = parse_u64_decimal(id->get_ref<const std::string&>());
  if (!value) return std::nullopt;
  return GuildChoice{*value, string_field(entry, "name", "?")};
}

Result<BotProbe> probe_discord_bot(const http::AgentFactory& agents, std::string_view api_base,
                                   std::string_view token) {
  // The token goes into a header line: one that would break the line out is
  // refused here rather than handed to the HTTP client.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(Error("the token holds a line break or a NUL byte", Error::Kind::Unauthorized).wrap("GET /users/@me"));
  // Built once so all three GETs share it; a factory that yields no agent is reported as an error.
  const auto agent = agents(http::AgentOptions{kProbeTimeout, true});
  if (!agent) return fail(Error("no HTTP agent").wrap("GET /users/@me"));
  // The token appears only in this header value; error texts are built from the path and the
  // response, not from this string.
  const std::string authorization = fmt::format("Bot {}", token);

  // TRY_ASSIGN returns the first failure, so a refused /users/@me means the application and guild
  // requests are never sent.
  TRY_ASSIGN(const json::Value me, discord_rest_get(*agent, api_base, authorization, "/users/@me"));
  TRY_ASSIGN(const json::Value application, discord_rest_get(*agent, api_base, authorization, "/applications/@me"));
  TRY_ASSIGN(const json::Value guilds, discord_rest_get(*agent, api_base, authorization, "/users/@me/guilds"));

  BotProbe probe;
  probe.bot_name = string_field(me, "username", "?");
  probe.application_id = string_field(application, "id", "");
  probe.application_flags = flags_field(application);
  // A non-array guild body and unparsable entries are skipped without error: the probe still
  // succeeds, with fewer choices.
  if (guilds.is_array())
    for (const auto& entry : guilds)
      if (auto guild = parse_guild_entry(entry)) probe.guilds.push_back(std::move(*guild));
  return probe;
}

}  // namespace tess::daemon
