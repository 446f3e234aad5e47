/*
 * Keeps issue comments in each repository's `comments` map, keyed by issue number, and answers the
 * comment routes over it. `add_comment` seeds a comment directly, while `route_issue_comments`
 * lists and creates them over HTTP. `route_comment` finds a single comment by its global id across
 * all issues of the repository. Each path that adds or removes a comment also rewrites the issue's
 * `comments` count, so the issue JSON stays in step with the list. Ids come from the shared
 * `next_id_` counter, the same one issues and commits draw from.
 */
#include <httplib.h>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

Json FakeGitHub::add_comment(const std::string& owner, const std::string& repo, std::uint64_t number,
                             const std::string& body, const std::string& login) {
  std::lock_guard lock(mutex_);
  Repo& r = repo_ref(owner, repo);
  const std::uint64_t id = next_id_++;
  // The association is OWNER only when `login` equals the fake's own login (default "octocat");
  // any other author gets NONE.
  Json comment = {{"id", id},
                  {"body", body},
                  {"user", {{"login", login}, {"id", 1}}},
                  {"created_at", now_text()},
                  {"author_association", login == login_ ? "OWNER" : "NONE"},
                  {"html_url", "https://github.com/" + r.owner + "/" + r.name + "/issues/" + std::to_string(number) +
                                   "#issuecomment-" + std::to_string(id)}};
  // A new comment has never been edited, so its `updated_at` starts equal to `created_at`.
  comment["updated_at"] = comment["created_at"];
  r.comments[number].push_back(comment);
  // Comments may be stored under a number with no issue. The issue's count is updated only when
  // `number` is in 1..issues.size().
  if (number >= 1 && number <= r.issues.size()) r.issues[number - 1]["comments"] = r.comments[number].size();
  return comment;
}

std::vector<Json> FakeGitHub::comments(const std::string& owner, const std::string& repo, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  if (it == repos_.end()) return {};
  auto c = it->second->comments.find(number);
  return c == it->second->comments.end() ? std::vector<Json>{} : c->second;
}

// /repos/o/r/issues/comments/{id}
bool FakeGitHub::route_comment(const httplib::Request& req, httplib::Response& res, Repo& r,
                               const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  std::uint64_t id = 0;
  // p[5] is the id in /repos/o/r/issues/comments/{id}. A non-numeric id is a 404, not a 422.
  if (!parse_number(p[5], id)) return false;
  // Comments are grouped by issue number, so a lookup by id scans every list in the repository.
  for (auto& [number, list] : r.comments) {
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
      // Erasing invalidates `it`, which is safe here only because the function returns right
      // after. The issue's count then drops to the list's new size.
      if (m == "DELETE") {
        list.erase(it);
        if (number >= 1 && number <= r.issues.size()) r.issues[number - 1]["comments"] = list.size();
        res.status = 204;
        return true;
      }
      if (m == "GET") {
        send_json(res, 200, *it);
        return true;
      }
      // The id matched but the method did not. Returning false makes the caller answer 404, not
      // 405.
      return false;
    }
  }
  return false;
}

// /repos/o/r/issues/{n}/comments
bool FakeGitHub::route_issue_comments(const httplib::Request& req, httplib::Response& res, Repo& r,
                                      std::uint64_t number, const Json& body) {
  const std::string& m = req.method;
  // Precondition: `route_issues` has already checked that `number` is in range and not
  // transferred, so this index is valid.
  Json& issue = r.issues[number - 1];
  if (m == "GET") {
    // `operator[]` creates an empty list for an issue with no comments, so the GET pages over an
    // empty array instead of failing.
    send_page(req, res, r.comments[number]);
    return true;
  }
  if (m == "POST") {
    if (!body.contains("body") || !body["body"].is_string()) {
      unprocessable(res, "Validation Failed");
      return true;
    }
    const std::uint64_t id = next_id_++;
    // Comments posted over HTTP are always by the fake's own login, hence OWNER. Their link
    // extends the issue's `html_url` with the comment id.
    Json comment = {{"id", id},
                    {"body", body["body"]},
                    {"user", {{"login", login_}, {"id", 1}}},
                    {"created_at", now_text()},
                    {"author_association", "OWNER"},
                    {"html_url", issue["html_url"].get<std::string>() + "#issuecomment-" + std::to_string(id)}};
    comment["updated_at"] = comment["created_at"];
    r.comments[number].push_back(comment);
    issue["comments"] = r.comments[number].size();
    send_json(res, 201, comment);
    return true;
  }
  return false;
}

}  // namespace tess::fakes
