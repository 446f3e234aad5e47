/*
 * Holds the issue model and its routes. `make_issue` is the one constructor used by seeding, by
 * POST and by transfer. It numbers issues by their position in `Repo::issues` and resolves label
 * names through `label_for`. A transfer copies an issue into another repository and records the
 * move in `Repo::moved`. From then on `answer_moved` turns every request for the old number into a
 * 301 to /repositories/{id}/issues/{n}, which `route_repository_id` serves. `route_issues` parses
 * the path and dispatches to listing, creation, one issue, a comment by id, an issue's comments,
 * or its links, checking for a moved issue before any per-issue work.
 */
#include <httplib.h>

#include <stdexcept>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

Json FakeGitHub::make_issue(Repo& r, Json fields, bool pull_request) {
  // Numbers are positions: issue n sits at index n-1. Transferred issues stay in the vector, so
  // their numbers are never reused.
  const std::uint64_t number = r.issues.size() + 1;
  const std::string html_base = "https://github.com/" + r.owner + "/" + r.name;
  Json labels = Json::array();
  if (fields.contains("labels")) {
    // String entries become the repository's label objects via `label_for`, which the header says
    // creates them when missing. Any other entry is copied into the issue as given.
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
  // A closed issue's `closed_at` is set from the same timestamp as its creation time.
  if (issue["state"] == "closed") issue["closed_at"] = now;
  if (pull_request) issue["pull_request"] = {{"url", issue["url"]}, {"merged_at", nullptr}};
  // Extra fields, for example a milestone, are merged in. A key the defaults already set, such as
  // `id` or `number`, keeps the fake's own value, and `labels` is skipped because it was resolved
  // above.
  for (const auto& [key, value] : fields.items())
    if (key != "labels" && !issue.contains(key)) issue[key] = value;
  r.issues.push_back(issue);
  return issue;
}

Json FakeGitHub::add_issue(const std::string& owner, const std::string& repo, Json fields, bool pull_request) {
  std::lock_guard lock(mutex_);
  return make_issue(repo_ref(owner, repo), std::move(fields), pull_request);
}

Json FakeGitHub::transfer_issue(const std::string& owner, const std::string& repo, std::uint64_t number,
                                const std::string& to_owner, const std::string& to_repo) {
  std::lock_guard lock(mutex_);
  Repo& from = repo_ref(owner, repo);
  Repo& to = repo_ref(to_owner, to_repo);
  const std::string what = "fake GitHub: cannot transfer " + owner + "/" + repo + "#" + std::to_string(number);
  // Comparing addresses catches the same repository even when owner or name differ in case,
  // because `repo_key` lowercases both.
  if (&from == &to) throw std::runtime_error(what + " into its own repository");
  if (number == 0 || number > from.issues.size()) throw std::runtime_error(what + ": no such issue");
  if (from.moved.count(number) != 0) throw std::runtime_error(what + ": it was transferred already");
  const Json& old = from.issues[number - 1];
  if (old.contains("pull_request")) throw std::runtime_error(what + ": it is a pull request");
  Json names = Json::array();
  // Only label names are carried over. `make_issue` then resolves them in the target, creating
  // labels that are missing there.
  for (const auto& l : old["labels"]) names.push_back(l["name"]);
  Json fields = {{"title", old["title"]},
                 {"body", old["body"]},
                 {"state", old["state"]},
                 {"state_reason", old["state_reason"]},
                 {"labels", names}};
  Json moved = make_issue(to, std::move(fields), false);
  // The source keeps the issue at its old index. The map entry alone makes its number answer 301
  // and drops it from listings.
  from.moved[number] = {to.id, moved["number"].get<std::uint64_t>()};
  return moved;
}

bool FakeGitHub::answer_moved(httplib::Response& res, const Repo& r, std::uint64_t number) const {
  const auto it = r.moved.find(number);
  if (it == r.moved.end()) return false;
  const auto& [repo_id, new_number] = it->second;
  // The `Location` header and the body's `url` carry the same address: `base_url()`, then
  // /repositories/{target id}/issues/{new number}.
  const std::string address =
      base_url() + "/repositories/" + std::to_string(repo_id) + "/issues/" + std::to_string(new_number);
  res.set_header("Location", address);
  send_json(res, 301,
            {{"message", "Moved Permanently"},
             {"url", address},
             {"documentation_url", "https://docs.github.com/rest/issues/issues#get-an-issue"}});
  return true;
}

// /repositories/{id}/issues/{n}; GitHub serves more under it, the fake only this.
bool FakeGitHub::route_repository_id(const httplib::Request& req, httplib::Response& res,
                                     const std::vector<std::string>& p) {
  std::uint64_t id = 0;
  std::uint64_t number = 0;
  // The expected path is ["repositories", id, "issues", n], and only GET is answered. Anything
  // else falls through to the caller's 404.
  if (p.size() != 4 || p[2] != "issues" || req.method != "GET" || !parse_number(p[1], id) ||
      !parse_number(p[3], number))
    return false;
  Repo* r = find_repo_by_id(id);
  if (r == nullptr || number == 0 || number > r->issues.size()) return false;
  // An issue transferred again from its new repository answers another 301, so a client follows
  // the chain hop by hop.
  if (!answer_moved(res, *r, number)) send_json(res, 200, r->issues[number - 1]);
  return true;
}

std::optional<Json> FakeGitHub::issue(const std::string& owner, const std::string& repo, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
  // A transferred issue is still returned here, with the JSON it had when it moved.
  if (it == repos_.end() || number == 0 || number > it->second->issues.size()) return std::nullopt;
  return it->second->issues[number - 1];
}

// /repos/o/r/issues and /repos/o/r/issues/{n}; comments and links go on to their own routes.
bool FakeGitHub::route_issues(const httplib::Request& req, httplib::Response& res, Repo& r,
                              const std::vector<std::string>& p, const Json& body) {
  const std::string& m = req.method;
  // /repos/o/r/issues
  if (p.size() == 4) {
    if (m == "GET") {
      // Like GitHub, the default is open issues only. Any state other than open, closed or all
      // gets a 422 naming the `state` field.
      const std::string state = req.has_param("state") ? req.get_param_value("state") : "open";
      if (state != "open" && state != "closed" && state != "all") {
        invalid_field(res, "Issue", "state");
        return true;
      }
      std::vector<std::string> wanted;
      // Label filtering is an AND with case-insensitive matching. For labels=bug,ui an issue is
      // listed only if it carries both, whatever their case.
      if (req.has_param("labels")) wanted = split_csv(req.get_param_value("labels"));
      std::vector<Json> items;
      for (auto it = r.issues.rbegin(); it != r.issues.rend(); ++it) {  // newest first, as GitHub lists
        const Json& issue = *it;
        // Issues that were transferred away are left out of their source's listing.
        if (r.moved.count(issue["number"].get<std::uint64_t>()) != 0) continue;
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
      // Creation requires a string title. Every other field of the body passes through
      // `make_issue` unchecked.
      if (!body.contains("title") || !body["title"].is_string()) {
        unprocessable(res, "Validation Failed");
        return true;
      }
      send_json(res, 201, make_issue(r, body, false));
      return true;
    }
    return false;
  }

  // /issues/comments/{id} must be matched before p[4] is parsed as a number, since "comments"
  // would otherwise fall through as a 404.
  if (p.size() == 6 && p[4] == "comments") return route_comment(req, res, r, p, body);

  std::uint64_t number = 0;
  if (!parse_number(p[4], number) || number == 0 || number > r.issues.size()) return false;
  // Checked before any per-issue route, so GET, PATCH, comments and links of a moved number all
  // answer 301.
  if (answer_moved(res, r, number)) return true;
  Json& issue = r.issues[number - 1];

  if (p.size() == 5) {
    if (m == "GET") {
      send_json(res, 200, issue);
      return true;
    }
    if (m == "PATCH") {
      // Only open and closed are accepted. A state of all, or any other value, is a 422 and
      // nothing is changed.
      if (body.contains("state") && body["state"] != "open" && body["state"] != "closed") {
        invalid_field(res, "Issue", "state");
        return true;
      }
      for (const auto& key : {"title", "body", "state_reason"})
        if (body.contains(key)) issue[key] = body[key];
      if (body.contains("labels")) {
        Json labels = Json::array();
        // Labels in a PATCH replace the whole set. Only string entries are kept, and an empty
        // array clears every label.
        for (const auto& l : body["labels"])
          if (l.is_string()) labels.push_back(label_for(r, l.get<std::string>()));
        issue["labels"] = labels;
      }
      const std::string now = now_text();
      // `closed_at` changes only on a real state change, so patching a closed issue with closed
      // keeps its original close time.
      if (body.contains("state") && body["state"] != issue["state"]) {
        issue["state"] = body["state"];
        issue["closed_at"] = body["state"] == "closed" ? Json(now) : Json(nullptr);
        // Reopening without an explicit reason sets `state_reason` to "reopened". A reason given
        // in the same PATCH was already copied above and is kept.
        if (body["state"] == "open" && !body.contains("state_reason")) issue["state_reason"] = "reopened";
      }
      issue["updated_at"] = now;
      send_json(res, 200, issue);
      return true;
    }
    return false;
  }

  if (p.size() == 6 && p[5] == "comments") return route_issue_comments(req, res, r, number, body);
  // Any other per-issue path goes to the links routes, which answer or return false for the
  // caller's 404.
  return route_issue_links(req, res, r, number, p, body);
}

}  // namespace tess::fakes
