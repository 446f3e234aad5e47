#include "fakes/fake_github.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "fakes/http_util.hpp"

namespace tess::fakes {
namespace {

constexpr const char* kDocs = "https://docs.github.com/rest";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool iequals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string repo_key(const std::string& owner, const std::string& repo) { return lower(owner) + "/" + lower(repo); }

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void not_found(httplib::Response& res) { send_json(res, 404, {{"message", "Not Found"}, {"documentation_url", kDocs}}); }

void unprocessable(httplib::Response& res, const std::string& message) {
  send_json(res, 422, {{"message", message}, {"documentation_url", kDocs}});
}

// GitHub's answer to a create or rename that would duplicate a unique name.
void already_exists(httplib::Response& res, const std::string& resource, const std::string& field) {
  send_json(res, 422,
            {{"message", "Validation Failed"},
             {"errors", {{{"resource", resource}, {"code", "already_exists"}, {"field", field}}}},
             {"documentation_url", kDocs}});
}

void invalid_field(httplib::Response& res, const std::string& resource, const std::string& field) {
  send_json(res, 422,
            {{"message", "Validation Failed"},
             {"errors", {{{"resource", resource}, {"code", "invalid"}, {"field", field}}}},
             {"documentation_url", kDocs}});
}

bool parse_number(const std::string& text, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::stoull(text);
  return true;
}

bool is_hex_color(const Json& color) {
  if (!color.is_string()) return false;
  const auto text = color.get<std::string>();
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// GitHub renames asset files with characters outside a safe set; this keeps
// letters, digits and -._+ and turns everything else into '.'.
std::string safe_asset_name(std::string name) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '.' && c != '_' && c != '+') c = '.';
  }
  return name;
}

// Streams shared bytes as the body, without copying them into the response.
void send_bytes(httplib::Response& res, std::shared_ptr<const std::string> bytes) {
  const std::size_t size = bytes->size();
  res.set_content_provider(size, "application/octet-stream",
                           [bytes = std::move(bytes)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes->data() + offset, length);
                           });
}

std::string fake_sha(std::uint64_t n) { return fmt::format("{:024x}{:016x}", n, n * 0x9E3779B97F4A7C15ULL); }

}  // namespace

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

FakeGitHub::FakeGitHub(int port) {
  start(api_, "api", port);
  start(uploads_, "uploads", 0);
  start(storage_, "storage", 0);
}

FakeGitHub::~FakeGitHub() {
  stop(api_);
  stop(uploads_);
  stop(storage_);
}

