#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "discord/builders.hpp"
#include "discord/rate_limiter.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"

namespace tess::discord {

// The page of the project named in the User-Agent Discord asks bots to send.
inline constexpr std::string_view kProjectUrl = "https://github.com/tessary/tessary";

// "DiscordBot (URL, version)" with the project's page and this build's version.
std::string user_agent();

// A unicode emoji as a reaction path segment: every byte that is not an ASCII
// letter or digit becomes %XX (upper-case hex), so 🎒 is %F0%9F%8E%92 and a
// variation selector keeps all its bytes.
std::string emoji_path_segment(std::string_view emoji);

struct ClientOptions {
  std::chrono::milliseconds timeout{30000};  // per exchange: connect, send, read it all
  http::AgentFactory agent_factory;          // required: makes the client's HTTP agents
  Clock* clock = nullptr;                    // required: rate-limit waits
  // How often one request is sent again after a 429 before the 429 is the answer.
  int max_rate_limit_resends = 5;
};

class DiscordClient;

// The one way to build a client: refuses an empty token, or one that could not
// stand in a header, and keeps the API base without its trailing slashes.
Result<std::shared_ptr<DiscordClient>> new_discord_client(std::string api_base, std::string token,
                                                          ClientOptions options);

// The blocking Discord REST client (API v10). One client serves a whole
// daemon: any number of threads may call it at once, and they share one
// rate-limit state, so limits are waited out inside the client before a
// request goes, and a request answered 429 is sent again after the wait the
// answer asks for. A caller's requests go out in the order it makes them.
//
// `path` begins with '/' and is appended to the API base as it is: segments
// taken from outside text must be percent-encoded by the caller.
//
// Errors keep Discord's error body in the chain: "Discord API error {status}:
// {message} (code {code})" under "Discord {METHOD} {path}", with the kind
// Unauthorized (401), NotFound (404) or RateLimited (429 after every resend).
// No text ever holds the bot token, nor an interaction or webhook token.
class DiscordClient {
  // Only new_discord_client can name it, so every client is built through it.
  struct Passkey {
    explicit Passkey() = default;
  };
  friend Result<std::shared_ptr<DiscordClient>> new_discord_client(std::string api_base, std::string token,
                                                                   ClientOptions options);

 public:
  DiscordClient(Passkey, std::string api_base, std::string token, ClientOptions options);
  DiscordClient(const DiscordClient&) = delete;
  DiscordClient& operator=(const DiscordClient&) = delete;

  const std::string& api_base() const { return api_base_; }

  // One call with an optional JSON body. The answer's JSON, or null for 204.
  Result<json::Value> request(std::string_view method, std::string_view path, const http::Query& query = {},
                              const std::optional<json::Value>& body = std::nullopt);
  // As request() without a body, for a caller that gives up on the answer at
  // `deadline` on the client's clock: each exchange may take `timeout` at
  // most, and a rate limit that would hold the request until the deadline or
  // later fails it at once with "rate limited past the call's deadline"
  // (kind RateLimited) instead of being waited out.
  Result<json::Value> request_by(SteadyTime deadline, std::chrono::milliseconds timeout, std::string_view method,
                                 std::string_view path, const http::Query& query = {});
  // One call whose body is multipart/form-data: the part "payload_json" and
  // one part "files[n]" per file, in order.
  Result<json::Value> request_multipart(std::string_view method, std::string_view path, const json::Value& payload,
                                        const std::vector<FileUpload>& files);
  // Sends a message body (message_json), as multipart when it carries files.
  Result<json::Value> send_message(std::string_view method, std::string_view path, const MessageBody& message);
  // POST /interactions/{id}/{token}/callback with the response (its files, when
  // it carries a message with files, by multipart).
  Status respond_to_interaction(Snowflake interaction_id, std::string_view interaction_token,
                                const InteractionResponse& response);

 private:
  // What bounds a call of request_by.
  struct Bound {
    SteadyTime deadline;
    std::chrono::milliseconds timeout;
  };

  Result<json::Value> exchange(std::string_view method, std::string_view path, const http::Query& query,
                               std::optional<std::string> body, std::optional<std::string> content_type,
                               const std::optional<Bound>& bound = std::nullopt);
  std::unique_ptr<http::Transport> take_agent();
  void return_agent(std::unique_ptr<http::Transport> agent);

  std::string api_base_;
  std::string token_;
  ClientOptions options_;
  RateLimiter limiter_;
  std::mutex agents_mutex_;
  std::vector<std::unique_ptr<http::Transport>> idle_agents_;
};

}  // namespace tess::discord
