/*
 * Tests the readers that turn parsed JSON values into GitHub record structs, and pins the exact
 * wording of every failure. Fixture files give real-shaped payloads. Inline JSON covers default
 * values for absent fields, null handling, the choice between object and positional array forms,
 * and refusals. expect_refusals checks each refusal's full message and requires an error chain of
 * one link. Further tests cover issue listings that drop pull-request elements, list reading that
 * stops at the first bad element, and choosing the attachments release from a list of releases.
 */
#include "github/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tess::github {
namespace {

using json::Value;

Value parsed(std::string_view text) {
  // On a parse failure the test is marked failed and a default Value is returned, which the
  // readers treat as null.
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

Value fixture(const std::string& name) {
  // TESSARY_TEST_DATA comes from the build. Binary mode keeps the bytes as stored, such as the
  // \r\n line endings that the issue body check expects.
  std::ifstream in(std::string(TESSARY_TEST_DATA) + "/github/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return parsed(text.str());
}

// The list readers take a vector of values, so the array's elements are copied out.
std::vector<Value> elements(const Value& array) { return std::vector<Value>(array.begin(), array.end()); }

// One malformed-input case: the JSON text and the exact failure it gives.
struct Refusal {
  std::string input;
  std::string error;
};

template <class R>
void expect_refusals(Result<R> (*reader)(const Value&), const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    auto r = reader(parsed(c.input));
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().full(), c.error) << c.input;
    EXPECT_EQ(r.error().chain().size(), 1u) << "no context phrase of its own: " << c.input;
  }
}

// ---- Real-shaped GitHub payloads ---------------------------------------------------------------

TEST(GithubRecords, ReadsAnIssueWithLabels) {
  auto issue = read_issue(fixture("issue.json"));
  ASSERT_TRUE(issue) << issue.error().full();
  EXPECT_EQ(issue->id, 2104857311u);
  EXPECT_EQ(issue->number, 42u);
  EXPECT_EQ(issue->title, "Crash when the gearbox config is empty");
  EXPECT_EQ(issue->body, "Steps:\r\n1. empty `gearbox.toml`\r\n2. run `widgets spin`\r\n\r\nIt panics.");
  EXPECT_EQ(issue->state, "closed");
  EXPECT_EQ(issue->state_reason, "completed");
  ASSERT_EQ(issue->labels.size(), 3u);
  EXPECT_EQ(issue->labels[0].name, "state:wip");
  EXPECT_EQ(issue->labels[0].color, "fbca04");
  EXPECT_EQ(issue->labels[1].name, "type:bug");
  EXPECT_EQ(issue->labels[2].name, "gr\u00FCn");
  EXPECT_EQ(issue->updated_at, "2024-02-03T17:45:10Z");
  EXPECT_EQ(issue->closed_at, "2024-02-03T17:45:09Z");
  EXPECT_EQ(issue->created_at, "2024-01-29T09:14:02Z");
  EXPECT_EQ(issue->comments, 3u);
  EXPECT_EQ(issue->html_url, "https://github.com/octo-org/widgets/issues/42");
}

TEST(GithubRecords, IssueListingSkipsPullRequests) {
  const Value page = fixture("issues_page.json");
  // The page holds three elements; the first is pull request 44, which read_issue_list drops.
  auto issues = read_issue_list(elements(page));
  ASSERT_TRUE(issues) << issues.error().full();
  ASSERT_EQ(issues->size(), 2u);
  EXPECT_EQ((*issues)[0].number, 43u);
  // A body that is absent reads as nullopt, while an empty string (issue 41) stays "", so the two
  // cases remain apart.
  EXPECT_EQ((*issues)[0].body, std::nullopt);
  EXPECT_EQ((*issues)[0].labels.size(), 1u);
  EXPECT_EQ((*issues)[1].number, 41u);
  EXPECT_EQ((*issues)[1].body, "");
  EXPECT_EQ((*issues)[1].state_reason, "not_planned");

  // Every other reading of issues keeps pull requests: they read as plain issues.
  auto all = read_list<Issue>(elements(page), read_issue);
  ASSERT_TRUE(all) << all.error().full();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].number, 44u);
  EXPECT_EQ((*all)[0].html_url, "https://github.com/octo-org/widgets/pull/44");
  // Read alone, the pull-request element is a valid issue.
  EXPECT_TRUE(read_issue(page[0]));
}

