#include "github/client.hpp"

#include <fmt/format.h>

namespace tess::github {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string trim_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Error::Kind kind_for_status(long status) {
  switch (status) {
    case 401: return Error::Kind::Unauthorized;
    case 404: return Error::Kind::NotFound;
    case 429: return Error::Kind::RateLimited;
    default: return Error::Kind::Other;
  }
}

// The message of an error answer: GitHub's "message" when the body is JSON
// carrying one as a string, else the whole body text.
std::string error_message(const std::string& body) {
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("message");
    if (it != parsed->end() && it->is_string()) return it->get<std::string>();
  }
  return body;
}

}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string percent_encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> path_segment(std::string_view text) {
  if (text.empty() || text == "." || text == "..")
    return failf("refusing '{}' as a GitHub URL path segment: it would name another resource", text);
  return percent_encode_segment(text);
}

std::string with_query(std::string url, const Query& query) {
  if (query.empty()) return url;
  // A fragment, if any, stays at the end.
  std::string fragment;
  if (const auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  if (!url.empty() && (url.back() == '?' || url.back() == '&')) separator = '\0';
  for (const auto& [key, value] : query) {
    if (separator != '\0') url += separator;
    url += form_encode(key);
    url += '=';
    url += form_encode(value);
    separator = '&';
  }
  return url + fragment;
}

GitHubClient::GitHubClient(std::string api_base, std::string uploads_base, TokenResolver resolver,
                           ResolvedToken token, ClientOptions options)
    : api_base_(trim_trailing_slashes(std::move(api_base))),
      uploads_base_(trim_trailing_slashes(std::move(uploads_base))),
      options_(std::move(options)),
      token_resolver_(std::move(resolver)),
      token_(std::move(token)) {
  if (!options_.agent_factory) options_.agent_factory = http::curl_agent_factory();
  agent_ = make_agent({options_.timeout, true});
}

Result<GitHubClient> GitHubClient::create(std::string api_base, std::string uploads_base, TokenResolver resolver,
                                          ClientOptions options) {
  TRY_ASSIGN(auto token, resolver());
  return GitHubClient(std::move(api_base), std::move(uploads_base), std::move(resolver), std::move(token),
                      std::move(options));
}

std::unique_ptr<http::Transport> GitHubClient::make_agent(http::AgentOptions options) const {
  return options_.agent_factory(options);
}

Result<http::Response> GitHubClient::send_with_token(std::string_view method, const std::string& url,
                                                     const Query& query, const std::optional<json::Value>& body,
                                                     const std::string& token) {
  http::Request request;
  request.method = std::string(method);
  request.url = with_query(url, query);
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
  return agent_->send(request);
}

Result<json::Value> GitHubClient::send_with_reresolve(const ExchangeStep& step) {
  auto outcome = step(token_.token);
  if (outcome && outcome->status == 401) {
    auto fresh = token_resolver_();
    if (!fresh) return fail(std::move(fresh).error().wrap("GitHub returned 401 and token re-resolution failed"));
    token_ = std::move(*fresh);
    outcome = step(token_.token);
  }
  if (!outcome) return failf("GitHub request failed: {}", outcome.error().full());
  const http::Response& response = *outcome;
  if (response.status >= 400) {
    return fail(Error(fmt::format("GitHub API error {}: {}", response.status, error_message(response.body)),
                      kind_for_status(response.status)));
  }
  if (response.status == 204) return json::Value(nullptr);
  auto parsed = json::parse(response.body);
  if (!parsed) return fail(std::move(parsed).error().wrap("GitHub response was not valid JSON"));
  return std::move(*parsed);
}

Result<json::Value> GitHubClient::request_json(std::string_view method, std::string_view path, const Query& query,
                                               const std::optional<json::Value>& body) {
  const std::string url = api_base_ + std::string(path);
  return send_with_reresolve(
      [&](const std::string& token) { return send_with_token(method, url, query, body, token); });
}

Result<std::vector<json::Value>> GitHubClient::get_paginated(std::string_view path, const Query& query) {
  std::vector<json::Value> items;
  for (std::uint64_t page = 1;; ++page) {
    Query pairs = query;
    pairs.emplace_back("per_page", std::to_string(kPageSize));
    pairs.emplace_back("page", std::to_string(page));
    TRY_ASSIGN(auto value, request_json("GET", path, pairs, std::nullopt));
    if (!value.is_array()) return failf("expected a JSON array from GET {}", path);
    const std::size_t count = value.size();
    for (auto& element : value) items.push_back(std::move(element));
    if (count < kPageSize) return items;
  }
}

Result<GitHubClient> new_github_client(std::string api_base, std::string uploads_base, TokenResolver resolver,
                                       ClientOptions options) {
  return GitHubClient::create(std::move(api_base), std::move(uploads_base), std::move(resolver), std::move(options));
}

Result<GitHubClient> new_default_github_client(const Endpoints& endpoints, TokenResolver resolver) {
  return new_github_client(endpoints.github_api, endpoints.github_uploads, std::move(resolver));
}

}  // namespace tess::github
