#include "fakes/fake_github.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "fakes/http_util.hpp"

namespace tess::fakes {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string repo_key(const std::string& owner, const std::string& repo) { return lower(owner) + "/" + lower(repo); }

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void not_found(httplib::Response& res) {
  send_json(res, 404, {{"message", "Not Found"}, {"documentation_url", "https://docs.github.com/rest"}});
}

void unprocessable(httplib::Response& res, const std::string& message) {
  send_json(res, 422, {{"message", message}, {"documentation_url", "https://docs.github.com/rest"}});
}

bool parse_number(const std::string& text, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::stoull(text);
  return true;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

FakeGitHub::FakeGitHub(int port) : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(60);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Patch(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  port_ = port > 0 ? (server_->bind_to_port("127.0.0.1", port) ? port : -1) : server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake GitHub: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGitHub::~FakeGitHub() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeGitHub::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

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

std::string FakeGitHub::now_text() {
  // A clock that moves one second per write, so every timestamp is distinct and ordered.
  const std::uint64_t t = clock_++;
  return fmt::format("2026-01-{:02}T{:02}:{:02}:{:02}Z", 1 + (t / 86400) % 28, (t / 3600) % 24, (t / 60) % 60, t % 60);
}

Json FakeGitHub::make_issue(Repo& r, Json fields, bool pull_request) {
  const std::uint64_t number = r.issues.size() + 1;
  const std::string html_base = "https://github.com/" + r.owner + "/" + r.name;
  Json labels = Json::array();
  if (fields.contains("labels")) {
    for (const auto& l : fields["labels"]) {
      if (l.is_string())
        labels.push_back({{"id", next_id_++}, {"name", l}, {"color", "ededed"}, {"description", nullptr}, {"default", false}});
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

void FakeGitHub::handle(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest entry = to_logged(req);
  std::optional<Scripted> scripted;
  {
    std::lock_guard lock(mutex_);
    sockets_.emplace(req.remote_addr, req.remote_port);
    log_.push_back(entry);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if ((!it->method.empty() && it->method != req.method) || it->path != entry.path) continue;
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
  if (!tokens_.empty()) {
    const auto auth = entry.header("authorization").value_or("");
    const std::string prefix = "Bearer ";
    if (auth.rfind(prefix, 0) != 0 || tokens_.count(auth.substr(prefix.size())) == 0) {
      send_json(res, 401, {{"message", "Bad credentials"}, {"documentation_url", "https://docs.github.com/rest"}});
      return;
    }
  }
  if (!route(req, res, split_path(entry.path))) not_found(res);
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
  if (p.size() < 4 || p[3] != "issues") return false;

  Json body = Json::object();
  if (!req.body.empty()) {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      send_json(res, 400, {{"message", "Problems parsing JSON"}});
      return true;
    }
  }

  // /repos/o/r/issues
  if (p.size() == 4) {
    if (m == "GET") {
      const std::string state = req.has_param("state") ? req.get_param_value("state") : "open";
      std::vector<std::string> wanted;
      if (req.has_param("labels")) wanted = split_csv(req.get_param_value("labels"));
      std::vector<Json> items;
      for (auto it = r->issues.rbegin(); it != r->issues.rend(); ++it) {  // newest first, as GitHub lists
        const Json& issue = *it;
        if (state != "all" && issue["state"] != state) continue;
        bool ok = true;
        for (const auto& w : wanted) {
          bool has = false;
          for (const auto& l : issue["labels"]) has = has || lower(l["name"].get<std::string>()) == lower(w);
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
          if (body.contains("body")) (*it)["body"] = body["body"];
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
      for (const auto& key : {"title", "body", "state_reason"})
        if (body.contains(key)) issue[key] = body[key];
      if (body.contains("labels")) {
        Json labels = Json::array();
        for (const auto& l : body["labels"])
          labels.push_back({{"id", next_id_++}, {"name", l}, {"color", "ededed"}, {"description", nullptr}, {"default", false}});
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
  }
  return false;
}

}  // namespace tess::fakes