TEST(GithubRecords, ReadsACommentWithItsAuthor) {
  auto comment = read_comment(fixture("comment.json"));
  ASSERT_TRUE(comment) << comment.error().full();
  EXPECT_EQ(comment->id, 1920001234u);
  EXPECT_EQ(comment->body, "Reproduced on main.\n\n\u2014 node-7");
  EXPECT_EQ(comment->user.login, "mona");
  EXPECT_EQ(comment->created_at, "2024-02-01T15:20:45Z");
  EXPECT_EQ(comment->author_association, "OWNER");
}

TEST(GithubRecords, ReadsAReleaseAnAssetAndARepo) {
  auto release = read_release(fixture("release.json"));
  ASSERT_TRUE(release) << release.error().full();
  EXPECT_EQ(release->id, 143920011u);
  EXPECT_TRUE(release->draft);
  EXPECT_EQ(release->name, "tessary-attachments");
  EXPECT_EQ(release->tag_name, "untagged-5d1e0c2a9b7f4e3d8c6a");
  // A draft release has no published date, so the fixture's value reads as nullopt.
  EXPECT_EQ(release->published_at, std::nullopt);
  EXPECT_EQ(release->html_url, "https://github.com/octo-org/widgets/releases/tag/untagged-5d1e0c2a9b7f4e3d8c6a");

  auto asset = read_asset(fixture("asset.json"));
  ASSERT_TRUE(asset) << asset.error().full();
  EXPECT_EQ(asset->id, 150001122u);
  EXPECT_EQ(asset->name, "42-trace.log");
  EXPECT_EQ(asset->browser_download_url,
            "https://github.com/octo-org/widgets/releases/download/untagged-5d1e0c2a9b7f4e3d8c6a/42-trace.log");

  auto repo = read_repo(fixture("repo.json"));
  ASSERT_TRUE(repo) << repo.error().full();
  EXPECT_EQ(repo->full_name, "octo-org/widgets");
  EXPECT_TRUE(repo->has_issues);
}

// ---- Issue ------------------------------------------------------------------------------------

constexpr std::string_view kMinimalIssue =
    R"("number": 7, "title": "t", "state": "open", "updated_at": "2024-01-01T00:00:00Z", "html_url": "u")";

