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
};

// A stateful fake of the GitHub REST API on 127.0.0.1 (port chosen by the
// system). It answers with GitHub's statuses, JSON shapes and `Link` paging
// headers, keeps a log of every request, and counts accepted connections.
class FakeGitHub {
 public:
  // Listens on 127.0.0.1:`port`; 0 lets the system choose.
  explicit FakeGitHub(int port = 0);
  ~FakeGitHub();
  FakeGitHub(const FakeGitHub&) = delete;
  FakeGitHub& operator=(const FakeGitHub&) = delete;

  int port() const { return port_; }
  std::string base_url() const;

  // --- state --------------------------------------------------------------
  // Tokens the fake accepts; empty means every bearer token is accepted.
  void accept_tokens(std::set<std::string> tokens);
  void set_login(std::string login);
  // Creates the repository (owner/name are matched case-insensitively, as GitHub does).
  void add_repo(const std::string& owner, const std::string& repo, bool has_issues = true);
  // Adds an issue (or, with `pull_request`, a pull request); missing fields get defaults.
  Json add_issue(const std::string& owner, const std::string& repo, Json fields = Json::object(),
                 bool pull_request = false);
  Json add_comment(const std::string& owner, const std::string& repo, std::uint64_t number, const std::string& body,
                   const std::string& login = "octocat");
  std::optional<Json> issue(const std::string& owner, const std::string& repo, std::uint64_t number) const;
  std::vector<Json> comments(const std::string& owner, const std::string& repo, std::uint64_t number) const;

  // --- scripting and inspection -------------------------------------------
  void script(Scripted answer);
  std::vector<LoggedRequest> requests() const;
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
  void handle(const httplib::Request& req, httplib::Response& res);
  bool route(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& parts);
  Repo* find_repo(const std::string& owner, const std::string& repo);
  Repo& repo_ref(const std::string& owner, const std::string& repo);
  std::string now_text();
  Json make_issue(Repo& r, Json fields, bool pull_request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::vector<LoggedRequest> log_;
  std::set<std::pair<std::string, int>> sockets_;
  std::vector<Scripted> scripts_;
  std::set<std::string> tokens_;
  std::string login_ = "octocat";
  std::map<std::string, std::unique_ptr<Repo>> repos_;
  std::uint64_t next_id_ = 1000;
  std::uint64_t clock_ = 0;
};

struct FakeGitHub::Repo {
  std::string owner;
  std::string name;
  bool has_issues = true;
  std::vector<Json> issues;  // index = number - 1
  std::map<std::uint64_t, std::vector<Json>> comments;
};

}  // namespace tess::fakes
