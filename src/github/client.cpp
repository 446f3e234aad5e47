/*
 * Builds and drives the blocking GitHub REST client. The factory wrappers build a client and then
 * set kept answers or a timeout on it. request_json hands every call to send_with_reresolve, which
 * runs one exchange with the current token, re-resolves the token once after a 401, and turns the
 * answer into JSON or an error that keeps its kind. When kept answers are set, a GET goes through
 * send_conditional, which sends a stored validator and turns a 304 back into the stored answer.
 * get_paginated asks for one page after another through request_json until a page comes back short
 * or an error stops it.
 */
#include "github/client.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tess::github {
namespace {

// Paths are appended to the bases and begin with '/', so trailing slashes are dropped to avoid
// doubling them; "base//" becomes "base".
std::string trim_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The most of a refused request's body an error carries: error chains end up
// in logs and replies, and a proxy's error page can be megabytes long.
constexpr std::size_t kShown = 1000;

// The message of an error answer: GitHub's "message" when the body is JSON
// carrying one as a string, else the body text; either cut to kShown bytes.
std::string error_message(const std::string& body) {
  auto parsed = json::parse(body);
  // A body that is not JSON, or JSON without a string "message", falls back to the raw text, cut
  // the same way.
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("message");
    if (it != parsed->end() && it->is_string()) return text::shorten_bytes(it->get<std::string>(), kShown);
  }
  return text::shorten_bytes(body, kShown);
}

}  // namespace

ClientFactory keeping_answers(ClientFactory factory, std::shared_ptr<KeptAnswers> answers) {
  // A null factory is returned as it is, so callers can still test the result for emptiness.
  if (!factory) return factory;
  return [factory = std::move(factory), answers = std::move(answers)]() -> Result<GitHubClient> {
    TRY_ASSIGN(GitHubClient client, factory());
    client.keep_answers(answers);
    return client;
  };
}

bool is_refusal(const Error& error) {
  switch (error.kind()) {
    case Error::Kind::Unauthorized:
    case Error::Kind::NotFound:
    case Error::Kind::RateLimited:
    case Error::Kind::Refused:
      return true;
    case Error::Kind::Other:
      return false;
  }
  // Reached only when the kind is none of the listed enumerators.
  return false;
}

ClientFactory timing_out_after(ClientFactory factory, std::chrono::milliseconds timeout) {
  if (!factory) return factory;
  return [factory = std::move(factory), timeout]() -> Result<GitHubClient> {
    TRY_ASSIGN(GitHubClient client, factory());
    client.set_timeout(timeout);
    return client;
  };
}

Result<GitHubClient> new_github_client(std::string api_base, std::string uploads_base,
                                       credentials::TokenResolver resolver, ClientOptions options) {
  // The caller names its HTTP agents; the client never picks one by itself.
  if (!options.agent_factory) return fail("GitHub client built without an HTTP agent factory");
  // The token is resolved before the client exists, so a failing resolver leaves no client behind.
  TRY_ASSIGN(auto token, resolver());
  return GitHubClient(std::move(api_base), std::move(uploads_base), std::move(resolver), std::move(token),
                      std::move(options));
}

GitHubClient::GitHubClient(std::string api_base, std::string uploads_base, credentials::TokenResolver resolver,
                           credentials::ResolvedToken token, ClientOptions options)
    : api_base_(trim_trailing_slashes(std::move(api_base))),
      uploads_base_(trim_trailing_slashes(std::move(uploads_base))),
      options_(std::move(options)),
      token_resolver_(std::move(resolver)),
      token_(std::move(token)) {
  // The shared agent follows redirects; only the asset download makes one that does not.
  agent_ = make_agent({options_.timeout, true});
}

void GitHubClient::set_timeout(std::chrono::milliseconds timeout) {
  options_.timeout = timeout;
  // Replacing the agent drops its kept-alive connection, and the new agent carries the new
  // timeout.
  agent_ = make_agent({options_.timeout, true});
}

std::unique_ptr<http::Transport> GitHubClient::make_agent(http::AgentOptions options) const {
  return options_.agent_factory(options);
}

Error::Kind GitHubClient::failure_kind(const http::Response& response) {
  if (response.status == 403) {
    // GitHub refuses a spent rate limit with a 403 as well; its headers tell
    // it from a refusal of rights.
    const auto remaining = response.headers.get("x-ratelimit-remaining");
    // For example, a 403 whose x-ratelimit-remaining is "0" is RateLimited, while a 403 whose
    // remaining is "12" and that has no retry-after is Refused.
    if ((remaining && *remaining == "0") || response.headers.get("retry-after")) return Error::Kind::RateLimited;
    return Error::Kind::Refused;
  }
  return http::status_kind(response.status);
}

Result<http::Response> GitHubClient::send_with_token(std::string_view method, const std::string& url,
                                                     const Query& query, const std::optional<json::Value>& body,
                                                     const std::string& token, const http::HeaderList& extra) {
  http::Request request;
  request.method = std::string(method);
  request.url = http::with_query(url, query);
  request.headers = {
      {"Authorization", "Bearer " + token},
      {"Accept", std::string(kAcceptJson)},
      {"X-GitHub-Api-Version", std::string(kApiVersion)},
      {"User-Agent", std::string(kUserAgent)},
  };
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::dump_compact(*body);
  }
  // Extra headers come after the standard ones, so a conditional read's validator is the last
  // header sent.
  request.headers.insert(request.headers.end(), extra.begin(), extra.end());
  request.accept_compressed = true;
  return agent_->send(request);
}