void FakeGitHub::start(Listener& listener, const std::string& name, int port) {
  listener.server = std::make_unique<httplib::Server>();
  auto& server = *listener.server;
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(60);
  // Headers and body go out in separate writes; without this each exchange
  // waits out the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  auto handler = [this, name](const httplib::Request& req, httplib::Response& res) { handle(name, req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Patch(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  listener.port = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (listener.port <= 0) throw std::runtime_error("fake GitHub: cannot bind 127.0.0.1 for " + name);
  listener.thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeGitHub::stop(Listener& listener) {
  if (listener.server) listener.server->stop();
  if (listener.thread.joinable()) listener.thread.join();
}

std::string FakeGitHub::base_url() const { return "http://127.0.0.1:" + std::to_string(api_.port); }
std::string FakeGitHub::uploads_url() const { return "http://127.0.0.1:" + std::to_string(uploads_.port); }
std::string FakeGitHub::storage_url() const { return "http://127.0.0.1:" + std::to_string(storage_.port); }

void FakeGitHub::accept_tokens(std::set<std::string> tokens) {
  std::lock_guard lock(mutex_);
  tokens_ = std::move(tokens);
}

void FakeGitHub::set_login(std::string login) {
  std::lock_guard lock(mutex_);
  login_ = std::move(login);
}

void FakeGitHub::add_repo(const std::string& owner, const std::string& repo, bool has_issues) {
  std::lock_guard lock(mutex_);
  auto& r = repos_[repo_key(owner, repo)];
  if (!r) r = std::make_unique<Repo>();
  r->owner = owner;
  r->name = repo;
  r->has_issues = has_issues;
}

FakeGitHub::Repo* FakeGitHub::find_repo(const std::string& owner, const std::string& repo) {
  auto it = repos_.find(repo_key(owner, repo));
  return it == repos_.end() ? nullptr : it->second.get();
}

FakeGitHub::Repo& FakeGitHub::repo_ref(const std::string& owner, const std::string& repo) {
  Repo* r = find_repo(owner, repo);
  if (r == nullptr) throw std::runtime_error("fake GitHub: no repository " + owner + "/" + repo);
  return *r;
}

std::pair<FakeGitHub::Repo*, Json*> FakeGitHub::issue_by_id(std::uint64_t id) {
  for (auto& [key, repo] : repos_)
    for (auto& issue : repo->issues)
      if (issue["id"] == id) return {repo.get(), &issue};
  return {nullptr, nullptr};
}

std::string FakeGitHub::now_text() {
  // A clock that moves one second per write, so every timestamp is distinct and ordered.
  const std::uint64_t t = clock_++;
  return fmt::format("2026-01-{:02}T{:02}:{:02}:{:02}Z", 1 + (t / 86400) % 28, (t / 3600) % 24, (t / 60) % 60, t % 60);
}

Json FakeGitHub::make_label(Repo& r, const std::string& name, const std::optional<std::string>& color,
                            const std::string& description) {
  Json label = {{"id", next_id_++},
                {"node_id", "LA_fake" + std::to_string(next_id_)},
                {"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/labels/" + percent_encode(name)},
                {"name", name},
                {"color", color ? Json(*color) : Json(nullptr)},
                {"default", false},
                {"description", description.empty() ? Json(nullptr) : Json(description)}};
  r.labels.push_back(label);
  return label;
}

// The repository's label of that name (GitHub matches names without regard to
// case and keeps the stored spelling); a missing one is created, as GitHub does
// when an issue is given a label that does not exist yet.
Json FakeGitHub::label_for(Repo& r, const std::string& name) {
  for (const auto& label : r.labels)
    if (iequals(label["name"].get<std::string>(), name)) return label;
  return make_label(r, name, "ededed", "");
}

Json FakeGitHub::make_issue(Repo& r, Json fields, bool pull_request) {
  const std::uint64_t number = r.issues.size() + 1;
  const std::string html_base = "https://github.com/" + r.owner + "/" + r.name;
  Json labels = Json::array();
  if (fields.contains("labels")) {
    for (const auto& l : fields["labels"]) {
      if (l.is_string())
        labels.push_back(label_for(r, l.get<std::string>()));
      else
        labels.push_back(l);
    }
  }
  const std::string now = now_text();
  Json issue = {
      {"id", next_id_++},
      {"node_id", "I_fake" + std::to_string(number)},
      {"number", number},
      {"title", fields.value("title", "Untitled")},
      {"body", fields.contains("body") ? fields["body"] : Json(nullptr)},
      {"state", fields.value("state", "open")},
      {"state_reason", fields.contains("state_reason") ? fields["state_reason"] : Json(nullptr)},
      {"labels", labels},
      {"user", {{"login", login_}, {"id", 1}, {"type", "User"}}},
      {"comments", 0},
      {"created_at", now},
      {"updated_at", now},
      {"closed_at", nullptr},
      {"html_url", html_base + (pull_request ? "/pull/" : "/issues/") + std::to_string(number)},
      {"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/issues/" + std::to_string(number)},
      {"repository_url", "https://api.github.com/repos/" + r.owner + "/" + r.name},
      {"author_association", "OWNER"},
  };
  if (issue["state"] == "closed") issue["closed_at"] = now;
  if (pull_request) issue["pull_request"] = {{"url", issue["url"]}, {"merged_at", nullptr}};
  for (const auto& [key, value] : fields.items())
    if (key != "labels" && !issue.contains(key)) issue[key] = value;
  r.issues.push_back(issue);
  return issue;
}

Json FakeGitHub::add_issue(const std::string& owner, const std::string& repo, Json fields, bool pull_request) {
  std::lock_guard lock(mutex_);
  return make_issue(repo_ref(owner, repo), std::move(fields), pull_request);
}

Json FakeGitHub::add_comment(const std::string& owner, const std::string& repo, std::uint64_t number,
                             const std::string& body, const std::string& login) {
  std::lock_guard lock(mutex_);
  Repo& r = repo_ref(owner, repo);
  const std::uint64_t id = next_id_++;
  Json comment = {{"id", id},
                  {"body", body},
                  {"user", {{"login", login}, {"id", 1}}},
                  {"created_at", now_text()},
                  {"author_association", login == login_ ? "OWNER" : "NONE"},
                  {"html_url", "https://github.com/" + r.owner + "/" + r.name + "/issues/" + std::to_string(number) +
                                   "#issuecomment-" + std::to_string(id)}};
  comment["updated_at"] = comment["created_at"];
  r.comments[number].push_back(comment);
  if (number >= 1 && number <= r.issues.size()) r.issues[number - 1]["comments"] = r.comments[number].size();
  return comment;
}

std::optional<Json> FakeGitHub::issue(const std::string& owner, const std::string& repo, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end() || number == 0 || number > it->second->issues.size()) return std::nullopt;
  return it->second->issues[number - 1];
}

