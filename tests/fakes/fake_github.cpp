/*
 * Runs a fake GitHub as three local HTTP listeners (api, uploads and storage), each on its own
 * thread, with every method sent to handle. handle logs each request with a sequence number, then
 * either answers from the first matching script or goes through route_state. Under mutex_,
 * route_state runs answer, which checks the token and then routes by path; on the api listener it
 * then adds ETag and Last-Modified validators and 304 answers. log_status fills in the status of
 * the logged entry afterwards. Repositories, tokens, the clock, scripts and the log are shared
 * state that the setters also guard with mutex_.
 */
#include "fakes/fake_github.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

// Keys are compared with the lower-cased name as they are, so only keys stored in lower case can
// match.
std::optional<std::string> LoggedRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

// Only the api listener can take a fixed port; uploads and storage always bind any free port.
FakeGitHub::FakeGitHub(int port, std::size_t threads) {
  start(api_, "api", port, threads);
  start(uploads_, "uploads", 0, threads);
  start(storage_, "storage", 0, threads);
}

FakeGitHub::~FakeGitHub() {
  stop(api_);
  stop(uploads_);
  stop(storage_);
}

void FakeGitHub::start(Listener& listener, const std::string& name, int port, std::size_t threads) {
  listener.server = std::make_unique<httplib::Server>();
  auto& server = *listener.server;
  // With threads > 0 each server gets a pool of that size; 0 keeps httplib's default task queue.
  if (threads > 0) server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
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
  // A fixed port that cannot be bound becomes -1, and a failed bind_to_any_port is not positive
  // either, so both reach the throw.
  listener.port =
      port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (listener.port <= 0) throw std::runtime_error("fake GitHub: cannot bind 127.0.0.1 for " + name);
  // The thread holds a reference to the server owned by listener.server, which lives until stop.
  // The wait loop below makes start return only once the server is running, so tests can connect
  // at once.
  listener.thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop must come before join, because listen_after_bind returns only after the server is stopped.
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
  // Adding an existing repository keeps its id and contents and updates only owner, name and
  // has_issues; a new one takes the next id.
  auto& r = repos_[repo_key(owner, repo)];
  if (!r) {
    r = std::make_unique<Repo>();
    r->id = next_id_++;
  }
  r->owner = owner;
  r->name = repo;
  r->has_issues = has_issues;
}

FakeGitHub::Repo* FakeGitHub::find_repo(const std::string& owner, const std::string& repo) {
  auto it = repos_.find(repo_key(owner, repo));
  return it == repos_.end() ? nullptr : it->second.get();
}

FakeGitHub::Repo* FakeGitHub::find_repo_by_id(std::uint64_t id) {
  for (auto& [key, repo] : repos_)
    if (repo->id == id) return repo.get();
  return nullptr;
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

// For example, with clock_ at 100 the result is second 101, or the current Unix second when
// follow_system_clock is on and that is later.
std::string FakeGitHub::now_text() {
  // A clock that moves at least one second per write, so every timestamp is distinct and ordered.
  std::int64_t next = clock_ + 1;
  if (system_clock_) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    next = std::max<std::int64_t>(next, std::chrono::duration_cast<std::chrono::seconds>(since).count());
  }
  clock_ = next;
  const std::time_t t = static_cast<std::time_t>(next);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void FakeGitHub::follow_system_clock() {
  std::lock_guard lock(mutex_);
  system_clock_ = true;
}

void FakeGitHub::script(Scripted answer) {
  std::lock_guard lock(mutex_);
  // handle tries scripts in the order they were added, and the first match wins.
  scripts_.push_back(std::move(answer));
}

void FakeGitHub::set_answer_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_delay_ = delay;
}

std::vector<LoggedRequest> FakeGitHub::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t FakeGitHub::not_modified() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Counts every logged 304, whether validate or a script produced it.
  for (const LoggedRequest& entry : log_) n += entry.status == 304 ? 1 : 0;
  return n;
}

void FakeGitHub::log_status(std::uint64_t sequence, int status) {
  // Searches from the newest entry, where the current request usually is; a sequence gone from the
  // log after clear_log is ignored.
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    if (it->sequence != sequence) continue;
    it->status = status;
    return;
  }
}

namespace {

// FNV-1a, 64 bits: a fake's ETag needs only to change with what it names.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// An HTTP date that moves one second per tick from the start of 2026.
std::string http_date(std::uint64_t tick) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  // For example, tick 90061 gives day 2 at 01:01:01 with kDays[1].
  return fmt::format("{}, {:02} Jan 2026 {:02}:{:02}:{:02} GMT", kDays[(tick / 86400) % 7], 1 + (tick / 86400) % 28,
                     (tick / 3600) % 24, (tick / 60) % 60, tick % 60);
}

}  // namespace

