// Release assets: the raw-byte upload to the uploads base, the capped download
// and the lookup of an asset by its public download URL.
#include <fmt/format.h>

#include "core/text.hpp"
#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

Result<std::string> read_capped(http::Response response) {
  if (response.truncated || response.body.size() > kAssetCeiling)
    return failf("asset exceeds the {}-byte ceiling", kAssetCeiling);
  return std::move(response.body);
}

}  // namespace

std::optional<ReleaseAssetUrl> parse_release_asset_url(std::string_view url) {
  const auto schemes = text::split(url, "://");
  if (schemes.size() < 2) return std::nullopt;
  std::string_view rest = schemes[1];
  rest = rest.substr(0, rest.find('?'));
  const auto pieces = text::split(rest, "/");
  // host, owner, repo, "releases", "download", tag, file name
  if (pieces.size() < 7 || pieces[3] != "releases" || pieces[4] != "download") return std::nullopt;
  if (pieces[1].empty() || pieces[2].empty() || pieces[6].empty()) return std::nullopt;
  return ReleaseAssetUrl{std::string(pieces[1]), std::string(pieces[2]), std::string(pieces[6])};
}

Result<Asset> GitHubClient::upload_release_asset(std::string_view owner, std::string_view repo,
                                                 std::uint64_t release_id, std::string_view file_name,
                                                 std::string_view bytes) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  http::Request request;
  request.method = "POST";
  request.url = http::with_query(fmt::format("{}{}/releases/{}/assets", uploads_base(), base, release_id),
                                 {{"name", std::string(file_name)}});
  request.headers = {
      {"Authorization", ""},
      {"Accept", std::string(kAcceptJson)},
      {"X-GitHub-Api-Version", std::string(kApiVersion)},
      {"User-Agent", std::string(kUserAgent)},
      {"Content-Type", std::string(kOctetStream)},
  };
  request.body = std::string(bytes);
  request.accept_compressed = true;
  // The same request, bytes included, goes out again after a re-resolution.
  const ExchangeStep send_asset_upload = [&](const std::string& token) {
    request.headers.front().second = "Bearer " + token;
    return agent_->send(request);
  };
  TRY_ASSIGN(const auto value, send_with_reresolve(send_asset_upload));
  return read_asset(value);
}

Result<std::string> GitHubClient::download_release_asset(std::string_view owner, std::string_view repo,
                                                         std::uint64_t asset_id) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  const std::string token = token_.token;
  // An agent of its own with redirects off: the storage redirect must be seen,
  // so that the token is not carried to the storage host.
  const auto fetch_agent = make_agent({options_.timeout, /*follow_redirects=*/false});
  // An answer of 400 or above, described the way a transport failure would be,
  // with its kind kept. The URL is left out: a storage location may carry a
  // signature in its query.
  const auto status_failure = [](std::string_view what, const http::Response& response) {
    return Error(fmt::format("{}: status code {}", what, response.status), failure_kind(response));
  };

  http::Request request;
  request.url = fmt::format("{}{}/releases/assets/{}", api_base(), base, asset_id);
  request.headers = {
      {"Authorization", "Bearer " + token},
      {"Accept", std::string(kOctetStream)},
      {"User-Agent", std::string(kUserAgent)},
  };
  request.max_body = kAssetCeiling + 1;
  auto outcome = fetch_agent->send(request);
  if (!outcome) return fail(std::move(outcome).error().wrap("asset fetch failed"));
  if (outcome->status >= 400) return fail(status_failure("asset fetch failed", *outcome));

  if (outcome->status == 302 || outcome->status == 307) {
    const auto location = outcome->headers.get("location");
    if (!location || location->empty()) return fail("asset redirect carried no location");
    http::Request follow;
    follow.url = *location;
    follow.headers = {{"User-Agent", std::string(kUserAgent)}};
    follow.max_body = kAssetCeiling + 1;
    outcome = fetch_agent->send(follow);
    if (!outcome) return fail(std::move(outcome).error().wrap("asset redirect fetch failed"));
    if (outcome->status >= 400) return fail(status_failure("asset redirect fetch failed", *outcome));
  }
  // Whatever else came below 400 (a 200, a 301, a second redirect) is the asset itself.
  return read_capped(std::move(*outcome));
}

Result<std::string> GitHubClient::fetch_release_asset_by_url(std::string_view url) {
  const auto target = parse_release_asset_url(url);
  if (!target) return failf("not a release asset url: {}", url);
  TRY_ASSIGN(const auto releases, list_releases(target->owner, target->repo));
  for (const auto& release : releases) {
    TRY_ASSIGN(const auto assets, list_release_assets(target->owner, target->repo, release.id));
    for (const auto& asset : assets)
      if (asset.name == target->file_name) return download_release_asset(target->owner, target->repo, asset.id);
  }
  return failf("no release asset named {} in {}/{}", target->file_name, target->owner, target->repo);
}

}  // namespace tess::github
