/*
 * Copies attachments from Discord links into GitHub release assets. url_origin splits a URL into
 * scheme, authority and host, and origin_allowed accepts https anywhere or http only to a loopback
 * host. download_attachment applies that check to the first URL and again to each redirect target,
 * strips user information before every request, and caps the body size. carry_attachments gets one
 * GitHub client and the release once, then downloads and uploads each file in turn, sorting names
 * into carried and not carried.
 */
#include "interactions/attachment_carry.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "core/text.hpp"
#include "http/url.hpp"

namespace tess::interactions {

namespace {

// A large file on a slow line needs longer than an API call's 30 seconds.
constexpr std::chrono::milliseconds kDownloadTimeout{300000};

// The parts the URL policy needs: the scheme for the allow and same-scheme checks, the authority
// to rebuild a path-only redirect, and the host for the loopback test.
struct UrlOrigin {
  std::string scheme;     // lower-cased
  std::string authority;  // as written
  std::string host;       // lower-cased, brackets of an IPv6 literal kept
};

std::optional<UrlOrigin> url_origin(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlOrigin origin;
  origin.scheme = text::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  origin.authority = std::string(rest.substr(0, rest.find_first_of("/?#")));
  std::string_view host = origin.authority;
  // The last '@' ends the user information, so "a@b@host" leaves "host".
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else {
    // Cuts the port at the first colon, so "example.com:8080" gives "example.com".
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  origin.host = text::ascii_lower(host);
  return origin;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // Dotted IPv4 whose first octet is 127.
  const auto parts = text::split(host, ".");
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const auto part : parts)
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return true;
}

bool origin_allowed(const UrlOrigin& origin) {
  return origin.scheme == "https" || (origin.scheme == "http" && is_loopback_host(origin.host));
}

// A 300 or 304 is not followed and falls through to the non-2xx refusal below.
bool is_download_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a Location header points, made absolute against the URL it answered.
std::string redirect_target(const UrlOrigin& from, std::string_view location) {
  if (location.starts_with("//")) return fmt::format("{}:{}", from.scheme, location);
  // The authority is kept as written, user information included; the caller strips it after this.
  if (location.starts_with('/')) return fmt::format("{}://{}{}", from.scheme, from.authority, location);
  // Anything else is returned as it stands, and a relative "x" then fails url_origin for lack of
  // "://".
  return std::string(location);
}

}  // namespace

bool attachment_url_allowed(std::string_view url) {
  const std::optional<UrlOrigin> origin = url_origin(url);
  return origin && origin_allowed(*origin);
}

Result<std::string> download_attachment(const http::AgentFactory& agents, std::string_view url, std::size_t ceiling) {
  // Credentials written into a URL are never sent: no file we carry needs
  // them, and a redirect could hand them to another host.
  std::string first = http::without_user_info(url);
  std::optional<UrlOrigin> origin = url_origin(first);
  if (!origin || !origin_allowed(*origin)) return failf("attachment url not allowed: {}", first);
  // Fixed from the first URL, so an https download never moves to http, even to a loopback host.
  const std::string scheme = origin->scheme;
  std::unique_ptr<http::Transport> agent = agents(http::AgentOptions{kDownloadTimeout, false});
  http::Request request;
  request.url = std::move(first);
  // One byte past the ceiling shows a too-large body. With a ceiling of 10, a 10-byte body is
  // returned and an 11-byte one is refused.
  request.max_body = ceiling + 1;
  // Counts redirects already followed. With 5 allowed, a sixth redirect answer is refused, so at
  // most six requests are sent.
  for (int redirects = 0;; ++redirects) {
    TRY_ASSIGN(http::Response response, agent->send(request));
    if (is_download_redirect(response.status)) {
      const std::optional<std::string> location = response.headers.get("Location");
      if (!location || redirects == kDownloadRedirects)
        return failf("attachment download: HTTP {} not followed", response.status);
      std::string next = http::without_user_info(redirect_target(*origin, *location));
      std::optional<UrlOrigin> next_origin = url_origin(next);
      if (!next_origin || next_origin->scheme != scheme || !origin_allowed(*next_origin))
        return failf("attachment download: redirect to {} not followed", next);
      // Later path-only redirects resolve against the most recent URL, not the first one.
      origin = std::move(next_origin);
      request.url = std::move(next);
      continue;
    }
    if (response.status < 200 || response.status >= 300) return failf("attachment download: HTTP {}", response.status);
    if (response.truncated || response.body.size() > ceiling)
      return failf("attachment exceeds the {}-byte ceiling", ceiling);
    return std::move(response.body);
  }
}

board::CarryOutcome carry_attachments(const github::ClientFactory& github, const http::AgentFactory& agents,
                                      std::string_view owner, std::string_view repo, std::uint64_t seed_message_id,
                                      std::span<const requests::AttachmentLink> attachments, std::size_t ceiling) {
  board::CarryOutcome outcome;
  // Called only before any attachment is tried, so every name lands once in not_carried, in order.
  const auto none_carried = [&] {
    for (const auto& attachment : attachments) outcome.not_carried.push_back(attachment.name);
    return outcome;
  };
  Result<github::GitHubClient> client = github();
  if (!client) return none_carried();
  const Result<github::Release> release = client->ensure_attachments_release(owner, repo);
  if (!release) return none_carried();
  for (const auto& attachment : attachments) {
    Result<std::string> bytes = download_attachment(agents, attachment.url, ceiling);
    // A failed download becomes a failed asset, so a single branch records both kinds of failure.
    Result<github::Asset> asset =
        bytes ? client->upload_release_asset(owner, repo, release->id,
                                             fmt::format("{}-{}", seed_message_id, attachment.name), *bytes)
              : fail(std::move(bytes).error());
    if (asset)
      outcome.carried.push_back({attachment.name, asset->browser_download_url});
    else
      outcome.not_carried.push_back(attachment.name);
  }
  return outcome;
}

}  // namespace tess::interactions