void FakeGitHub::validate(const httplib::Request& req, httplib::Response& res) {
  // Only successful GETs get validators.
  if (req.method != "GET" || res.status != 200) return;
  // GitHub's answers vary with the token (`Vary: Authorization`), and so do its validators.
  const std::string auth = req.get_header_value("Authorization");
  // Validators are kept per target and token, so each token has its own ETag history.
  const std::string address = req.target + "\n" + auth;
  // The body's hash is seeded with the token's hash, so the same body gets different tags under
  // two tokens.
  const std::string etag = fmt::format("W/\"{:016x}\"", fnv1a(res.body, fnv1a(auth)));
  Validity& known = validity_[address];
  // Last-Modified moves only when the ETag changes, so an unchanged answer keeps the date a client
  // sends back in If-Modified-Since.
  if (known.etag != etag) {
    known.etag = etag;
    known.last_modified = http_date(++modified_clock_);
  }
  res.set_header("ETag", known.etag);
  res.set_header("Last-Modified", known.last_modified);
  res.set_header("Vary", "Accept, Authorization, Cookie, X-GitHub-OTP");
  const bool same_tag = req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == known.etag;
  // If-None-Match takes precedence: when it is present, If-Modified-Since is ignored even when it
  // matches.
  const bool not_since = !req.has_header("If-None-Match") && req.has_header("If-Modified-Since") &&
                         req.get_header_value("If-Modified-Since") == known.last_modified;
  if (!same_tag && !not_since) return;
  res.status = 304;
  res.body.clear();
  // A 304 carries no body, so none of the body's headers.
  res.headers.erase("Content-Type");
  res.headers.erase("Link");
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
  if (listener == "api") {
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(mutex_);
      delay = answer_delay_;
    }
    // Only api requests are delayed, and the sleep happens outside the lock, so other requests
    // proceed meanwhile.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
  }
  LoggedRequest entry = to_logged(req);
  entry.listener = listener;
  std::optional<Scripted> scripted;
  {
    std::lock_guard lock(mutex_);
    // connections() reports the size of this collection of remote address and port pairs.
    sockets_.emplace(req.remote_addr, req.remote_port);
    entry.sequence = ++sequence_;
    log_.push_back(entry);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      // The path must match exactly; an empty method or listener matches any.
      if ((!it->method.empty() && it->method != req.method) || it->path != entry.path) continue;
      if (!it->listener.empty() && it->listener != listener) continue;
      scripted = *it;
      // A positive times counts down and drops the script at zero, while zero or less keeps it.
      // The break right after erase keeps the erased iterator from being used again.
      if (it->times > 0 && --it->times == 0) scripts_.erase(it);
      break;
    }
  }
  // pass_through runs the real routes first, so their state changes happen. Without replace_answer
  // the routes' answer stands, and the script only adds a delay after it.
  if (scripted && scripted->pass_through) {
    route_state(listener, req, res, entry);
    if (!scripted->replace_answer) {
      if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
      return;
    }
    // The work is done; the scripted answer below replaces the routes' own.
    res.headers.clear();
    res.body.clear();
  }
  if (scripted) {
    if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
    res.status = scripted->status;
    for (const auto& [k, v] : scripted->headers) res.set_header(k, v);
    // The content is set only when a body or content type is scripted, so a status-only script
    // answers with an empty body.
    if (!scripted->body.empty() || !scripted->content_type.empty())
      res.set_content(scripted->body, scripted->content_type.c_str());
    std::lock_guard lock(mutex_);
    // The lock is taken again here, since the one above was released before sleeping.
    log_status(entry.sequence, res.status);
    return;
  }
  route_state(listener, req, res, entry);
}

void FakeGitHub::route_state(const std::string& listener, const httplib::Request& req, httplib::Response& res,
                             const LoggedRequest& entry) {
  std::lock_guard lock(mutex_);
  answer(listener, entry, req, res);
  if (listener == "api") validate(req, res);
  log_status(entry.sequence, res.status);
}

void FakeGitHub::answer(const std::string& listener, const LoggedRequest& entry, const httplib::Request& req,
                        httplib::Response& res) {
  const auto parts = split_path(entry.path);
  if (listener == "storage") {
    // Storage requests skip the token check, and an unrouted storage path gets a bare 404 with no
    // JSON body.
    if (!route_storage(req, res, parts)) res.status = 404;
    return;
  }
  // An empty token set accepts any Authorization header, or none.
  if (!tokens_.empty()) {
    const auto auth = entry.header("authorization").value_or("");
    const std::string prefix = "Bearer ";
    if (auth.rfind(prefix, 0) != 0 || tokens_.count(auth.substr(prefix.size())) == 0) {
      send_json(res, 401, {{"message", "Bad credentials"}, {"documentation_url", kDocs}});
      return;
    }
  }
  // Any path the routes do not handle, including an unknown repository, ends in not_found.
  const bool routed = listener == "uploads" ? route_upload(req, res, parts) : route(req, res, parts);
  if (!routed) not_found(res);
}

bool FakeGitHub::route(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p) {
  const std::string& m = req.method;
  if (p.size() == 1 && p[0] == "user" && m == "GET") {
    send_json(res, 200, {{"login", login_}, {"id", 1}, {"type", "User"}});
    return true;
  }
  // Requests by repository id are dispatched before the owner/name lookup.
  if (!p.empty() && p[0] == "repositories") return route_repository_id(req, res, p);
  if (p.size() < 3 || p[0] != "repos") return false;
  Repo* r = find_repo(p[1], p[2]);
  if (r == nullptr) return false;
  const std::string owner_repo = r->owner + "/" + r->name;

  if (p.size() == 3 && m == "GET") {
    send_json(res, 200,
              {{"id", r->id},
               {"name", r->name},
               {"full_name", owner_repo},
               {"has_issues", r->has_issues},
               {"private", false},
               {"owner", {{"login", r->owner}}}});
    return true;
  }
  if (p.size() < 4) return false;

  Json body = Json::object();
  if (!req.body.empty()) {
    // Parsed with exceptions off, so invalid JSON yields a discarded value and a 400. This happens
    // before dispatch, so even routes that ignore the body refuse malformed JSON.
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      send_json(res, 400, {{"message", "Problems parsing JSON"}, {"documentation_url", kDocs}});
      return true;
    }
  }

  if (p[3] == "labels") return route_labels(req, res, *r, p, body);
  if (p[3] == "releases") return route_releases(req, res, *r, p, body);
  if (p[3] == "commits" || p[3] == "compare") return route_commits(req, res, *r, p);
  if (p[3] == "issues") return route_issues(req, res, *r, p, body);
  return false;
}

}  // namespace tess::fakes