std::vector<Json> FakeGitHub::comments(const std::string& owner, const std::string& repo, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end()) return {};
  auto c = it->second->comments.find(number);
  return c == it->second->comments.end() ? std::vector<Json>{} : c->second;
}

Json FakeGitHub::add_label(const std::string& owner, const std::string& repo, const std::string& name,
                           const std::optional<std::string>& color, const std::string& description) {
  std::lock_guard lock(mutex_);
  return make_label(repo_ref(owner, repo), name, color, description);
}

std::vector<Json> FakeGitHub::labels(const std::string& owner, const std::string& repo) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  return it == repos_.end() ? std::vector<Json>{} : it->second->labels;
}

std::vector<std::uint64_t> FakeGitHub::sub_issue_ids(const std::string& owner, const std::string& repo,
                                                     std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end()) return {};
  auto s = it->second->sub_issues.find(number);
  return s == it->second->sub_issues.end() ? std::vector<std::uint64_t>{} : s->second;
}

std::vector<std::uint64_t> FakeGitHub::blocked_by_ids(const std::string& owner, const std::string& repo,
                                                      std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end()) return {};
  auto b = it->second->blocked_by.find(number);
  return b == it->second->blocked_by.end() ? std::vector<std::uint64_t>{} : b->second;
}

Json FakeGitHub::make_release(Repo& r, const Json& fields) {
  const std::uint64_t id = next_id_++;
  const bool draft = fields.value("draft", false);
  const std::string tag = fields.value("tag_name", "v" + std::to_string(id));
  const std::string now = now_text();
  const std::string api = "https://api.github.com/repos/" + r.owner + "/" + r.name;
  Json release = {
      {"id", id},
      {"node_id", "RE_fake" + std::to_string(id)},
      {"url", api + "/releases/" + std::to_string(id)},
      {"assets_url", api + "/releases/" + std::to_string(id) + "/assets"},
      {"upload_url", uploads_url() + "/repos/" + r.owner + "/" + r.name + "/releases/" + std::to_string(id) +
                         "/assets{?name,label}"},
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
  return *it->second;
}

void FakeGitHub::set_asset_delivery(AssetDelivery delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = delivery;
}

std::string FakeGitHub::add_commit(const std::string& owner, const std::string& repo, const std::string& message) {
  std::lock_guard lock(mutex_);
  Repo& r = repo_ref(owner, repo);
  const std::string sha = fake_sha(next_id_++);
  const std::string now = now_text();
  const Json person = {{"name", "Octo Cat"}, {"email", "octocat@example.com"}, {"date", now}};
  Json parents = Json::array();
  if (!r.commits.empty()) parents.push_back({{"sha", r.commits.back()["sha"]}});
  r.commits.push_back({
      {"sha", sha},
      {"node_id", "C_fake" + sha.substr(0, 8)},
      {"commit", {{"message", message}, {"author", person}, {"committer", person}}},
      {"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/commits/" + sha},
      {"html_url", "https://github.com/" + r.owner + "/" + r.name + "/commit/" + sha},
      {"parents", parents},
  });
  return sha;
}

void FakeGitHub::script(Scripted answer) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(answer));
}