// Wraps the five required fields, plus any extra members, into one object text; extra must not
// repeat those keys.
std::string issue_with(std::string_view extra) {
  std::string text = "{" + std::string(kMinimalIssue);
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

TEST(GithubRecords, MinimalIssueTakesTheAbsenceValues) {
  // Only number, title, state, updated_at and html_url are given, so id and comments fall back to
  // 0, labels to empty and the optional texts to nullopt.
  auto issue = read_issue(parsed(issue_with("")));
  ASSERT_TRUE(issue) << issue.error().full();
  EXPECT_EQ(issue->id, 0u);
  EXPECT_EQ(issue->number, 7u);
  EXPECT_EQ(issue->comments, 0u);
  EXPECT_TRUE(issue->labels.empty());
  EXPECT_EQ(issue->body, std::nullopt);
  EXPECT_EQ(issue->state_reason, std::nullopt);
  EXPECT_EQ(issue->closed_at, std::nullopt);
  EXPECT_EQ(issue->created_at, std::nullopt);
  // Texts are kept exactly, content unchecked.
  auto raw = read_issue(parsed(R"({"number": 1, "title": "  \u0000x ", "state": "Weird", "updated_at": "",
                                   "html_url": "not a url"})"));
  ASSERT_TRUE(raw);
  // The length argument keeps the embedded NUL; the leading and trailing spaces show that nothing
  // is trimmed.
  EXPECT_EQ(raw->title, std::string("  \0x ", 5));
  EXPECT_EQ(raw->state, "Weird");
  EXPECT_EQ(raw->updated_at, "");
}

TEST(GithubRecords, OptionalIssueTextsAcceptNullButNothingElse) {
  // The same check runs over each optional text: null is accepted, and an integer gets the same
  // refusal message.
  for (const char* key : {"body", "state_reason", "closed_at", "created_at"}) {
    auto with_null = read_issue(parsed(issue_with(fmt::format(R"("{}": null)", key))));
    ASSERT_TRUE(with_null) << key;
    auto with_number = read_issue(parsed(issue_with(fmt::format(R"("{}": 5)", key))));
    ASSERT_FALSE(with_number) << key;
    EXPECT_EQ(with_number.error().full(), "invalid type: integer `5`, expected a string") << key;
  }
  auto issue = read_issue(parsed(issue_with(R"("body": null, "state_reason": null, "closed_at": null,
                                               "created_at": null)")));
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->body, std::nullopt);
  EXPECT_EQ(issue->closed_at, std::nullopt);
}

// GitHub documents an issue's label as an object (whose every member may be
// left out) or as the bare name.
TEST(GithubRecords, IssueLabelsComeAsObjectsOrBareNames) {
  auto issue = read_issue(parsed(issue_with(
      R"("labels": [{"name": "state:wip", "color": "fbca04"}, "type:bug", {"color": "fff"}, {}, ["flag", null]])")));
  ASSERT_TRUE(issue) << issue.error().full();
  ASSERT_EQ(issue->labels.size(), 3u);
  EXPECT_EQ(issue->labels[0].name, "state:wip");
  EXPECT_EQ(issue->labels[0].color, "fbca04");
  EXPECT_EQ(issue->labels[1].name, "type:bug");
  EXPECT_EQ(issue->labels[1].color, std::nullopt);
  // A label object naming no label is left out: no label write could name it.
  EXPECT_EQ(issue->labels[2].name, "flag");
}

// Missing fields are reported in declaration order: title comes before state, so a record lacking
// both reports title. Among wrong types, keys are compared by byte: "comments" sorts before
// "title", and "state" before "title", which decides the two pairs below.
TEST(GithubRecords, IssueRefusals) {
  expect_refusals(
      read_issue,
      {
          // labels
          {issue_with(R"("labels": null)"), "invalid type: null, expected a sequence"},
          {issue_with(R"("labels": {"name": "x"})"), "invalid type: map, expected a sequence"},
          {issue_with(R"("labels": [{"name": "ok"}, {"name": 5}])"), "invalid type: integer `5`, expected a string"},
          {issue_with(R"("labels": [7])"), "invalid type: integer `7`, expected struct Label"},
          // the first missing required field in declaration order
          {R"({"number": 1, "updated_at": "x", "html_url": "u"})", "missing field `title`"},
          {R"({"title": "t", "state": "open", "updated_at": "x", "html_url": "u"})", "missing field `number`"},
          {R"({"number": 1, "title": "t", "state": "open", "html_url": "u"})", "missing field `updated_at`"},
          {R"({"number": 1, "title": "t", "state": "open", "updated_at": "x"})", "missing field `html_url`"},
          // a wrongly typed value wins over a missing field ...
          {R"({"number": 1, "comments": "3", "state": "open", "updated_at": "x", "html_url": "u"})",
           R"(invalid type: string "3", expected u64)"},
          // ... and of two wrongly typed values the key first in byte order wins
          {R"({"title": 9, "comments": "3", "number": 1, "state": "open", "updated_at": "x", "html_url": "u"})",
           R"(invalid type: string "3", expected u64)"},
          {R"({"title": 9, "state": false, "number": 1, "updated_at": "x", "html_url": "u"})",
           "invalid type: boolean `false`, expected a string"},
          // a key differing only in case is another key
          {R"({"number": 1, "Title": "t", "state": "open", "updated_at": "x", "html_url": "u"})",
           "missing field `title`"},
          // unsigned numbers
          {R"({"number": -3, "title": "t", "state": "open", "updated_at": "x", "html_url": "u"})",
           "invalid value: integer `-3`, expected u64"},
          {R"({"number": 7.0, "title": "t", "state": "open", "updated_at": "x", "html_url": "u"})",
           "invalid type: floating point `7.0`, expected u64"},
          {R"({"number": 7e0, "title": "t", "state": "open", "updated_at": "x", "html_url": "u"})",
           "invalid type: floating point `7.0`, expected u64"},
          {R"({"number": null, "title": "t", "state": "open", "updated_at": "x", "html_url": "u"})",
           "invalid type: null, expected u64"},
          {issue_with(R"("id": "abc")"), R"(invalid type: string "abc", expected u64)"},
          {R"({"number": 1, "title": null, "state": "open", "updated_at": "x", "html_url": "u"})",
           "invalid type: null, expected a string"},
          // anything but an object or an array
          {"null", "invalid type: null, expected struct Issue"},
          {"7", "invalid type: integer `7`, expected struct Issue"},
          {R"("#7")", R"(invalid type: string "#7", expected struct Issue)"},
      });
}

TEST(GithubRecords, IssueFromAnArrayIsReadByPosition) {
  // The twelve positions follow declaration order: id, number, title, body, state, state_reason,
  // labels, updated_at, closed_at, created_at, comments, html_url.
  auto full = read_issue(parsed(R"([9, 7, "t", null, "open", null, [], "upd", null, "cre", 2, "u"])"));
  ASSERT_TRUE(full) << full.error().full();
  EXPECT_EQ(full->id, 9u);
  EXPECT_EQ(full->number, 7u);
  EXPECT_EQ(full->created_at, "cre");
  EXPECT_EQ(full->comments, 2u);
  EXPECT_EQ(full->html_url, "u");

  // The reported length is the position of the first required element the array lacks. [] stops at
  // number (1), because id is optional; [1, 7, "t"] stops at state (4); the eight-element array
  // stops at html_url (11).
  expect_refusals(read_issue,
                  {
                      {R"([1, 7, "t"])", "invalid length 4, expected struct Issue with 12 elements"},
                      {R"([])", "invalid length 1, expected struct Issue with 12 elements"},
                      {R"([1, 7, "t", null, "open", null, [], "upd"])",
                       "invalid length 11, expected struct Issue with 12 elements"},
                      {R"([9, 7, "t", null, "open", null, [], "upd", null, "cre", 2, "u", 0])",
                       "invalid length 13, expected fewer elements in array"},
                      {R"([9, 7, "t", null, "open", null, null])", "invalid type: null, expected a sequence"},
                      {R"([null])", "invalid type: null, expected u64"},
                  });
}

// ---- Issue lists --------------------------------------------------------------------------------

std::vector<Value> values(std::initializer_list<std::string_view> texts) {
  // Each text is parsed on its own, so a test can mix objects, arrays and scalars in one list.
  std::vector<Value> out;
  for (auto t : texts) out.push_back(parsed(t));
  return out;
}

TEST(GithubRecords, IssueListSkipsAnyObjectWithPullRequest) {
  const std::string issue1 = issue_with(R"("id": 1)");
  const std::string issue2 = issue_with(R"("id": 2)");
  // Only the key's presence matters: null, false and empty values still mark a pull request.
  for (std::string_view marker : {R"({"url": "x"})", "null", "{}", "false", "[]"}) {
    // A pull-request element need not even be a valid issue: it is never read.
    const std::string pull = fmt::format(R"({{"pull_request": {}, "number": "not read"}})", marker);
    auto list = read_issue_list(values({issue1, pull, issue2}));
    ASSERT_TRUE(list) << marker << ": " << list.error().full();
    ASSERT_EQ(list->size(), 2u) << marker;
    EXPECT_EQ((*list)[0].id, 1u);
    EXPECT_EQ((*list)[1].id, 2u);
  }
  // A key differing only in case is not the marker.
  auto upper = read_issue_list(values({issue_with(R"("Pull_Request": {})")}));
  // The differently cased key is simply unknown, so the element reads as an ordinary issue.
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->size(), 1u);
  // An empty input gives an empty list, not an error.
  EXPECT_TRUE(read_issue_list({})->empty());
}

TEST(GithubRecords, IssueListElementThatIsNotAnObjectFailsTheWholeList) {
  // The pull-request check applies only to objects, so a bare string is read as an issue and
  // refused.
  auto list = read_issue_list(values({issue_with(""), R"("pull_request")"}));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().full(), R"(invalid type: string "pull_request", expected struct Issue)");

  // An array element is read by position, so "pull_request" lands in the id slot and fails as a
  // u64.
  auto array = read_issue_list(values({R"(["pull_request"])"}));
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().full(), R"(invalid type: string "pull_request", expected u64)");
}

