// Comments on issues.
#include <fmt/format.h>

#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {
namespace {

// Builds the `{"body": ...}` payload that both create_comment and update_comment send, so the two
// always share one request shape.
json::Value body_object(std::string_view body) {
  json::Value payload = json::Value::object();
  payload["body"] = std::string(body);
  return payload;
}

}  // namespace

// Any error from repo_path returns at once. list_records handles the paging, and each page is
// turned into Comment records by read_list with read_comment.
Result<std::vector<Comment>> GitHubClient::list_comments(std::string_view owner, std::string_view repo,
                                                         std::uint64_t number) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  return list_records<Comment>(
      fmt::format("{}/issues/{}/comments", base, number), {},
      [](const std::vector<json::Value>& page) { return read_list<Comment>(page, read_comment); });
}

// POSTs to the issue's comment collection and parses the reply. If read_comment rejects the reply,
// the caller gets an error even though the POST itself went through.
Result<Comment> GitHubClient::create_comment(std::string_view owner, std::string_view repo, std::uint64_t number,
                                             std::string_view body) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  TRY_ASSIGN(const auto value,
             request_json("POST", fmt::format("{}/issues/{}/comments", base, number), {}, body_object(body)));
  return read_comment(value);
}

// Comments are addressed by comment_id with no issue number in the path. GitHub's reply is thrown
// away; only a failed request becomes an error.
Status GitHubClient::update_comment(std::string_view owner, std::string_view repo, std::uint64_t comment_id,
                                    std::string_view body) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  TRY(request_json("PATCH", fmt::format("{}/issues/comments/{}", base, comment_id), {}, body_object(body)));
  return {};
}

Status GitHubClient::delete_comment(std::string_view owner, std::string_view repo, std::uint64_t comment_id) {
  TRY_ASSIGN(const std::string base, repo_path(owner, repo));
  TRY(request_json("DELETE", fmt::format("{}/issues/comments/{}", base, comment_id), {}, std::nullopt));
  return {};
}

}  // namespace tess::github
