/*
 * Holds each fake repository's releases and their uploaded assets, and serves the release, upload
 * and storage routes. make_release and make_asset build the JSON, draw ids from the shared
 * next_id_ counter, and append to Repo::releases or to a release's assets array. The asset bytes
 * go into asset_bytes_, keyed by asset id and held by shared pointers. route_releases answers the
 * API host, route_upload the uploads host that upload_url points at, and route_storage the host
 * that downloads are redirected to. set_asset_delivery chooses how a binary asset request on the
 * API host is answered.
 */
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

namespace {

// GitHub renames asset files with characters outside a safe set; this keeps
// letters, digits and -._+ and turns everything else into '.'.
std::string safe_asset_name(std::string name) {
  // Each byte is checked on its own, e.g. "my build (x64).zip" becomes "my.build..x64..zip".
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '.' && c != '_' && c != '+') c = '.';
  }
  return name;
}

// Streams shared bytes as the body, without copying them into the response.
void send_bytes(httplib::Response& res, std::shared_ptr<const std::string> bytes) {
  // The lambda owns a reference to the bytes, so they stay alive while httplib streams them even
  // if asset_bytes_ changes afterwards.
  const std::size_t size = bytes->size();
  res.set_content_provider(size, "application/octet-stream",
                           [bytes = std::move(bytes)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // httplib asks for slices by offset and length within size; passing
                             // back the sink's result lets a failed write stop the stream.
                             return sink.write(bytes->data() + offset, length);
                           });
}

}  // namespace

Json FakeGitHub::make_release(Repo& r, const Json& fields) {
  // The one id also names the release's API and upload URLs.
  const std::uint64_t id = next_id_++;
  // Absent fields fall back to defaults: not a draft, a tag of "v" plus the id (e.g. "v17"),
  // target "main", and a null name and body.
  const bool draft = fields.value("draft", false);
  const std::string tag = fields.value("tag_name", "v" + std::to_string(id));
  const std::string now = now_text();
  const std::string api = "https://api.github.com/repos/" + r.owner + "/" + r.name;
  Json release = {
      {"id", id},
      {"node_id", "RE_fake" + std::to_string(id)},
      {"url", api + "/releases/" + std::to_string(id)},
      {"assets_url", api + "/releases/" + std::to_string(id) + "/assets"},
      {"upload_url",
       uploads_url() + "/repos/" + r.owner + "/" + r.name + "/releases/" + std::to_string(id) + "/assets{?name,label}"},
      // A draft has no tag page yet; GitHub links it under an "untagged" name.
      {"html_url", "https://github.com/" + r.owner + "/" + r.name + "/releases/tag/" +
                       (draft ? "untagged-" + std::to_string(id) : percent_encode(tag))},
      {"tag_name", tag},
      {"target_commitish", fields.value("target_commitish", "main")},
      {"name", fields.contains("name") ? fields["name"] : Json(nullptr)},
      {"body", fields.contains("body") ? fields["body"] : Json(nullptr)},
      {"draft", draft},
      {"prerelease", fields.value("prerelease", false)},
      {"created_at", now},
      {"published_at", draft ? Json(nullptr) : Json(now)},
      {"author", {{"login", login_}, {"id", 1}, {"type", "User"}}},
      {"assets", Json::array()},
  };
  // Releases are stored oldest first; the listing accessors reverse them.
  r.releases.push_back(release);
  return release;
}

Json FakeGitHub::add_release(const std::string& owner, const std::string& repo, Json fields) {
  std::lock_guard lock(mutex_);
  return make_release(repo_ref(owner, repo), fields);
}

std::vector<Json> FakeGitHub::releases(const std::string& owner, const std::string& repo) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end()) return {};
  // Copied newest first, the same order the list route sends.
  return std::vector<Json>(it->second->releases.rbegin(), it->second->releases.rend());
}