TEST(GithubRecords, AListFailsAsAWholeOnItsFirstBadElement) {
  // The third element fails before the fourth is reached, so both readers report the missing title
  // and not the null.
  const auto items = values({issue_with(""), issue_with(""), R"({"number": 3})", "null"});
  auto plain = read_list<Issue>(items, read_issue);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().full(), "missing field `title`");
  auto listing = read_issue_list(items);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().full(), "missing field `title`");
}

// ---- Comment, Label, User, Repo -----------------------------------------------------------------

TEST(GithubRecords, CommentRefusals) {
  expect_refusals(read_comment,
                  {
                      {R"({"id": 1, "body": "b", "user": {"login": "m"}})", "missing field `created_at`"},
                      {R"({"id": 1, "body": "b", "user": {}, "created_at": "c"})", "missing field `login`"},
                      {R"({"id": 1, "body": "b", "user": "mona", "created_at": "c"})",
                       R"(invalid type: string "mona", expected struct User)"},
                      {R"({"body": "b", "user": {"login": "m"}, "created_at": "c"})", "missing field `id`"},
                      {R"({"id": 1, "body": null, "user": {"login": "m"}, "created_at": "c"})",
                       "invalid type: null, expected a string"},
                      {"[]", "invalid length 0, expected struct Comment with 4 elements"},
                      {R"([1, "b", ["m"], "c", "x"])", "invalid length 5, expected fewer elements in array"},
                      {"true", "invalid type: boolean `true`, expected struct Comment"},
                  });
  // The author may come in its positional form, and keys the record does not
  // keep are ignored whatever their value.
  auto comment = read_comment(parsed(
      R"({"id": 1, "body": "b", "user": ["m"], "created_at": "c", "author_association": 5, "reactions": null})"));
  ASSERT_TRUE(comment) << comment.error().full();
  EXPECT_EQ(comment->user.login, "m");
  // A non-string value for an ignored key does not fail the record.
  EXPECT_EQ(comment->author_association, std::nullopt);
  // GitHub may name no author, and may leave the body out.
  auto unnamed = read_comment(parsed(R"({"id": 1, "user": null, "created_at": "c"})"));
  ASSERT_TRUE(unnamed) << unnamed.error().full();
  // A null user reads as an empty login, and an absent body reads as an empty string, not as a
  // missing value.
  EXPECT_EQ(unnamed->user.login, "");
  EXPECT_EQ(unnamed->body, "");
  // The positional comment has four slots: id, body, user, created_at.
  auto positional = read_comment(parsed(R"([1, "b", {"login": "m"}, "c"])"));
  ASSERT_TRUE(positional) << positional.error().full();
  EXPECT_EQ(positional->created_at, "c");
}