std::vector<LoggedRequest> FakeGitHub::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeGitHub::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::size_t FakeGitHub::connections() const {
  std::lock_guard lock(mutex_);
  return sockets_.size();
}

void FakeGitHub::handle(const std::string& listener, const httplib::Request& req, httplib::Response& res) {
  LoggedRequest entry = to_logged(req);
  entry.listener = listener;
  std::optional<Scripted> scripted;
  {
    std::lock_guard lock(mutex_);
    sockets_.emplace(req.remote_addr, req.remote_port);
    log_.push_back(entry);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if ((!it->method.empty() && it->method != req.method) || it->path != entry.path) continue;
      if (!it->listener.empty() && it->listener != listener) continue;
      scripted = *it;
      if (it->times > 0 && --it->times == 0) scripts_.erase(it);
      break;
    }
  }
  if (scripted) {
    if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
    res.status = scripted->status;
    for (const auto& [k, v] : scripted->headers) res.set_header(k, v);
    if (!scripted->body.empty() || !scripted->content_type.empty())
      res.set_content(scripted->body, scripted->content_type.c_str());
    return;
  }

  std::lock_guard lock(mutex_);
  const auto parts = split_path(entry.path);
  if (listener == "storage") {
    if (!route_storage(req, res, parts)) res.status = 404;
    return;
  }
  if (!tokens_.empty()) {
    const auto auth = entry.header("authorization").value_or("");
    const std::string prefix = "Bearer ";
    if (auth.rfind(prefix, 0) != 0 || tokens_.count(auth.substr(prefix.size())) == 0) {
      send_json(res, 401, {{"message", "Bad credentials"}, {"documentation_url", kDocs}});
      return;
    }
  }
  const bool routed = listener == "uploads" ? route_upload(req, res, parts) : route(req, res, parts);
  if (!routed) not_found(res);
}

