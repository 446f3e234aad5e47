#include <httplib.h>

#include "fakes/fake_github.hpp"
#include "fakes/fake_github_common.hpp"
#include "fakes/http_util.hpp"

namespace tess::fakes {

using namespace github_fake;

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

std::optional<Json> FakeGitHub::issue(const std::string& owner, const std::string& repo, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  auto it = repos_.find(repo_key(owner, repo));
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
      const std::string state = req.has_param("state") ? req.get_param_value("state") : "open";
      if (state != "open" && state != "closed" && state != "all") {
        invalid_field(res, "Issue", "state");
        return true;
      }
      std::vector<std::string> wanted;
      if (req.has_param("labels")) wanted = split_csv(req.get_param_value("labels"));
      std::vector<Json> items;
      for (auto it = r.issues.rbegin(); it != r.issues.rend(); ++it) {  // newest first, as GitHub lists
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
      send_json(res, 201, make_issue(r, body, false));
      return true;
    }
    return false;
  }

  if (p.size() == 6 && p[4] == "comments") return route_comment(req, res, r, p, body);

  std::uint64_t number = 0;
  if (!parse_number(p[4], number) || number == 0 || number > r.issues.size()) return false;
  Json& issue = r.issues[number - 1];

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
          if (l.is_string()) labels.push_back(label_for(r, l.get<std::string>()));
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

  if (p.size() == 6 && p[5] == "comments") return route_issue_comments(req, res, r, number, body);
  return route_issue_links(req, res, r, number, p, body);
}

}  // namespace tess::fakes
