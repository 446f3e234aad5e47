#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tess::fakes {

using Json = nlohmann::json;

// One request as the fake saw it. Header names are lower-cased.
struct LoggedRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // raw query text after '?', or empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(const std::string& name) const;
  std::string listener = "api";  // which listener took it: "api", "uploads" or "storage"
  // The status the fake answered with (0 while the answer is being made). A
  // 304 is a conditional read answered "not modified", which GitHub does not
  // count against the token's hourly budget.
  int status = 0;
  std::uint64_t sequence = 0;  // the fake's own numbering of what it took
};

// A canned answer for requests matching method and path, used `times` times
// (0: for ever). Scripts are consulted before the stateful routes.
struct Scripted {
  std::string method;  // empty: any method
  std::string path;    // exact path, as sent
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  int times = 1;
  std::string listener;  // empty: any listener; else "api", "uploads" or "storage"
  // The request goes on to the stateful routes as if no script matched, and
  // only its answer is held back by `delay`: a GitHub that has done the work
  // and not yet said so. `status`, `body` and `headers` are not used unless
  // `replace_answer`.
  bool pass_through = false;
  // With `pass_through`: once the work is done, the answer is `status`,
  // `body` and `headers` instead of the routes' own, as when GitHub's front
  // end fails (a 502) after the work was done.
  bool replace_answer = false;
};

// How the API answers an asset download asked for with Accept: application/octet-stream.
enum class AssetDelivery {
  Found302,      // 302 to the storage listener, as GitHub does
  Temporary307,  // 307 to the storage listener
  Moved301,      // 301 to the storage listener, with the bytes as the body
  Direct200,     // 200 with the bytes
};

// A stateful fake of the GitHub REST API on 127.0.0.1 (ports chosen by the
// system). It answers with GitHub's statuses, JSON shapes and `Link` paging
// headers, keeps a log of every request with the status it answered, and
// counts accepted connections. Every successful GET of the API carries an
// `ETag` (of what it answered) and a `Last-Modified` (when that answer last
// changed); a GET whose `If-None-Match` names the current `ETag`, or whose
// `If-Modified-Since` names the current `Last-Modified`, gets 304 with no body.
//
// Three listeners: the API; the uploads host (release asset uploads only);
// and the asset storage that downloads are redirected to, which serves bytes
// to anyone holding the link and refuses a request that also carries an
// Authorization header, as the real storage does.
class FakeGitHub {
 public:
  // Listens on 127.0.0.1:`port` for the API; 0 lets the system choose. The
  // uploads and storage listeners always take a port the system chooses.
  // Each listener serves `threads` connections at once (0: cpp-httplib's
  // default, at least 8); a kept-alive connection holds its thread.
  explicit FakeGitHub(int port = 0, std::size_t threads = 0);
  ~FakeGitHub();
  FakeGitHub(const FakeGitHub&) = delete;
  FakeGitHub& operator=(const FakeGitHub&) = delete;

  int port() const { return api_.port; }
  std::string base_url() const;
  int uploads_port() const { return uploads_.port; }
  std::string uploads_url() const;
  std::string storage_url() const;

  // --- state --------------------------------------------------------------
  // Tokens the fake accepts; empty means every bearer token is accepted.
  void accept_tokens(std::set<std::string> tokens);
  void set_login(std::string login);
  // Creates the repository (owner/name are matched case-insensitively, as GitHub does)
  // with a numeric id of its own, which `GET /repos/o/r` reports.
  void add_repo(const std::string& owner, const std::string& repo, bool has_issues = true);
  // Adds an issue (or, with `pull_request`, a pull request); missing fields get defaults.
  // Label names given as strings become the repository's labels, created when missing.
  Json add_issue(const std::string& owner, const std::string& repo, Json fields = Json::object(),
                 bool pull_request = false);
  // Moves issue `number` to `to_owner`/`to_repo` as GitHub's transfer does:
  // the target gets a new issue (its own next number and a new global id)
  // with the same title, body, state (and reason) and label names, the labels
  // created there when missing; returns it. From then on every request for
  // the old number (GET, PATCH, its comments and links) answers 301 to
  // `base_url()`/repositories/{target id}/issues/{new number}, which serves
  // the issue; the source's listing leaves it out and its number is not
  // reused. `issue()` still returns the old number's last JSON. Throws for a
  // missing repository or issue, a pull request, an issue moved already, or a
  // transfer into the same repository.
  Json transfer_issue(const std::string& owner, const std::string& repo, std::uint64_t number,
                      const std::string& to_owner, const std::string& to_repo);
  Json add_comment(const std::string& owner, const std::string& repo, std::uint64_t number, const std::string& body,
                   const std::string& login = "octocat");
  std::optional<Json> issue(const std::string& owner, const std::string& repo, std::uint64_t number) const;
  std::vector<Json> comments(const std::string& owner, const std::string& repo, std::uint64_t number) const;

