// Issue reads and writes, and the label-filtered listing with its fallback scan.
#include <fmt/format.h>

#include "core/text.hpp"
#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {
namespace {

bool carries_label(const Issue& issue, std::string_view label) {
  for (const auto& l : issue.labels)
    if (text::ascii_iequals(l.name, label)) return true;
  return false;
}

}  // namespace

Result<std::vector<Issue>> GitHubClient::list_issues(std::string_view owner, std::string_view repo,
                                                     const Query& query) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  // Paging counts GitHub's raw page, pull requests included; they are dropped as each page is read.
  return list_records<Issue>(base + "/issues", query, read_issue_list);
}

Result<Issue> GitHubClient::get_issue(std::string_view owner, std::string_view repo, std::uint64_t number) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  TRY_ASSIGN(const auto value, request_json("GET", fmt::format("{}/issues/{}", base, number), {}, std::nullopt));
  return read_issue(value);
}

Result<Issue> GitHubClient::create_issue(std::string_view owner, std::string_view repo, std::string_view title,
                                         std::string_view body, const std::vector<std::string>& labels) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  json::Value payload = json::Value::object();
  payload["title"] = std::string(title);
  payload["body"] = std::string(body);
  payload["labels"] = labels;
  TRY_ASSIGN(const auto value, request_json("POST", base + "/issues", {}, payload));
  return read_issue(value);
}

Result<Issue> GitHubClient::update_issue(std::string_view owner, std::string_view repo, std::uint64_t number,
                                         const json::Value& patch) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  TRY_ASSIGN(const auto value, request_json("PATCH", fmt::format("{}/issues/{}", base, number), {}, patch));
  return read_issue(value);
}

Result<std::vector<Issue>> GitHubClient::list_issues_with_label(std::string_view owner, std::string_view repo,
                                                                const Query& query, std::string_view label) {
  TRY_ASSIGN(auto issues, list_issues(owner, repo, query));
  if (!issues.empty()) return issues;
  // GitHub's filter can miss a label whose stored spelling differs from the
  // wanted one; only an empty answer is worth the cost of a full scan.
  return scan_issues_for_label(owner, repo, query, label);
}

Result<std::vector<Issue>> GitHubClient::scan_issues_for_label(std::string_view owner, std::string_view repo,
                                                               const Query& query, std::string_view label) {
  Query unfiltered;
  for (const auto& pair : query)
    if (pair.first != "labels") unfiltered.push_back(pair);
  TRY_ASSIGN(auto issues, list_issues(owner, repo, unfiltered));
  std::vector<Issue> kept;
  for (auto& issue : issues)
    if (carries_label(issue, label)) kept.push_back(std::move(issue));
  return kept;
}

}  // namespace tess::github
