/*
 * Tracks sub-issue and blocked-by links between issues and serves the matching REST routes. The
 * links are stored per repository as maps from an issue number to a list of global issue ids.
 * sub_issue_ids and blocked_by_ids read those maps under mutex_ for test assertions.
 * route_issue_links receives the resolved repository and issue number and resolves the ids named
 * in request bodies through issue_by_id, which may find issues in any repository. An issue can
 * have at most one parent across all repositories; the POST path enforces this by scanning every
 * repository's sub_issues map.
 */
#include <httplib.h>

#include <algorithm>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

// Returns a copy of the child ids in the order they were added; an unknown repository or an issue
// with no children gives an empty list.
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

// /repos/o/r/issues/{n}/sub_issues, /sub_issue and /dependencies/blocked_by
bool FakeGitHub::route_issue_links(const httplib::Request& req, httplib::Response& res, Repo& r, std::uint64_t number,
                                   const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  // Issue numbers are 1-based positions in r.issues, so number must already be a valid issue of
  // this repository.
  Json& parent = r.issues[number - 1];
  // Ids whose issue no longer resolves are dropped silently instead of failing the whole list.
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
    // operator[] creates an empty entry for an issue with no children, so even a GET adds a key to
    // the map.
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
    // One parent per issue, in whichever repository it is.
    for (auto& [key, other_repo] : repos_)
      for (auto& [other, list] : other_repo->sub_issues) {
        if (std::find(list.begin(), list.end(), child_id) == list.end()) continue;
        // With replace_parent true, the child is removed from every list that holds it and then
        // appended below; without it, the first existing parent found causes a 422.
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
  // The parent of a sub-issue; 404 for an issue that has none.
  if (p.size() == 6 && p[5] == "parent" && m == "GET") {
    // The keys of each repository's sub_issues map are parent numbers in that repository, so the
    // parent is fetched by its position in that repository's issues.
    const std::uint64_t child_id = r.issues[number - 1]["id"];
    for (auto& [key, other_repo] : repos_)
      for (const auto& [parent_number, list] : other_repo->sub_issues)
        if (std::find(list.begin(), list.end(), child_id) != list.end()) {
          send_json(res, 200, other_repo->issues[parent_number - 1]);
          return true;
        }
    not_found(res);
    return true;
  }
  if (p.size() == 6 && p[5] == "sub_issue" && m == "DELETE") {
    Json* child = named_issue("sub_issue_id");
    if (child == nullptr) return true;
    auto& children = r.sub_issues[number];
    const auto at = std::find(children.begin(), children.end(), (*child)["id"].get<std::uint64_t>());
    // A named issue that is not a child of this one is left unanswered here.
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
      // A duplicate blocker is refused with a 422.
      if (std::find(blockers.begin(), blockers.end(), id) != blockers.end()) {
        unprocessable(res, "Validation Failed: the dependency already exists");
        return true;
      }
      blockers.push_back(id);
      send_json(res, 201, *blocking);
      return true;
    }
    // Deleting takes the blocker's global id from the path, e.g. .../dependencies/blocked_by/42,
    // and answers with that issue, or with an empty object if it no longer resolves.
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

}  // namespace tess::fakes