Result<http::Response> GitHubClient::send_conditional(const std::string& url, const Query& query,
                                                      const std::string& token) {
  // Kept answers are looked up per token scope, so an answer fetched with one token is never
  // served for another.
  const std::string scope = answers_->scope_of(token);
  const std::string address = http::with_query(url, query);
  std::optional<KeptAnswer> kept = answers_->find(scope, address);
  http::HeaderList validator;
  // The ETag wins when both validators are stored; Last-Modified is used only without one.
  if (kept && !kept->etag.empty()) {
    validator.emplace_back("If-None-Match", kept->etag);
  } else if (kept && !kept->last_modified.empty()) {
    validator.emplace_back("If-Modified-Since", kept->last_modified);
  }
  TRY_ASSIGN(http::Response response, send_with_token("GET", url, query, std::nullopt, token, validator));
  // A 304 counts only when a validator was sent, which guarantees that kept holds a value; its
  // headers and body are moved out of this local copy.
  if (response.status == 304 && !validator.empty()) {
    http::Response same;
    same.status = kept->status;
    for (auto& [name, value] : kept->headers) same.headers.add(std::move(name), std::move(value));
    same.body = std::move(kept->body);
    return same;
  }
  // Failures and truncated bodies are returned without touching the stored entry, so an earlier
  // good answer survives them.
  if (response.status < 200 || response.status >= 300 || response.truncated) return response;
  KeptAnswer fresh;
  fresh.etag = response.headers.get("etag").value_or("");
  fresh.last_modified = response.headers.get("last-modified").value_or("");
  // Without any validator, the old entry is dropped so that a stale ETag is not sent on the next
  // read.
  if (fresh.etag.empty() && fresh.last_modified.empty()) {
    answers_->forget(scope, address);
    return response;
  }
  fresh.status = response.status;
  // What a caller reads of an answer besides its body.
  if (auto link = response.headers.get("link")) fresh.headers.emplace_back("Link", std::move(*link));
  fresh.body = response.body;
  answers_->keep(scope, address, std::move(fresh));
  return response;
}

Result<json::Value> GitHubClient::send_with_reresolve(const ExchangeStep& step) {
  auto outcome = step(token_.token);
  // Only a 401 answer triggers re-resolution, and it happens only once; a transport failure does
  // not. The new token is kept for later calls, and a second 401 falls through to the error below.
  if (outcome && outcome->status == 401) {
    auto fresh = token_resolver_();
    if (!fresh) return fail(std::move(fresh).error().wrap("GitHub returned 401 and token re-resolution failed"));
    token_ = std::move(*fresh);
    outcome = step(token_.token);
  }
  if (!outcome) return fail(std::move(outcome).error().wrap("GitHub request failed"));
  const http::Response& response = *outcome;
  if (response.status >= 400) {
    return fail(Error(fmt::format("GitHub API error {}: {}", response.status, error_message(response.body)),
                      failure_kind(response)));
  }
  // Only an answer to a validator the client sent may be 304, and that one
  // never reaches here (send_conditional turns it into the kept answer).
  if (response.status == 304) return fail("GitHub answered 304 Not Modified to a read that sent no validator");
  // An empty 204 answer becomes JSON null instead of a parse failure.
  if (response.status == 204) return json::Value(nullptr);
  auto parsed = json::parse(response.body);
  if (!parsed) return fail(std::move(parsed).error().wrap("GitHub response was not valid JSON"));
  return std::move(*parsed);
}

Result<json::Value> GitHubClient::request_json(std::string_view method, std::string_view path, const Query& query,
                                               const std::optional<json::Value>& body) {
  const std::string url = api_base_ + std::string(path);
  // Only GETs read conditionally; the body is not passed there, since a GET sends none.
  if (answers_ && method == "GET")
    return send_with_reresolve([&](const std::string& token) { return send_conditional(url, query, token); });
  return send_with_reresolve(
      [&](const std::string& token) { return send_with_token(method, url, query, body, token); });
}

Status GitHubClient::get_paginated(std::string_view path, const Query& query, const PageReader& reader) {
  Query pairs = query;
  pairs.emplace_back("per_page", std::to_string(kPageSize));
  // The page pair goes last so the loop can overwrite back() in place, while the caller's pairs
  // keep their order.
  pairs.emplace_back("page", "");
  Status outcome;
  for (std::uint64_t page = 1;; ++page) {
    pairs.back().second = std::to_string(page);
    auto value = request_json("GET", path, pairs, std::nullopt);
    if (!value) {
      outcome = fail(std::move(value).error());
      break;
    }
    if (!value->is_array()) {
      outcome = failf("expected a JSON array from GET {}", path);
      break;
    }
    auto& elements = value->get_ref<json::Value::array_t&>();
    // The count is taken before the reader runs, because the reader gets the vector by reference
    // and may change it.
    const std::size_t count = elements.size();
    outcome = reader(elements);
    // A page shorter than kPageSize ends the listing. With 250 items the pages hold 100, 100 and
    // 50, so three requests go out; with exactly 200 items a third request returns an empty array
    // and then stops.
    if (!outcome || count < kPageSize) break;
  }
  return outcome;
}

Result<std::vector<json::Value>> GitHubClient::get_paginated(std::string_view path, const Query& query) {
  std::vector<json::Value> items;
  TRY(get_paginated(path, query, [&](std::vector<json::Value>& elements) -> Status {
    // Elements are moved out of each page, which is dropped once the reader returns.
    items.insert(items.end(), std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
    return {};
  }));
  return items;
}

}  // namespace tess::github
