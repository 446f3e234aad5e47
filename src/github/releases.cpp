// Releases, and the draft release that holds attachments.
#include <fmt/format.h>

#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {

Result<std::vector<Release>> GitHubClient::list_releases(std::string_view owner, std::string_view repo) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  // The page reader turns each page of the listing into releases with read_list, so one unreadable
  // release fails the listing.
  return list_records<Release>(base + "/releases", {}, [](const std::vector<json::Value>& page) {
    return read_list<Release>(page, read_release);
  });
}

Result<Release> GitHubClient::get_release_by_tag(std::string_view owner, std::string_view repo, std::string_view tag) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  // The tag is encoded as one segment of its own, so a '/' in it stays part of the tag rather than
  // starting a new path level.
  TRY_ASSIGN(const std::string tag_segment, path_segment(tag));
  TRY_ASSIGN(const auto value, request_json("GET", base + "/releases/tags/" + tag_segment, {}, std::nullopt));
  return read_release(value);
}

Result<std::vector<Asset>> GitHubClient::list_release_assets(std::string_view owner, std::string_view repo,
                                                             std::uint64_t release_id) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  return list_records<Asset>(fmt::format("{}/releases/{}/assets", base, release_id), {},
                             [](const std::vector<json::Value>& page) { return read_list<Asset>(page, read_asset); });
}

// Lists every release first and reuses the draft named kAttachmentsRelease, so repeated calls come
// back to one release; only when none matches is a new draft created. The match is on the name
// alone, while a created release gets that text as both its name and its tag.
Result<Release> GitHubClient::ensure_attachments_release(std::string_view owner, std::string_view repo) {
  TRY_ASSIGN(auto releases, list_releases(owner, repo));
  if (auto found = find_attachments_release(std::move(releases))) return std::move(*found);
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  const json::Value payload = {
      {"tag_name", std::string(kAttachmentsRelease)},
      {"name", std::string(kAttachmentsRelease)},
      {"draft", true},
  };
  TRY_ASSIGN(const auto value, request_json("POST", base + "/releases", {}, payload));
  return read_release(value);
}

}  // namespace tess::github