bool FakeGitHub::route(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p) {
  const std::string& m = req.method;
  if (p.size() == 1 && p[0] == "user" && m == "GET") {
    send_json(res, 200, {{"login", login_}, {"id", 1}, {"type", "User"}});
    return true;
  }
  if (p.size() < 3 || p[0] != "repos") return false;
  Repo* r = find_repo(p[1], p[2]);
  if (r == nullptr) return false;
  const std::string owner_repo = r->owner + "/" + r->name;

  if (p.size() == 3 && m == "GET") {
    send_json(res, 200, {{"id", 1}, {"name", r->name}, {"full_name", owner_repo}, {"has_issues", r->has_issues},
                         {"private", false}, {"owner", {{"login", r->owner}}}});
    return true;
  }
  if (p.size() < 4) return false;

  Json body = Json::object();
  if (!req.body.empty()) {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      send_json(res, 400, {{"message", "Problems parsing JSON"}, {"documentation_url", kDocs}});
      return true;
    }
  }

  if (p[3] == "labels") return route_labels(req, res, *r, p, body);
  if (p[3] == "releases") return route_releases(req, res, *r, p, body);
  if (p[3] == "commits" || p[3] == "compare") return route_commits(req, res, *r, p);
  if (p[3] != "issues") return false;

  // /repos/o/r/issues
  if (p.size() == 4) {
    if (m == "GET") {
      const std::string state = req.has_param("state") ? req.get_param_value("state") : "open";
      if (state != "open" && state != "closed" && state != "all") {
        invalid_field(res, "Issue", "state");
        return true;
      }
      std::vector<std::string> wanted;
      if (req.has_param("labels")) wanted = split_csv(req.get_param_value("labels"));
      std::vector<Json> items;
      for (auto it = r->issues.rbegin(); it != r->issues.rend(); ++it) {  // newest first, as GitHub lists
        const Json& issue = *it;
        if (state != "all" && issue["state"] != state) continue;
        bool ok = true;
        for (const auto& w : wanted) {
          bool has = false;
          for (const auto& l : issue["labels"]) has = has || iequals(l["name"].get<std::string>(), w);
          ok = ok && has;
        }
        if (ok) items.push_back(issue);
      }
      send_page(req, res, items);
      return true;
    }
    if (m == "POST") {
      if (!body.contains("title") || !body["title"].is_string()) {
        unprocessable(res, "Validation Failed");
        return true;
      }
      send_json(res, 201, make_issue(*r, body, false));
      return true;
    }
    return false;
  }

  // /repos/o/r/issues/comments/{id}
  if (p.size() == 6 && p[4] == "comments") {
    std::uint64_t id = 0;
    if (!parse_number(p[5], id)) return false;
    for (auto& [number, list] : r->comments) {
      for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)["id"] != id) continue;
        if (m == "PATCH") {
          if (!body.contains("body") || !body["body"].is_string()) {
            unprocessable(res, "Validation Failed");
            return true;
          }
          (*it)["body"] = body["body"];
          (*it)["updated_at"] = now_text();
          send_json(res, 200, *it);
          return true;
        }
        if (m == "DELETE") {
          list.erase(it);
          if (number >= 1 && number <= r->issues.size()) r->issues[number - 1]["comments"] = list.size();
          res.status = 204;
          return true;
        }
        if (m == "GET") {
          send_json(res, 200, *it);
          return true;
        }
        return false;
      }
    }
    return false;
  }

  std::uint64_t number = 0;
  if (!parse_number(p[4], number) || number == 0 || number > r->issues.size()) return false;
  Json& issue = r->issues[number - 1];

  if (p.size() == 5) {
    if (m == "GET") {
      send_json(res, 200, issue);
      return true;
    }
    if (m == "PATCH") {
      if (body.contains("state") && body["state"] != "open" && body["state"] != "closed") {
        invalid_field(res, "Issue", "state");
        return true;
      }
      for (const auto& key : {"title", "body", "state_reason"})
        if (body.contains(key)) issue[key] = body[key];
      if (body.contains("labels")) {
        Json labels = Json::array();
        for (const auto& l : body["labels"])
          if (l.is_string()) labels.push_back(label_for(*r, l.get<std::string>()));
        issue["labels"] = labels;
      }
      const std::string now = now_text();
      if (body.contains("state") && body["state"] != issue["state"]) {
        issue["state"] = body["state"];
        issue["closed_at"] = body["state"] == "closed" ? Json(now) : Json(nullptr);
        if (body["state"] == "open" && !body.contains("state_reason")) issue["state_reason"] = "reopened";
      }
      issue["updated_at"] = now;
      send_json(res, 200, issue);
      return true;
    }
    return false;
  }

  if (p.size() == 6 && p[5] == "comments") {
    if (m == "GET") {
      send_page(req, res, r->comments[number]);
      return true;
    }
    if (m == "POST") {
      if (!body.contains("body") || !body["body"].is_string()) {
        unprocessable(res, "Validation Failed");
        return true;
      }
      const std::uint64_t id = next_id_++;
      Json comment = {{"id", id},
                      {"body", body["body"]},
                      {"user", {{"login", login_}, {"id", 1}}},
                      {"created_at", now_text()},
                      {"author_association", "OWNER"},
                      {"html_url", issue["html_url"].get<std::string>() + "#issuecomment-" + std::to_string(id)}};
      comment["updated_at"] = comment["created_at"];
      r->comments[number].push_back(comment);
      issue["comments"] = r->comments[number].size();
      send_json(res, 201, comment);
      return true;
    }
    return false;
  }
  return route_issue_links(req, res, *r, number, p, body);
}

