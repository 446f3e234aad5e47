// Commit messages, read for references to Requests.
#include <fmt/format.h>

#include "github/client.hpp"
#include "github/paths.hpp"

namespace tess::github {
namespace {

// Longer histories are cut without notice: 3 pages of 100.
constexpr int kCommitPages = 3;

// The string at /commit/message, if there is one.
const json::Value* commit_message(const json::Value& commit) {
  // Checks each level's shape, and any mismatch gives nullptr, so the caller skips that entry
  // instead of failing. The pointer points into `commit` and is valid only while `commit` is.
  if (!commit.is_object()) return nullptr;
  const auto inner = commit.find("commit");
  if (inner == commit.end() || !inner->is_object()) return nullptr;
  const auto message = inner->find("message");
  if (message == inner->end() || !message->is_string()) return nullptr;
  return &*message;
}

}  // namespace

// Given a base, this reads the compare endpoint `base...head`, with both names percent-encoded as
// path segments. Without one, it walks the commit listing back from `head`, which is passed as the
// `sha` query value.
Result<std::vector<std::string>> GitHubClient::list_commit_messages(std::string_view owner, std::string_view repo,
                                                                    const std::optional<std::string>& base,
                                                                    std::string_view head) {
  TRY_ASSIGN(const std::string repo_base, repo_path(owner, repo));
  std::string path = repo_base + "/commits";
  if (base) {
    TRY_ASSIGN(const std::string base_segment, path_segment(*base));
    TRY_ASSIGN(const std::string head_segment, path_segment(head));
    path = fmt::format("{}/compare/{}...{}", repo_base, base_segment, head_segment);
  }
  std::vector<std::string> messages;
  // Reads at most kCommitPages pages of kPageSize commits each. If every page comes back full,
  // reading stops after the third.
  for (int page = 1; page <= kCommitPages; ++page) {
    Query pairs = {{"per_page", std::to_string(kPageSize)}, {"page", std::to_string(page)}};
    // Only the plain listing needs `sha`; the compare path already names head.
    if (!base) pairs.emplace_back("sha", std::string(head));
    TRY_ASSIGN(const auto value, request_json("GET", path, pairs, std::nullopt));
    // An answer of another shape reads as an empty page and ends the listing.
    const json::Value* commits = nullptr;
    // Compare answers with an object holding a `commits` array. The plain listing answers with a
    // bare array.
    if (base) {
      if (value.is_object()) {
        const auto it = value.find("commits");
        if (it != value.end() && it->is_array()) commits = &*it;
      }
    } else if (value.is_array()) {
      commits = &value;
    }
    if (commits == nullptr) break;
    // Commits without a string message are skipped, so there can be fewer messages than commits.
    for (const auto& commit : *commits)
      if (const auto* message = commit_message(commit)) messages.push_back(message->get<std::string>());
    // A short page is the last one. When the count is an exact multiple of the page size, one more
    // request is made; an empty page comes back and the loop ends.
    if (commits->size() < kPageSize) break;
  }
  // Messages keep GitHub's order, page after page.
  return messages;
}

}  // namespace tess::github
