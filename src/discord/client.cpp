/*
 * Sends the bot's REST calls to Discord and turns the answers into JSON or errors. Every public
 * call ends in exchange, which builds the request with the Authorization and User-Agent headers,
 * waits for a rate-limit slot, borrows an HTTP agent from a mutex-guarded idle pool and reports
 * each answer back to the limiter. request wraps a JSON body and request_multipart builds a form
 * of payload_json and files[n] parts. send_message and respond_to_interaction choose between the
 * two by whether files are present. The free helpers shorten error bodies, escape part header
 * values and pick a boundary that no part contains.
 */
#include "discord/client.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "core/text.hpp"

namespace tess::discord {
namespace {

std::string trim_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The most of a refused request's body an error carries: error chains end up
// in logs and replies.
constexpr std::size_t kShown = 300;

std::string shortened(std::string_view text) { return text::shorten_bytes(text, kShown); }

// Discord's "message" and "code" when the body is its error object (with the
// field errors of a refused form, which say which part broke which limit),
// else the start of the body text.
std::string error_text(const std::string& body) {
  // Falls back to the shortened raw body when it does not parse, is not an object or lacks a
  // string "message"; code and errors are added only after a message. Example:
  // {"message":"Bad","code":7} gives "Bad (code 7)". Message and errors are shortened separately,
  // so each part can reach kShown.
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    auto message = parsed->find("message");
    auto code = parsed->find("code");
    auto errors = parsed->find("errors");
    if (message != parsed->end() && message->is_string()) {
      std::string text = shortened(message->get<std::string>());
      if (code != parsed->end() && code->is_number_integer())
        text += fmt::format(" (code {})", code->get<std::int64_t>());
      if (errors != parsed->end() && errors->is_object()) text += ": " + shortened(json::dump_compact(*errors));
      return text;
    }
  }
  return shortened(body);
}

// A header-safe quoted-string value for a multipart part.
std::string part_value(std::string_view text) {
  std::string out;
  // Only the double quote, CR and LF are encoded, the bytes that could close the quoted value or
  // start a new header line; every other byte, non-ASCII included, passes through, so a"b.txt
  // becomes a%22b.txt.
  for (const char c : text) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

// The first of a fixed run of candidates that occurs in no part; a body made
// to hold one candidate only moves the choice on to the next.
std::string multipart_boundary(const std::string& payload, const std::vector<FileUpload>& files) {
  // Candidates start from a fixed value and advance by a fixed step with 64-bit wraparound, each
  // formatted as "tessary-" and 16 lower-case hex digits. The run is the same on every call, so
  // the first candidate is used unless the payload or some file holds it.
  for (std::uint64_t candidate = 0x7e55a4ULL;; candidate += 0x9e3779b97f4a7c15ULL) {
    const std::string boundary = fmt::format("tessary-{:016x}", candidate);
    bool clash = payload.find(boundary) != std::string::npos;
    for (const auto& f : files) clash = clash || f.bytes.find(boundary) != std::string::npos;
    if (!clash) return boundary;
  }
}

}  // namespace

std::string emoji_path_segment(std::string_view emoji) {
  std::string out;
  for (const char c : emoji) {
    const auto byte = static_cast<unsigned char>(c);
    // Only ASCII letters and digits stay; '-', '_' and each byte of a multi-byte character become
    // %XX. Taking the byte as unsigned makes bytes above 0x7F format as two hex digits.
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string user_agent() { return fmt::format("DiscordBot ({}, {})", kProjectUrl, TESSARY_VERSION); }

Result<std::shared_ptr<DiscordClient>> new_discord_client(std::string api_base, std::string token,
                                                          ClientOptions options) {
  // The caller names its HTTP agents and its clock; the client never picks them by itself.
  if (!options.agent_factory) return fail("Discord client built without an HTTP agent factory");
  if (options.clock == nullptr) return fail("Discord client built without a clock");
  if (token.empty()) return fail("the Discord bot token is empty", Error::Kind::Unauthorized);
  // The token goes straight into the Authorization header, so a CR or LF there would add header
  // lines and a NUL could cut the value short.
  for (const char c : token) {
    if (c == '\r' || c == '\n' || c == '\0')
      return fail("the Discord bot token holds a line break or a NUL byte", Error::Kind::Unauthorized);
  }
  return std::make_shared<DiscordClient>(DiscordClient::Passkey(), std::move(api_base), std::move(token),
                                         std::move(options));
}

DiscordClient::DiscordClient(Passkey, std::string api_base, std::string token, ClientOptions options)
    : api_base_(trim_trailing_slashes(std::move(api_base))),
      token_(std::move(token)),
      options_(std::move(options)),
      limiter_(*options_.clock) {}

// Reuses the most recently returned idle agent; only when none is idle is a new one made, outside
// the lock, so a slow factory never blocks threads returning agents. The pool grows to the largest
// number of exchanges run at once.
std::unique_ptr<http::Transport> DiscordClient::take_agent() {
  {
    std::lock_guard lock(agents_mutex_);
    if (!idle_agents_.empty()) {
      auto agent = std::move(idle_agents_.back());
      idle_agents_.pop_back();
      return agent;
    }
  }
  return options_.agent_factory({options_.timeout, true});
}

void DiscordClient::return_agent(std::unique_ptr<http::Transport> agent) {
  std::lock_guard lock(agents_mutex_);
  idle_agents_.push_back(std::move(agent));
}

Result<json::Value> DiscordClient::exchange(std::string_view method, std::string_view path, const http::Query& query,
                                            std::optional<std::string> body, std::optional<std::string> content_type,
                                            const std::optional<Bound>& bound) {
  // The key selects the rate-limit state and supplies the path shown in every error of this call.
  const RouteKey key = route_key(method, path);
  const std::string where = fmt::format("Discord {} {}", method, key.display);

  http::Request request;
  request.method = std::string(method);
  request.url = http::with_query(api_base_ + std::string(path), query);
  request.headers = {
      {"Authorization", "Bot " + token_},
      {"User-Agent", user_agent()},
  };
  if (content_type) request.headers.emplace_back("Content-Type", *content_type);
  request.body = std::move(body);
  // Histories and member lists are long JSON texts that shrink several times over.
  request.accept_compressed = true;
  // Discord refuses a write that announces no length (411), so a write
  // without a body sends an empty one.
  if (!request.body && (method == "PUT" || method == "POST" || method == "PATCH")) request.body = std::string();

  // Each pass takes a fresh slot; only a 429 with resends left goes round again. With
  // max_rate_limit_resends 5, a request answered 429 six times returns the sixth 429 as an error.
  for (int resends = 0;; ++resends) {
    const std::optional<RateLimiter::Slot> slot =
        bound ? limiter_.acquire_by(key, bound->deadline) : limiter_.acquire(key);
    if (!slot) return fail(Error("rate limited past the call's deadline", Error::Kind::RateLimited).wrap(where));
    if (bound) request.timeout = bound->timeout;
    auto agent = take_agent();
    auto outcome = agent->send(request);
    // The agent goes back to the pool whether or not the send succeeded.
    return_agent(std::move(agent));
    if (!outcome) {
      // A failed send has no response to report, so its slot is given back through abandon rather
      // than complete.
      limiter_.abandon(*slot);
      return fail(std::move(outcome).error().wrap(where + " failed"));
    }
    // Every response, a 429 included, reaches the limiter before its status is judged, so the next
    // pass's acquire already knows the wait it asked for.
    limiter_.complete(key, *slot, *outcome);
    const http::Response& response = *outcome;
    if (response.status == 429 && resends < options_.max_rate_limit_resends) continue;
    if (response.status >= 400) {
      Error error(fmt::format("Discord API error {}: {}", response.status, error_text(response.body)),
                  http::status_kind(response.status));
      return fail(std::move(error).wrap(where));
    }
    // A 204 or any empty body reads as JSON null, even with a 200 status.
    if (response.status == 204 || response.body.empty()) return json::Value(nullptr);
    auto parsed = json::parse(response.body);
    if (!parsed) return fail(std::move(parsed).error().wrap(where + ": the answer was not valid JSON"));
    return std::move(*parsed);
  }
}

Result<json::Value> DiscordClient::request(std::string_view method, std::string_view path, const http::Query& query,
                                           const std::optional<json::Value>& body) {
  // Without a body no Content-Type is sent, though exchange still adds an empty body for PUT, POST
  // and PATCH.
  if (!body) return exchange(method, path, query, std::nullopt, std::nullopt);
  return exchange(method, path, query, json::dump_compact(*body), "application/json");
}

Result<json::Value> DiscordClient::request_by(SteadyTime deadline, std::chrono::milliseconds timeout,
                                              std::string_view method, std::string_view path,
                                              const http::Query& query) {
  return exchange(method, path, query, std::nullopt, std::nullopt, Bound{deadline, timeout});
}

Result<json::Value> DiscordClient::request_multipart(std::string_view method, std::string_view path,
                                                     const json::Value& payload, const std::vector<FileUpload>& files) {
  // The payload is dumped first because the boundary search must see its exact text. Each part is
  // a boundary line, headers, a blank line, the content and CRLF, and the final boundary ends with
  // "--". Names and types go through part_value, but file bytes are copied as they are, which is
  // why the boundary must avoid them.
  const std::string payload_text = json::dump_compact(payload);
  const std::string boundary = multipart_boundary(payload_text, files);
  std::string body;
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"payload_json\"\r\n";
  body += "Content-Type: application/json\r\n\r\n";
  body += payload_text + "\r\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    body += "--" + boundary + "\r\n";
    body += fmt::format("Content-Disposition: form-data; name=\"files[{}]\"; filename=\"{}\"\r\n", i,
                        part_value(files[i].filename));
    body += "Content-Type: " + part_value(files[i].content_type) + "\r\n\r\n";
    body += files[i].bytes + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return exchange(method, path, {}, std::move(body), "multipart/form-data; boundary=" + boundary);
}

Result<json::Value> DiscordClient::send_message(std::string_view method, std::string_view path,
                                                const MessageBody& message) {
  if (message.files.empty()) return request(method, path, {}, message_json(message));
  return request_multipart(method, path, message_json(message), message.files);
}

Status DiscordClient::respond_to_interaction(Snowflake interaction_id, std::string_view interaction_token,
                                             const InteractionResponse& response) {
  // The token becomes one path segment; an empty, "." or ".." token would change the path, so it
  // is refused before any request goes.
  const auto token_segment = http::path_segment(interaction_token);
  if (!token_segment) return fail("an interaction token cannot be empty, \".\" or \"..\"");
  const std::string path = fmt::format("/interactions/{}/{}/callback", interaction_id, *token_segment);
  const json::Value payload = interaction_response_json(response);
  // The same split as send_message, but the payload is the whole response with the message under
  // "data"; the JSON answer is dropped and only a failure is passed on.
  if (response.message && !response.message->files.empty()) {
    TRY(request_multipart("POST", path, payload, response.message->files));
  } else {
    TRY(request("POST", path, {}, payload));
  }
  return {};
}

}  // namespace tess::discord