// /repos/o/r/labels and /repos/o/r/labels/{name}
bool FakeGitHub::route_labels(const httplib::Request& req, httplib::Response& res, Repo& r,
                              const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  auto find = [&r](const std::string& name) {
    return std::find_if(r.labels.begin(), r.labels.end(),
                        [&](const Json& l) { return iequals(l["name"].get<std::string>(), name); });
  };
  if (p.size() == 4) {
    if (m == "GET") {
      send_page(req, res, r.labels);
      return true;
    }
    if (m != "POST") return false;
    if (!body.contains("name") || !body["name"].is_string() || body["name"].get<std::string>().empty()) {
      invalid_field(res, "Label", "name");
      return true;
    }
    if (body.contains("color") && !is_hex_color(body["color"])) {
      invalid_field(res, "Label", "color");
      return true;
    }
    const std::string name = body["name"].get<std::string>();
    if (find(name) != r.labels.end()) {
      already_exists(res, "Label", "name");
      return true;
    }
    const std::string color = body.contains("color") ? body["color"].get<std::string>() : "ededed";
    const std::string description = body.value("description", "");
    send_json(res, 201, make_label(r, name, color, description));
    return true;
  }
  if (p.size() != 5) return false;
  const auto it = find(p[4]);
  if (it == r.labels.end()) return false;
  if (m == "GET") {
    send_json(res, 200, *it);
    return true;
  }
  if (m == "DELETE") {
    const std::string name = (*it)["name"];
    r.labels.erase(it);
    for (auto& issue : r.issues) {
      Json kept = Json::array();
      for (const auto& l : issue["labels"])
        if (l["name"] != name) kept.push_back(l);
      issue["labels"] = kept;
    }
    res.status = 204;
    return true;
  }
  if (m != "PATCH") return false;
  if (body.contains("color") && !is_hex_color(body["color"])) {
    invalid_field(res, "Label", "color");
    return true;
  }
  Json& label = *it;
  const std::string old_name = label["name"];
  if (body.contains("new_name")) {
    if (!body["new_name"].is_string() || body["new_name"].get<std::string>().empty()) {
      invalid_field(res, "Label", "name");
      return true;
    }
    const std::string new_name = body["new_name"];
    const auto clash = find(new_name);
    if (clash != r.labels.end() && clash != it) {
      already_exists(res, "Label", "name");
      return true;
    }
    label["name"] = new_name;
    label["url"] = "https://api.github.com/repos/" + r.owner + "/" + r.name + "/labels/" + percent_encode(new_name);
  }
  if (body.contains("color")) label["color"] = body["color"];
  if (body.contains("description"))
    label["description"] = body["description"].is_string() && !body["description"].get<std::string>().empty()
                               ? body["description"]
                               : Json(nullptr);
  // Issues carry the label itself, so they see the new name and colour.
  for (auto& issue : r.issues)
    for (auto& l : issue["labels"])
      if (l["name"] == old_name) l = label;
  send_json(res, 200, label);
  return true;
}