TEST(GithubRecords, LabelColourIsOptional) {
  // Each form omits the colour, sets it to null or leaves the second slot null, and every one
  // reads as nullopt.
  for (std::string_view text : {R"({"name": "n"})", R"({"name": "n", "color": null})", R"(["n"])", R"(["n", null])"}) {
    auto label = read_label(parsed(text));
    ASSERT_TRUE(label) << text;
    EXPECT_EQ(label->name, "n");
    EXPECT_EQ(label->color, std::nullopt) << text;
  }
  // A colour is kept as given, without any check of its format.
  EXPECT_EQ(read_label(parsed(R"({"name": "n", "color": "ZZZ not a colour"})"))->color, "ZZZ not a colour");
  expect_refusals(read_label, {
                                  {R"({"color": "fff"})", "missing field `name`"},
                                  {R"({"name": "n", "color": 255})", "invalid type: integer `255`, expected a string"},
                                  {"[]", "invalid length 0, expected struct Label with 2 elements"},
                                  {R"(["n", "c", "x"])", "invalid length 3, expected fewer elements in array"},
                              });
}

TEST(GithubRecords, UserPositionalForm) {
  auto user = read_user(parsed(R"(["mona"])"));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->login, "mona");
  expect_refusals(read_user, {
                                 {"[]", "invalid length 0, expected struct User with 1 element"},
                                 {R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
                                 {R"([null])", "invalid type: null, expected a string"},
                                 {R"({"Login": "m"})", "missing field `login`"},
                             });
}

TEST(GithubRecords, RepoRefusals) {
  // has_issues is required and must be a real boolean; false is kept, while null and 1 are refused
  // below.
  auto disabled = read_repo(parsed(R"({"full_name": "o/r", "has_issues": false})"));
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(disabled->has_issues);
  expect_refusals(read_repo,
                  {
                      {R"({"full_name": "o/r"})", "missing field `has_issues`"},
                      {R"({"full_name": "o/r", "has_issues": null})", "invalid type: null, expected a boolean"},
                      {R"({"full_name": "o/r", "has_issues": 1})", "invalid type: integer `1`, expected a boolean"},
                      {R"({"has_issues": true})", "missing field `full_name`"},
                  });
}

// ---- Release and Asset -------------------------------------------------------------------------

