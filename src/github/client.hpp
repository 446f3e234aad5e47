#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/endpoints.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "github/records.hpp"
#include "github/token.hpp"
#include "http/transport.hpp"

namespace tess::github {

// Ordered query pairs; the client never reorders them.
using Query = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kApiVersion = "2022-11-28";
inline constexpr std::string_view kAcceptJson = "application/vnd.github+json";
inline constexpr std::string_view kUserAgent = "tessary";
inline constexpr std::size_t kPageSize = 100;

struct ClientOptions {
  std::chrono::milliseconds timeout{30000};  // per exchange: connect, send, read it all
  http::AgentFactory agent_factory;          // empty: libcurl
};

// application/x-www-form-urlencoded: ASCII letters, digits and *-._ stay, a
// space becomes '+', every other byte %XX (upper-case hex).
std::string form_encode(std::string_view text);
// RFC 3986 path segment: unreserved characters stay, every other byte %XX.
std::string percent_encode_segment(std::string_view text);
// A text placed into a URL path as one segment, encoded; empty, "." and ".."
// are refused because they would name another resource.
Result<std::string> path_segment(std::string_view text);
// Appends the pairs to the URL's query.
std::string with_query(std::string url, const Query& query);

// The blocking GitHub REST client. One HTTP agent (and so one kept-alive
// connection) per client; a client belongs to one thread at a time.
class GitHubClient {
 public:
  using ExchangeStep = std::function<Result<http::Response>(const std::string& token)>;

  static Result<GitHubClient> create(std::string api_base, std::string uploads_base, TokenResolver resolver,
                                     ClientOptions options = {});

  const std::string& api_base() const { return api_base_; }
  const std::string& uploads_base() const { return uploads_base_; }
  Provenance current_provenance() const { return token_.provenance; }

  // One API call: `path` begins with '/' and is appended to the API base as it is.
  Result<json::Value> request_json(std::string_view method, std::string_view path, const Query& query,
                                   const std::optional<json::Value>& body);
  // Every page of a list endpoint, concatenated in GitHub's order.
  Result<std::vector<json::Value>> get_paginated(std::string_view path, const Query& query);

  // One exchange with the given token and the standard headers.
  Result<http::Response> send_with_token(std::string_view method, const std::string& url, const Query& query,
                                         const std::optional<json::Value>& body, const std::string& token);
  // Runs `step` with the current token; after a 401, re-resolves the token and
  // runs it once more. Turns the final outcome into JSON or an error.
  Result<json::Value> send_with_reresolve(const ExchangeStep& step);

  // A fresh agent with its own options, for exchanges that must not share the
  // client's settings (the asset download switches redirects off).
  std::unique_ptr<http::Transport> make_agent(http::AgentOptions options) const;
  std::chrono::milliseconds timeout() const { return options_.timeout; }
  // The current token text, for exchanges built outside the request core.
  const std::string& token_text() const { return token_.token; }
  http::Transport& agent() { return *agent_; }

 private:
  GitHubClient(std::string api_base, std::string uploads_base, TokenResolver resolver, ResolvedToken token,
               ClientOptions options);

  std::string api_base_;
  std::string uploads_base_;
  ClientOptions options_;
  std::unique_ptr<http::Transport> agent_;
  TokenResolver token_resolver_;
  ResolvedToken token_;
};

Result<GitHubClient> new_github_client(std::string api_base, std::string uploads_base, TokenResolver resolver,
                                       ClientOptions options = {});
// A client over the configured GitHub bases.
Result<GitHubClient> new_default_github_client(const Endpoints& endpoints, TokenResolver resolver);

}  // namespace tess::github
