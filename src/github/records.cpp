#include "github/records.hpp"

#include <array>

namespace tess::github {
namespace {

using json::Field;
using json::Value;

// Field readers: each stores one decoded JSON value into a record member.
template <auto Member>
Status u64_into(const Value& v, auto& record) {
  TRY_ASSIGN(record.*Member, json::read_u64(v));
  return {};
}
template <auto Member>
Status string_into(const Value& v, auto& record) {
  TRY_ASSIGN(record.*Member, json::read_string(v));
  return {};
}
template <auto Member>
Status optional_string_into(const Value& v, auto& record) {
  TRY_ASSIGN(record.*Member, json::read_optional_string(v));
  return {};
}
template <auto Member>
Status bool_into(const Value& v, auto& record) {
  TRY_ASSIGN(record.*Member, json::read_bool(v));
  return {};
}

constexpr std::array<Field<Label>, 2> kLabelFields{{
    {"name", true, string_into<&Label::name>},
    {"color", false, optional_string_into<&Label::color>},
}};

constexpr std::array<Field<User>, 1> kUserFields{{
    {"login", true, string_into<&User::login>},
}};

Status labels_into(const Value& v, Issue& issue) {
  TRY_ASSIGN(issue.labels, json::read_sequence<Label>(v, read_label));
  return {};
}

constexpr std::array<Field<Issue>, 12> kIssueFields{{
    {"id", false, u64_into<&Issue::id>},
    {"number", true, u64_into<&Issue::number>},
    {"title", true, string_into<&Issue::title>},
    {"body", false, optional_string_into<&Issue::body>},
    {"state", true, string_into<&Issue::state>},
    {"state_reason", false, optional_string_into<&Issue::state_reason>},
    {"labels", false, labels_into},
    {"updated_at", true, string_into<&Issue::updated_at>},
    {"closed_at", false, optional_string_into<&Issue::closed_at>},
    {"created_at", false, optional_string_into<&Issue::created_at>},
    {"comments", false, u64_into<&Issue::comments>},
    {"html_url", true, string_into<&Issue::html_url>},
}};

Status user_into(const Value& v, Comment& comment) {
  TRY_ASSIGN(comment.user, read_user(v));
  return {};
}

// `author_association` trails the positional fields so the four-element
// positional form keeps its meaning.
constexpr std::array<Field<Comment>, 4> kCommentFields{{
    {"id", true, u64_into<&Comment::id>},
    {"body", true, string_into<&Comment::body>},
    {"user", true, user_into},
    {"created_at", true, string_into<&Comment::created_at>},
}};

// `author_association` is a hint kept beside the comment's own fields: a value
// that is not a string reads as none rather than failing the comment, so the
// comment reads exactly as it would without the key.
Status association_into(const Value& v, Comment& comment) {
  if (v.is_string()) comment.author_association = v.get<std::string>();
  return {};
}

constexpr std::array<Field<Comment>, 5> kCommentObjectFields{{
    kCommentFields[0],
    kCommentFields[1],
    kCommentFields[2],
    kCommentFields[3],
    {"author_association", false, association_into},
}};

constexpr std::array<Field<Repo>, 2> kRepoFields{{
    {"full_name", true, string_into<&Repo::full_name>},
    {"has_issues", true, bool_into<&Repo::has_issues>},
}};

constexpr std::array<Field<Release>, 6> kReleaseFields{{
    {"id", true, u64_into<&Release::id>},
    {"draft", true, bool_into<&Release::draft>},
    {"name", false, optional_string_into<&Release::name>},
    {"tag_name", false, optional_string_into<&Release::tag_name>},
    {"published_at", false, optional_string_into<&Release::published_at>},
    {"html_url", false, optional_string_into<&Release::html_url>},
}};

constexpr std::array<Field<Asset>, 3> kAssetFields{{
    {"id", false, u64_into<&Asset::id>},
    {"name", true, string_into<&Asset::name>},
    {"browser_download_url", true, string_into<&Asset::browser_download_url>},
}};

template <class R, std::size_t N>
Result<R> read_with(const Value& v, const std::array<Field<R>, N>& fields, std::string_view expected,
                    std::string_view positional) {
  return json::read_record<R>(v, std::span<const Field<R>>(fields), expected, positional);
}

}  // namespace

Result<Label> read_label(const Value& v) { return read_with(v, kLabelFields, "struct Label", "struct Label with 2 elements"); }
Result<User> read_user(const Value& v) { return read_with(v, kUserFields, "struct User", "struct User with 1 element"); }
Result<Issue> read_issue(const Value& v) { return read_with(v, kIssueFields, "struct Issue", "struct Issue with 12 elements"); }
Result<Comment> read_comment(const Value& v) {
  if (v.is_array()) return read_with(v, kCommentFields, "struct Comment", "struct Comment with 4 elements");
  return read_with(v, kCommentObjectFields, "struct Comment", "struct Comment with 4 elements");
}
Result<Repo> read_repo(const Value& v) { return read_with(v, kRepoFields, "struct Repo", "struct Repo with 2 elements"); }
Result<Release> read_release(const Value& v) {
  return read_with(v, kReleaseFields, "struct Release", "struct Release with 6 elements");
}
Result<Asset> read_asset(const Value& v) { return read_with(v, kAssetFields, "struct Asset", "struct Asset with 3 elements"); }

Result<std::vector<Issue>> read_issue_list(const std::vector<Value>& items) {
  std::vector<Issue> out;
  for (const auto& item : items) {
    if (item.is_object() && item.contains("pull_request")) continue;
    TRY_ASSIGN(auto issue, read_issue(item));
    out.push_back(std::move(issue));
  }
  return out;
}

std::optional<Release> find_attachments_release(std::vector<Release> releases) {
  for (auto& release : releases)
    if (release.draft && release.name && *release.name == kAttachmentsRelease) return std::move(release);
  return std::nullopt;
}

}  // namespace tess::github