Json FakeGitHub::make_asset(Repo& r, Json& release, std::string name, std::string content_type, std::string bytes) {
  const std::uint64_t id = next_id_++;
  const std::string now = now_text();
  Json asset = {
      {"id", id},
      {"node_id", "RA_fake" + std::to_string(id)},
      {"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/releases/assets/" + std::to_string(id)},
      {"browser_download_url", "https://github.com/" + r.owner + "/" + r.name + "/releases/download/" +
                                   release["tag_name"].get<std::string>() + "/" + name},
      {"name", name},
      {"label", ""},
      {"state", "uploaded"},
      {"content_type", std::move(content_type)},
      {"size", bytes.size()},
      {"download_count", 0},
      {"created_at", now},
      {"updated_at", now},
      {"uploader", {{"login", login_}, {"id", 1}, {"type", "User"}}},
  };
  release["assets"].push_back(asset);
  // The bytes are kept apart from the JSON, so metadata can be copied freely while downloads share
  // one buffer.
  asset_bytes_[id] = std::make_shared<const std::string>(std::move(bytes));
  return asset;
}

Json FakeGitHub::add_asset(const std::string& owner, const std::string& repo, std::uint64_t release_id,
                           const std::string& name, std::string bytes) {
  std::lock_guard lock(mutex_);
  Repo& r = repo_ref(owner, repo);
  for (auto& release : r.releases)
    if (release["id"] == release_id) return make_asset(r, release, name, "application/octet-stream", std::move(bytes));
  throw std::runtime_error("fake GitHub: no release " + std::to_string(release_id));
}

std::vector<Json> FakeGitHub::assets(const std::string& owner, const std::string& repo,
                                     std::uint64_t release_id) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end()) return {};
  for (const auto& release : it->second->releases)
    if (release["id"] == release_id) return release["assets"].get<std::vector<Json>>();
  return {};
}

std::optional<std::string> FakeGitHub::asset_bytes(std::uint64_t asset_id) const {
  std::lock_guard lock(mutex_);
  auto it = asset_bytes_.find(asset_id);
  if (it == asset_bytes_.end()) return std::nullopt;
  // Copies the bytes out, so the caller holds no reference into the fake's storage.
  return *it->second;
}

void FakeGitHub::set_asset_delivery(AssetDelivery delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = delivery;
}

// /repos/o/r/releases...
bool FakeGitHub::route_releases(const httplib::Request& req, httplib::Response& res, Repo& r,
                                const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  if (p.size() == 4) {
    if (m == "GET") {
      send_page(req, res, std::vector<Json>(r.releases.rbegin(), r.releases.rend()));  // newest first
      return true;
    }
    if (m != "POST") return false;
    // tag_name must be a non-empty string; the other body fields go to make_release unchecked.
    if (!body.contains("tag_name") || !body["tag_name"].is_string() || body["tag_name"].get<std::string>().empty()) {
      invalid_field(res, "Release", "tag_name");
      return true;
    }
    // Drafts may share a tag; a published release owns its tag.
    if (!body.value("draft", false)) {
      for (const auto& release : r.releases) {
        if (!release["draft"].get<bool>() && release["tag_name"] == body["tag_name"]) {
          already_exists(res, "Release", "tag_name");
          return true;
        }
      }
    }
    send_json(res, 201, make_release(r, body));
    return true;
  }
  if (p.size() == 6 && p[4] == "tags" && m == "GET") {
    // Only published releases are found by tag.
    for (auto it = r.releases.rbegin(); it != r.releases.rend(); ++it) {
      if (!(*it)["draft"].get<bool>() && (*it)["tag_name"] == p[5]) {
        send_json(res, 200, *it);
        return true;
      }
    }
    return false;
  }
  if (p.size() == 6 && p[4] == "assets" && m == "GET") {
    std::uint64_t id = 0;
    // The id must have stored bytes and must also belong to a release of this repository, so
    // another repository's asset is not served here.
    if (!parse_number(p[5], id) || asset_bytes_.count(id) == 0) return false;
    const Json* meta = nullptr;
    for (const auto& release : r.releases)
      for (const auto& asset : release["assets"])
        if (asset["id"] == id) meta = &asset;
    if (meta == nullptr) return false;
    // Only this exact Accept value selects a download; any other value, including a list of types,
    // gets the metadata.
    if (req.get_header_value("Accept") != "application/octet-stream") {
      send_json(res, 200, *meta);
      return true;
    }
    const std::string location = storage_url() + "/assets/" + std::to_string(id) + "?signature=fake";
    // Found302 and Temporary307 send only a redirect to the storage host, Moved301 sends a
    // redirect together with the bytes, and Direct200 sends the bytes with no redirect.
    switch (delivery_) {
      case AssetDelivery::Found302:
      case AssetDelivery::Temporary307:
        res.status = delivery_ == AssetDelivery::Found302 ? 302 : 307;
        res.set_header("Location", location);
        return true;
      case AssetDelivery::Moved301:
        res.status = 301;
        res.set_header("Location", location);
        send_bytes(res, asset_bytes_[id]);
        return true;
      case AssetDelivery::Direct200:
        res.status = 200;
        send_bytes(res, asset_bytes_[id]);
        return true;
    }
    return false;
  }
  std::uint64_t release_id = 0;
  // The remaining routes start with a numeric release id in p[4], e.g.
  // /repos/o/r/releases/17/assets.
  if (p.size() < 5 || !parse_number(p[4], release_id)) return false;
  const auto release =
      std::find_if(r.releases.begin(), r.releases.end(), [&](const Json& rel) { return rel["id"] == release_id; });
  if (release == r.releases.end()) return false;
  if (p.size() == 5 && m == "GET") {
    send_json(res, 200, *release);
    return true;
  }
  if (p.size() == 6 && p[5] == "assets" && m == "GET") {
    send_page(req, res, (*release)["assets"].get<std::vector<Json>>());
    return true;
  }
  return false;
}