TEST(GithubRecords, DraftReleaseWithNullTexts) {
  // Only id and draft are required; html_url is absent and, like the null texts, reads as nullopt.
  auto release = read_release(parsed(R"({"id": 5, "draft": true, "name": null, "tag_name": null,
                                         "published_at": null})"));
  ASSERT_TRUE(release) << release.error().full();
  EXPECT_TRUE(release->draft);
  EXPECT_EQ(release->name, std::nullopt);
  EXPECT_EQ(release->tag_name, std::nullopt);
  EXPECT_EQ(release->published_at, std::nullopt);
  EXPECT_EQ(release->html_url, std::nullopt);

  // Position 1, draft, is the first required slot in a release's six, so [5] reports length 1.
  expect_refusals(read_release, {
                                    {R"({"id": 5, "name": "n"})", "missing field `draft`"},
                                    {R"({"draft": true})", "missing field `id`"},
                                    {R"({"id": 5, "draft": null})", "invalid type: null, expected a boolean"},
                                    {R"({"id": -5, "draft": true})", "invalid value: integer `-5`, expected u64"},
                                    {"null", "invalid type: null, expected struct Release"},
                                    {"[5]", "invalid length 1, expected struct Release with 6 elements"},
                                });
}

TEST(GithubRecords, AssetIdDefaultsToZero) {
  // id is optional and defaults to 0, while name and browser_download_url are required.
  auto asset = read_asset(parsed(R"({"name": "a.txt", "browser_download_url": "https://x/a.txt"})"));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->id, 0u);
  expect_refusals(read_asset, {
                                  {"[1]", "invalid length 1, expected struct Asset with 3 elements"},
                                  {R"({"name": "a.txt"})", "missing field `browser_download_url`"},
                                  {R"({"browser_download_url": "u"})", "missing field `name`"},
                                  {"null", "invalid type: null, expected struct Asset"},
                              });
}

TEST(GithubRecords, NullIsRefusedByEveryRecord) {
  // A default Value is null, so every reader must refuse it naming its own struct.
  const Value null;
  EXPECT_EQ(read_label(null).error().full(), "invalid type: null, expected struct Label");
  EXPECT_EQ(read_user(null).error().full(), "invalid type: null, expected struct User");
  EXPECT_EQ(read_issue(null).error().full(), "invalid type: null, expected struct Issue");
  EXPECT_EQ(read_comment(null).error().full(), "invalid type: null, expected struct Comment");
  EXPECT_EQ(read_repo(null).error().full(), "invalid type: null, expected struct Repo");
  EXPECT_EQ(read_release(null).error().full(), "invalid type: null, expected struct Release");
  EXPECT_EQ(read_asset(null).error().full(), "invalid type: null, expected struct Asset");
}

// ---- The attachments release --------------------------------------------------------------------

Release release(std::uint64_t id, bool draft, std::optional<std::string> name) {
  // Sets only id, draft and name, which are the fields the selection looks at.
  Release r;
  r.id = id;
  r.draft = draft;
  r.name = std::move(name);
  return r;
}

TEST(GithubRecords, FindAttachmentsReleaseTakesTheFirstDraftNamedExactly) {
  struct Case {
    std::vector<Release> releases;
    std::optional<std::uint64_t> found;
  };
  // The name must match exactly, with case and spaces counted, and the release must be a draft. In
  // the last case release 1 is not a draft and release 2 has the wrong name, so the first match,
  // 3, is taken over the later 4.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{release(1, false, "tessary-attachments")}, std::nullopt},
      {{release(1, true, "Tessary-Attachments")}, std::nullopt},
      {{release(1, true, " tessary-attachments")}, std::nullopt},
      {{release(1, true, "tessary-attachments ")}, std::nullopt},
      {{release(1, true, "tessary-attachments-old")}, std::nullopt},
      {{release(1, true, std::nullopt)}, std::nullopt},
      {{release(1, true, "tessary-attachments")}, 1},
      {{release(1, false, "tessary-attachments"), release(2, true, "x"), release(3, true, "tessary-attachments"),
        release(4, true, "tessary-attachments")},
       3},
  };
  for (const auto& c : cases) {
    auto found = find_attachments_release(c.releases);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->id, *c.found);
    }
  }

  // The fixture page is read as releases and then searched, with the expected id and tag checked.
  auto page = read_list<Release>(elements(fixture("releases_page.json")), read_release);
  ASSERT_TRUE(page) << page.error().full();
  auto found = find_attachments_release(std::move(*page));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 143900003u);
  EXPECT_EQ(found->tag_name, "untagged-bb");
}

}  // namespace
}  // namespace tess::github