// /repos/o/r/issues/{n}/sub_issues, /sub_issue and /dependencies/blocked_by
bool FakeGitHub::route_issue_links(const httplib::Request& req, httplib::Response& res, Repo& r, std::uint64_t number,
                                   const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  Json& parent = r.issues[number - 1];
  auto issues_of = [this](const std::vector<std::uint64_t>& ids) {
    std::vector<Json> out;
    for (const auto id : ids)
      if (const auto found = issue_by_id(id); found.second != nullptr) out.push_back(*found.second);
    return out;
  };
  // The issue a body names by its global id, or an answer already sent.
  auto named_issue = [&](const char* key) -> Json* {
    if (!body.contains(key) || !body[key].is_number_unsigned()) {
      invalid_field(res, "Issue", key);
      return nullptr;
    }
    Json* found = issue_by_id(body[key].get<std::uint64_t>()).second;
    if (found == nullptr) not_found(res);
    return found;
  };

  if (p.size() == 6 && p[5] == "sub_issues") {
    auto& children = r.sub_issues[number];
    if (m == "GET") {
      send_page(req, res, issues_of(children));
      return true;
    }
    if (m != "POST") return false;
    Json* child = named_issue("sub_issue_id");
    if (child == nullptr) return true;
    const std::uint64_t child_id = (*child)["id"];
    if (child_id == parent["id"]) {
      unprocessable(res, "An issue cannot be a sub-issue of itself");
      return true;
    }
    for (auto& [other, list] : r.sub_issues) {
      if (std::find(list.begin(), list.end(), child_id) == list.end()) continue;
      if (!body.value("replace_parent", false)) {
        unprocessable(res, "Validation Failed: the issue already has a parent issue");
        return true;
      }
      list.erase(std::remove(list.begin(), list.end(), child_id), list.end());
    }
    children.push_back(child_id);
    send_json(res, 201, parent);
    return true;
  }
  if (p.size() == 6 && p[5] == "sub_issue" && m == "DELETE") {
    Json* child = named_issue("sub_issue_id");
    if (child == nullptr) return true;
    auto& children = r.sub_issues[number];
    const auto at = std::find(children.begin(), children.end(), (*child)["id"].get<std::uint64_t>());
    if (at == children.end()) return false;
    children.erase(at);
    send_json(res, 200, parent);
    return true;
  }
  if (p.size() >= 7 && p[5] == "dependencies" && p[6] == "blocked_by") {
    auto& blockers = r.blocked_by[number];
    if (p.size() == 7 && m == "GET") {
      send_page(req, res, issues_of(blockers));
      return true;
    }
    if (p.size() == 7 && m == "POST") {
      Json* blocking = named_issue("issue_id");
      if (blocking == nullptr) return true;
      const std::uint64_t id = (*blocking)["id"];
      if (id == parent["id"]) {
        unprocessable(res, "An issue cannot be blocked by itself");
        return true;
      }
      if (std::find(blockers.begin(), blockers.end(), id) != blockers.end()) {
        unprocessable(res, "Validation Failed: the dependency already exists");
        return true;
      }
      blockers.push_back(id);
      send_json(res, 201, *blocking);
      return true;
    }
    std::uint64_t id = 0;
    if (p.size() == 8 && m == "DELETE" && parse_number(p[7], id)) {
      const auto at = std::find(blockers.begin(), blockers.end(), id);
      if (at == blockers.end()) return false;
      blockers.erase(at);
      const auto found = issue_by_id(id);
      send_json(res, 200, found.second != nullptr ? *found.second : Json::object());
      return true;
    }
  }
  return false;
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
    if (!parse_number(p[5], id) || asset_bytes_.count(id) == 0) return false;
    const Json* meta = nullptr;
    for (const auto& release : r.releases)
      for (const auto& asset : release["assets"])
        if (asset["id"] == id) meta = &asset;
    if (meta == nullptr) return false;
    if (req.get_header_value("Accept") != "application/octet-stream") {
      send_json(res, 200, *meta);
      return true;
    }
    const std::string location = storage_url() + "/assets/" + std::to_string(id) + "?signature=fake";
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
  if (p.size() < 5 || !parse_number(p[4], release_id)) return false;
  const auto release = std::find_if(r.releases.begin(), r.releases.end(),
                                    [&](const Json& rel) { return rel["id"] == release_id; });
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

// /repos/o/r/commits and /repos/o/r/compare/{base}...{head} over one linear history.
bool FakeGitHub::route_commits(const httplib::Request& req, httplib::Response& res, Repo& r,
                               const std::vector<std::string>& p) {
  if (req.method != "GET") return false;
  // Index of the commit a ref names: a sha, a sha prefix of 7 or more, or "main".
  auto resolve = [&r](const std::string& ref) -> std::optional<std::size_t> {
    if (r.commits.empty()) return std::nullopt;
    if (ref == "main" || ref == "HEAD") return r.commits.size() - 1;
    if (ref.size() < 7) return std::nullopt;
    for (std::size_t i = 0; i < r.commits.size(); ++i)
      if (r.commits[i]["sha"].get<std::string>().rfind(ref, 0) == 0) return i;
    return std::nullopt;
  };
  auto no_commit = [&res](const std::string& ref) {
    send_json(res, 404, {{"message", "No commit found for SHA: " + ref}, {"documentation_url", kDocs}});
  };

  if (p.size() == 4 && p[3] == "commits") {
    const std::string ref = req.has_param("sha") ? req.get_param_value("sha") : "main";
    if (r.commits.empty()) {
      send_json(res, 409, {{"message", "Git Repository is empty."}, {"documentation_url", kDocs}});
      return true;
    }
    const auto head = resolve(ref);
    if (!head) {
      no_commit(ref);
      return true;
    }
    std::vector<Json> history;  // newest first
    for (std::size_t i = *head + 1; i-- > 0;) history.push_back(r.commits[i]);
    send_page(req, res, history);
    return true;
  }
  if (p.size() == 5 && p[3] == "compare") {
    const auto dots = p[4].find("...");
    if (dots == std::string::npos) return false;
    const std::string base_ref = p[4].substr(0, dots);
    const std::string head_ref = p[4].substr(dots + 3);
    const auto base = resolve(base_ref);
    const auto head = resolve(head_ref);
    if (!base || !head) {
      no_commit(!base ? base_ref : head_ref);
      return true;
    }
    std::vector<Json> ahead;  // oldest first, as GitHub lists a comparison
    for (std::size_t i = *base + 1; i <= *head; ++i) ahead.push_back(r.commits[i]);
    const Page page = page_of(req, ahead, 250);
    const std::size_t behind = *base > *head ? *base - *head : 0;
    const std::string status = ahead.empty() ? (behind == 0 ? "identical" : "behind") : "ahead";
    if (!page.link.empty()) res.set_header("Link", page.link);
    send_json(res, 200,
              {{"url", "https://api.github.com/repos/" + r.owner + "/" + r.name + "/compare/" + p[4]},
               {"status", status},
               {"ahead_by", ahead.size()},
               {"behind_by", behind},
               {"total_commits", ahead.size()},
               {"base_commit", r.commits[*base]},
               {"merge_base_commit", r.commits[std::min(*base, *head)]},
               {"commits", page.items},
               {"files", Json::array()}});
    return true;
  }
  return false;
}

// The uploads host: POST /repos/o/r/releases/{id}/assets?name=...
bool FakeGitHub::route_upload(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p) {
  if (req.method != "POST" || p.size() != 6 || p[0] != "repos" || p[3] != "releases" || p[5] != "assets") return false;
  Repo* r = find_repo(p[1], p[2]);
  std::uint64_t release_id = 0;
  if (r == nullptr || !parse_number(p[4], release_id)) return false;
  const auto release = std::find_if(r->releases.begin(), r->releases.end(),
                                    [&](const Json& rel) { return rel["id"] == release_id; });
  if (release == r->releases.end()) return false;
  if (!req.has_param("name") || req.get_param_value("name").empty()) {
    invalid_field(res, "ReleaseAsset", "name");
    return true;
  }
  if (!req.has_header("Content-Type")) {
    invalid_field(res, "ReleaseAsset", "content_type");
    return true;
  }
  const std::string name = safe_asset_name(req.get_param_value("name"));
  for (const auto& asset : (*release)["assets"]) {
    if (asset["name"] == name) {
      already_exists(res, "ReleaseAsset", "name");
      return true;
    }
  }
  send_json(res, 201, make_asset(*r, *release, name, req.get_header_value("Content-Type"), req.body));
  return true;
}

// The storage host the asset downloads are redirected to: GET /assets/{id}.
bool FakeGitHub::route_storage(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p) {
  std::uint64_t id = 0;
  if (req.method != "GET" || p.size() != 2 || p[0] != "assets" || !parse_number(p[1], id)) return false;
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
