#include "github/records.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tess::github {
namespace {

using json::Value;
using records::field;
using records::record;

// Record tables, one field a line.
// clang-format off
constexpr auto kLabel = record<Label>("Label",
    field<&Label::name>("name"),
    field<&Label::color>("color").optional());

constexpr auto kUser = record<User>("User",
    field<&User::login>("login"));

// An issue's labels: GitHub documents each as a label object or as the bare
// name. A label object without a name names nothing this program can keep or
// change, so it is left out.
constexpr auto kIssueLabels = [](const Value& v, std::vector<Label>& out) -> Status {
  const auto* items = v.get_ptr<const Value::array_t*>();
  if (items == nullptr) return fail(records::invalid_type(v, "a sequence"));
  out.clear();
  for (const Value& item : *items) {
    if (const std::string* name = item.get_ptr<const Value::string_t*>()) {
      out.push_back(Label{*name, std::nullopt});
      continue;
    }
    if (item.is_object() && !item.contains("name")) continue;
    TRY_ASSIGN(Label label, kLabel.read(item));
    out.push_back(std::move(label));
  }
  return {};
};

constexpr auto kIssue = record<Issue>("Issue",
    field<&Issue::id>("id").optional(),
    field<&Issue::number>("number"),
    field<&Issue::title>("title"),
    field<&Issue::body>("body").optional(),
    field<&Issue::state>("state"),
    field<&Issue::state_reason>("state_reason").optional(),
    field<&Issue::labels>("labels", kIssueLabels).optional(),
    field<&Issue::updated_at>("updated_at"),
    field<&Issue::closed_at>("closed_at").optional(),
    field<&Issue::created_at>("created_at").optional(),
    field<&Issue::comments>("comments").optional(),
    field<&Issue::html_url>("html_url"));

// `author_association` is a hint kept beside the comment's own fields: a value
// that is not a string reads as none rather than failing the comment, so the
// comment reads exactly as it would without the key. It is read from objects
// only, so the four-element positional form keeps its meaning.
constexpr auto kHint = [](const Value& v, std::optional<std::string>& out) -> Status {
  if (v.is_string()) out = v.get<std::string>();
  return {};
};

// A comment's author; GitHub may name none (null), which reads as a user
// with an empty login.
constexpr auto kAuthor = [](const Value& v, User& out) -> Status {
  if (v.is_null()) {
    out = User{};
    return {};
  }
  return kUser(v, out);
};

// GitHub may leave a comment's body out; it then reads as empty.
constexpr auto kComment = record<Comment>("Comment",
    field<&Comment::id>("id"),
    field<&Comment::body>("body").optional(),
    field<&Comment::user>("user", kAuthor),
    field<&Comment::created_at>("created_at"),
    field<&Comment::author_association>("author_association", kHint).keyed_only());

constexpr auto kRepo = record<Repo>("Repo",
    field<&Repo::full_name>("full_name"),
    field<&Repo::has_issues>("has_issues"));

constexpr auto kRelease = record<Release>("Release",
    field<&Release::id>("id"),
    field<&Release::draft>("draft"),
    field<&Release::name>("name").optional(),
    field<&Release::tag_name>("tag_name").optional(),
    field<&Release::published_at>("published_at").optional(),
    field<&Release::html_url>("html_url").optional());

constexpr auto kAsset = record<Asset>("Asset",
    field<&Asset::id>("id").optional(),
    field<&Asset::name>("name"),
    field<&Asset::browser_download_url>("browser_download_url"));
// clang-format on

}  // namespace

Result<Label> read_label(const Value& v) { return kLabel.read(v); }
Result<User> read_user(const Value& v) { return kUser.read(v); }
Result<Issue> read_issue(const Value& v) { return kIssue.read(v); }
Result<Comment> read_comment(const Value& v) { return kComment.read(v); }
Result<Repo> read_repo(const Value& v) { return kRepo.read(v); }
Result<Release> read_release(const Value& v) { return kRelease.read(v); }
Result<Asset> read_asset(const Value& v) { return kAsset.read(v); }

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

std::vector<std::string> label_names(std::span<const Label> labels) {
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const auto& label : labels) names.push_back(label.name);
  return names;
}

bool is_issue_at(const Issue& issue, std::string_view owner, std::string_view repo, std::uint64_t number) {
  if (issue.number != number) return false;
  const std::string tail = fmt::format("/{}/{}/issues/{}", owner, repo, number);
  const std::string_view url = issue.html_url;
  return url.size() >= tail.size() && text::ascii_iequals(url.substr(url.size() - tail.size()), tail);
}

}  // namespace tess::github
