#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

// What tessary reads from GitHub: read-only snapshots of response bodies.
// Timestamps stay the exact text GitHub sends (fixed-width UTC, so byte order is time order).
namespace tess::github {

struct Label {
  std::string name;
  std::optional<std::string> color;
};

// The names of the labels, in order.
std::vector<std::string> label_names(std::span<const Label> labels);

struct User {
  std::string login;
};

struct Issue {
  std::uint64_t id = 0;  // GitHub's global id; the link operations name an issue by it
  std::uint64_t number = 0;
  std::string title;
  std::optional<std::string> body;
  std::string state;
  std::optional<std::string> state_reason;
  std::vector<Label> labels;
  std::string updated_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> created_at;
  std::uint64_t comments = 0;
  std::string html_url;
};

// Whether the issue is #`number` of `owner`/`repo`, as its number and page
// address tell (owner and name compared without regard to case, as GitHub
// does). A read of an issue that was moved to another repository follows
// GitHub's redirect and answers it as it is there: no longer #n of here.
bool is_issue_at(const Issue& issue, std::string_view owner, std::string_view repo, std::uint64_t number);

struct Comment {
  std::uint64_t id = 0;
  std::string body;  // empty when GitHub sends none
  User user;         // an empty login when GitHub names no author
  std::string created_at;
  // The commenter's relation to the repository (OWNER, MEMBER, COLLABORATOR, ...), when GitHub sends it.
  std::optional<std::string> author_association;
};

struct Repo {
  std::string full_name;
  bool has_issues = false;
};

struct Release {
  std::uint64_t id = 0;
  bool draft = false;
  std::optional<std::string> name;
  std::optional<std::string> tag_name;
  std::optional<std::string> published_at;
  std::optional<std::string> html_url;
};

struct Asset {
  std::uint64_t id = 0;
  std::string name;
  std::string browser_download_url;
};

inline constexpr std::string_view kAttachmentsRelease = "tessary-attachments";

Result<Label> read_label(const json::Value& v);
Result<User> read_user(const json::Value& v);
Result<Issue> read_issue(const json::Value& v);
Result<Comment> read_comment(const json::Value& v);
Result<Repo> read_repo(const json::Value& v);
Result<Release> read_release(const json::Value& v);
Result<Asset> read_asset(const json::Value& v);

// Reads every element in order; the first failure fails the whole list.
template <class T>
Result<std::vector<T>> read_list(const std::vector<json::Value>& items, Result<T> (*reader)(const json::Value&)) {
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    auto r = reader(item);
    if (!r) return fail(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

// An issue listing: objects carrying a `pull_request` key (whatever its value)
// are pull requests and are skipped unread.
Result<std::vector<Issue>> read_issue_list(const std::vector<json::Value>& items);

// The first draft release named exactly "tessary-attachments", if any.
std::optional<Release> find_attachments_release(std::vector<Release> releases);

}  // namespace tess::github