// The uploads host: POST /repos/o/r/releases/{id}/assets?name=...
bool FakeGitHub::route_upload(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p) {
  // The expected path parts are repos, owner, name, releases, id and assets.
  if (req.method != "POST" || p.size() != 6 || p[0] != "repos" || p[3] != "releases" || p[5] != "assets") return false;
  Repo* r = find_repo(p[1], p[2]);
  std::uint64_t release_id = 0;
  if (r == nullptr || !parse_number(p[4], release_id)) return false;
  const auto release =
      std::find_if(r->releases.begin(), r->releases.end(), [&](const Json& rel) { return rel["id"] == release_id; });
  if (release == r->releases.end()) return false;
  if (!req.has_param("name") || req.get_param_value("name").empty()) {
    invalid_field(res, "ReleaseAsset", "name");
    return true;
  }
  if (!req.has_header("Content-Type")) {
    invalid_field(res, "ReleaseAsset", "content_type");
    return true;
  }
  // The duplicate check uses the renamed file name, so "a b.txt" clashes with an existing
  // "a.b.txt".
  const std::string name = safe_asset_name(req.get_param_value("name"));
  for (const auto& asset : (*release)["assets"]) {
    if (asset["name"] == name) {
      already_exists(res, "ReleaseAsset", "name");
      return true;
    }
  }
  // The request's Content-Type header becomes the asset's content_type, and the raw request body
  // becomes its bytes.
  send_json(res, 201, make_asset(*r, *release, name, req.get_header_value("Content-Type"), req.body));
  return true;
}

// The storage host the asset downloads are redirected to: GET /assets/{id}.
bool FakeGitHub::route_storage(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p) {
  std::uint64_t id = 0;
  if (req.method != "GET" || p.size() != 2 || p[0] != "assets" || !parse_number(p[1], id)) return false;
  // Any stored asset id is served; the signature query carried by the redirect is not checked.
  const auto it = asset_bytes_.find(id);
  if (it == asset_bytes_.end()) return false;
  // The link is its own credential; a second one is refused, as the real storage does.
  if (req.has_header("Authorization")) {
    res.status = 400;
    res.set_content(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>InvalidArgument</Code>"
        "<Message>Only one auth mechanism allowed</Message></Error>",
        "application/xml");
    return true;
  }
  res.status = 200;
  send_bytes(res, it->second);
  return true;
}

}  // namespace tess::fakes