  // Labels: the colour is stored as given (null for none).
  Json add_label(const std::string& owner, const std::string& repo, const std::string& name,
                 const std::optional<std::string>& color = "ededed", const std::string& description = "");
  std::vector<Json> labels(const std::string& owner, const std::string& repo) const;

  // Global ids of the sub-issues of issue `number`, and of the issues blocking it.
  std::vector<std::uint64_t> sub_issue_ids(const std::string& owner, const std::string& repo,
                                           std::uint64_t number) const;
  std::vector<std::uint64_t> blocked_by_ids(const std::string& owner, const std::string& repo,
                                            std::uint64_t number) const;

  // Releases, newest first as GitHub lists them. `fields` may set tag_name, name, draft.
  Json add_release(const std::string& owner, const std::string& repo, Json fields);
  std::vector<Json> releases(const std::string& owner, const std::string& repo) const;
  Json add_asset(const std::string& owner, const std::string& repo, std::uint64_t release_id, const std::string& name,
                 std::string bytes);
  std::vector<Json> assets(const std::string& owner, const std::string& repo, std::uint64_t release_id) const;
  std::optional<std::string> asset_bytes(std::uint64_t asset_id) const;
  void set_asset_delivery(AssetDelivery delivery);

  // The times the fake writes (an issue's creation, a comment's, ...) follow
  // the system clock from now on, as GitHub's do, each still at least a
  // second after the one before. By default they count on from
  // 2026-01-01T00:00:00Z, one second per write.
  void follow_system_clock();

  // Appends a commit to the repository's one linear history; returns its sha.
  // "main" names the newest commit.
  std::string add_commit(const std::string& owner, const std::string& repo, const std::string& message);

  // --- scripting and inspection -------------------------------------------
  void script(Scripted answer);
  // Every request of the API listener is held for `delay` (real time) before
  // it is routed and answered, as a slow GitHub answers; 0 ends that.
  void set_answer_delay(std::chrono::milliseconds delay);
  std::vector<LoggedRequest> requests() const;
  // How many logged requests were answered 304 Not Modified.
  std::size_t not_modified() const;
  void clear_log();
  // Connections accepted since start (one per distinct client socket).
  std::size_t connections() const;

  // Runs `fn` with the state lock held; for fakes built on top of this one.
  struct Repo;
  template <class Fn>
  auto with_repo(const std::string& owner, const std::string& repo, Fn fn) {
    std::lock_guard lock(mutex_);
    return fn(repo_ref(owner, repo));
  }

