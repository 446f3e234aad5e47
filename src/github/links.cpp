// Sub-issue links, "blocked by" dependencies and the repository access check.
#include <fmt/format.h>

#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {

// The path's `number` is the parent issue. The child is named in the body by its `sub_issue_id`,
// not by an issue number.
Status GitHubClient::add_sub_issue(std::string_view owner, std::string_view repo, std::uint64_t number,
                                   std::uint64_t sub_issue_id) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  const json::Value payload = {{"sub_issue_id", sub_issue_id}};
  TRY(request_json("POST", fmt::format("{}/issues/{}/sub_issues", base, number), {}, payload));
  return {};
}

// As with adding, GitHub's reply is not read; only a failed request becomes an error.
Status GitHubClient::remove_sub_issue(std::string_view owner, std::string_view repo, std::uint64_t number,
                                      std::uint64_t sub_issue_id) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  // GitHub's removal endpoint is the singular "sub_issue" and takes a JSON body on a DELETE.
  const json::Value payload = {{"sub_issue_id", sub_issue_id}};
  TRY(request_json("DELETE", fmt::format("{}/issues/{}/sub_issue", base, number), {}, payload));
  return {};
}

// Each page is parsed with read_list and read_issue, not read_issue_list.
Result<std::vector<Issue>> GitHubClient::list_sub_issues(std::string_view owner, std::string_view repo,
                                                         std::uint64_t number) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  return list_records<Issue>(fmt::format("{}/issues/{}/sub_issues", base, number), {},
                             [](const std::vector<json::Value>& page) { return read_list<Issue>(page, read_issue); });
}

// An issue with no parent gives an empty optional, not an error. If a found parent cannot be
// parsed, that is still an error.
Result<std::optional<Issue>> GitHubClient::get_parent_issue(std::string_view owner, std::string_view repo,
                                                            std::uint64_t number) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  Result<json::Value> parent = request_json("GET", fmt::format("{}/issues/{}/parent", base, number), {}, std::nullopt);
  // Only NotFound is turned into "no parent", and this check has to come before TRY_ASSIGN, which
  // would otherwise return that error. Every other failure is passed up.
  if (!parent && parent.error().kind() == Error::Kind::NotFound) return std::optional<Issue>();
  TRY_ASSIGN(const json::Value value, std::move(parent));
  TRY_ASSIGN(Issue issue, read_issue(value));
  return std::optional<Issue>(std::move(issue));
}

// The path's `number` is the blocked issue. The issue that blocks it goes in the body as
// `issue_id`.
Status GitHubClient::add_blocked_by(std::string_view owner, std::string_view repo, std::uint64_t number,
                                    std::uint64_t blocking_issue_id) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  const json::Value payload = {{"issue_id", blocking_issue_id}};
  TRY(request_json("POST", fmt::format("{}/issues/{}/dependencies/blocked_by", base, number), {}, payload));
  return {};
}

// The repository record is fetched from the repo's base path itself.
Result<Repo> GitHubClient::get_repo(std::string_view owner, std::string_view repo) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  TRY_ASSIGN(const auto value, request_json("GET", base, {}, std::nullopt));
  return read_repo(value);
}

// `/user` is checked first, so a refused token is reported separately from an unreachable
// repository. Each failure is wrapped with its own context.
Result<std::pair<User, Repo>> GitHubClient::verify_repo_access(std::string_view owner, std::string_view repo) {
  auto user = request_json("GET", "/user", {}, std::nullopt).and_then(read_user);
  if (!user) return fail(std::move(user).error().wrap("token was refused by GitHub while resolving /user identity"));
  auto found = get_repo(owner, repo);
  if (!found)
    return fail(
        std::move(found).error().wrap(fmt::format("repo {}/{} is unreachable with the resolved token", owner, repo)));
  // A repository that can be reached but has Issues turned off is still a failure.
  if (!found->has_issues)
    return failf("repo {} has Issues disabled — tessary needs Issues as its system of record", found->full_name);
  return std::make_pair(std::move(*user), std::move(*found));
}

}  // namespace tess::github