 private:
  struct Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
  };

  void start(Listener& listener, const std::string& name, int port, std::size_t threads);
  void stop(Listener& listener);
  void handle(const std::string& listener, const httplib::Request& req, httplib::Response& res);
  // The stateful routes, after the scripts: the token check, then the listener's routes.
  void route_state(const std::string& listener, const httplib::Request& req, httplib::Response& res,
                   const LoggedRequest& entry);
  // Answers a request that no script took; the state lock is held.
  void answer(const std::string& listener, const LoggedRequest& entry, const httplib::Request& req,
              httplib::Response& res);
  // Routes by resource, each in its own file: a route answers and returns
  // true, or returns false for the caller's 404.
  bool route(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& parts);
  bool route_issues(const httplib::Request& req, httplib::Response& res, Repo& r, const std::vector<std::string>& p,
                    const Json& body);
  bool route_comment(const httplib::Request& req, httplib::Response& res, Repo& r, const std::vector<std::string>& p,
                     const Json& body);
  // /repositories/{id}/issues/{n}: the address a transferred issue's old one redirects to.
  bool route_repository_id(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& p);
  // Answers 301 to the issue's new address and returns true when issue
  // `number` of `r` was transferred away; false otherwise.
  bool answer_moved(httplib::Response& res, const Repo& r, std::uint64_t number) const;
  bool route_issue_comments(const httplib::Request& req, httplib::Response& res, Repo& r, std::uint64_t number,
                            const Json& body);
  bool route_labels(const httplib::Request& req, httplib::Response& res, Repo& r, const std::vector<std::string>& p,
                    const Json& body);
  bool route_issue_links(const httplib::Request& req, httplib::Response& res, Repo& r, std::uint64_t number,
                         const std::vector<std::string>& p, const Json& body);
  bool route_releases(const httplib::Request& req, httplib::Response& res, Repo& r, const std::vector<std::string>& p,
                      const Json& body);
  bool route_commits(const httplib::Request& req, httplib::Response& res, Repo& r, const std::vector<std::string>& p);
  bool route_upload(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& parts);
  bool route_storage(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& parts);
  Repo* find_repo(const std::string& owner, const std::string& repo);
  Repo& repo_ref(const std::string& owner, const std::string& repo);
  Repo* find_repo_by_id(std::uint64_t id);
  std::string now_text();
  Json make_issue(Repo& r, Json fields, bool pull_request);
  Json label_for(Repo& r, const std::string& name);
  Json make_label(Repo& r, const std::string& name, const std::optional<std::string>& color,
                  const std::string& description);
  Json make_release(Repo& r, const Json& fields);
  Json make_asset(Repo& r, Json& release, std::string name, std::string content_type, std::string bytes);
  // The issue with this global id in any repository, with its repository.
  std::pair<Repo*, Json*> issue_by_id(std::uint64_t id);
  // Puts the validators on a successful GET of the API and turns it into 304
  // when the request's validator is current.
  void validate(const httplib::Request& req, httplib::Response& res);
  // Writes the answered status into the log entry, if it is still there.
  void log_status(std::uint64_t sequence, int status);

  Listener api_;
  Listener uploads_;
  Listener storage_;

  mutable std::mutex mutex_;
  std::vector<LoggedRequest> log_;
  std::set<std::pair<std::string, int>> sockets_;
  std::vector<Scripted> scripts_;
  std::chrono::milliseconds answer_delay_{0};
  std::set<std::string> tokens_;
  std::string login_ = "octocat";
  std::map<std::string, std::unique_ptr<Repo>> repos_;
  // Shared so a large asset is served without a copy per download.
  std::map<std::uint64_t, std::shared_ptr<const std::string>> asset_bytes_;
  AssetDelivery delivery_ = AssetDelivery::Found302;
  std::uint64_t next_id_ = 1000;
  // The last time written, in Unix seconds (the first is 2026-01-01T00:00:00Z).
  std::int64_t clock_ = 1767225599;
  bool system_clock_ = false;
  std::uint64_t sequence_ = 0;
  // Per address (path and query) and token: the ETag of the last answer and
  // when it last changed, as the answers' `Last-Modified` tells it.
  struct Validity {
    std::string etag;
    std::string last_modified;
  };
  std::map<std::string, Validity> validity_;
  std::uint64_t modified_clock_ = 0;
};

struct FakeGitHub::Repo {
  std::string owner;
  std::string name;
  std::uint64_t id = 0;
  bool has_issues = true;
  std::vector<Json> issues;  // index = number - 1
  // Transferred issues: number here -> (target repository id, number there).
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> moved;
  std::map<std::uint64_t, std::vector<Json>> comments;
  std::vector<Json> labels;                                        // in creation order
  std::map<std::uint64_t, std::vector<std::uint64_t>> sub_issues;  // parent number -> child ids
  std::map<std::uint64_t, std::vector<std::uint64_t>> blocked_by;  // issue number -> blocking ids
  std::vector<Json> releases;                                      // in creation order
  std::vector<Json> commits;                                       // oldest first
};

}  // namespace tess::fakes
