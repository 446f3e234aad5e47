// Issue, comment, label and link operations against the loopback fake GitHub.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_github.hpp"
#include "github/client.hpp"
#include "support/github_clients.hpp"

namespace tess::github {
namespace {

using fakes::Json;
using fakes::Scripted;
using test::FakeRepoTest;

// One operation and the single request it must send.
struct OpCase {
  const char* name;
  std::function<void(GitHubClient&)> run;  // calls the operation and checks what it read
  const char* method;
  std::string path;
  std::string query;
  std::string body;  // compact JSON with sorted keys, or empty for none
};

class IssueOps : public FakeRepoTest {};

// The cases share one fake and run in the listed order, so each relies on the ones before it:
// create_issue gets number 3 because two issues already exist, update_issue patches that issue 3,
// and get_parent_issue finds parent 1 only between add_sub_issue and remove_sub_issue. Moving a
// case changes what later cases see.
TEST_F(IssueOps, EachOperationSendsItsOneRequestAndReadsTheAnswer) {
  // The first issue added gets number 1 and the second number 2, as get_issue(1) and the sub-issue
  // listing below expect.
  const Json first = fake.add_issue("acme", "hub", {{"title", "First"}, {"labels", {"state: EVAL"}}});
  const Json second = fake.add_issue("acme", "hub", {{"title", "Second"}});
  // The sub-issue and blocked-by bodies carry the child's id, not its number 2, so the id is read
  // from the stored issue.
  const std::uint64_t child_id = second["id"];
  // Comment on issue 1 by mona; its id builds the paths of update_comment and delete_comment.
  const std::uint64_t comment_id = fake.add_comment("acme", "hub", 1, "hello", "mona")["id"];
  const std::string id_text = std::to_string(child_id);

  const std::vector<OpCase> cases = {
      {"list_issues",
       [](GitHubClient& c) {
         // The expected query shows the client appending per_page=100&page=1 after the caller's
         // own pairs; the listing comes newest first, so "Second" is at index 0.
         auto r = c.list_issues("acme", "hub", {{"state", "all"}});
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_EQ(r->size(), 2u);
         EXPECT_EQ((*r)[0].title, "Second");
       },
       "GET", "/repos/acme/hub/issues", "state=all&per_page=100&page=1", ""},
      {"get_issue",
       [&](GitHubClient& c) {
         auto r = c.get_issue("acme", "hub", 1);
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_EQ(r->id, first["id"].get<std::uint64_t>());
         ASSERT_EQ(r->labels.size(), 1u);
         EXPECT_EQ(r->labels[0].name, "state: EVAL");
       },
       "GET", "/repos/acme/hub/issues/1", "", ""},
      {"create_issue",
       [](GitHubClient& c) {
         // Labels keep the order given, so "state: BACKLOG" stays second.
         auto r = c.create_issue("acme", "hub", "New", "Body text", {"type: IDEA", "state: BACKLOG"});
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_EQ(r->number, 3u);
         ASSERT_EQ(r->labels.size(), 2u);
         EXPECT_EQ(r->labels[1].name, "state: BACKLOG");
       },
       "POST", "/repos/acme/hub/issues", "",
       R"({"body":"Body text","labels":["type: IDEA","state: BACKLOG"],"title":"New"})"},
      {"update_issue",
       [](GitHubClient& c) {
         // The expected body is compared with sorted keys, so "body" precedes "title" whatever
         // order the Json was built in.
         auto r = c.update_issue("acme", "hub", 3, Json{{"title", "Renamed"}, {"body", "B2"}});
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_EQ(r->title, "Renamed");
       },
       "PATCH", "/repos/acme/hub/issues/3", "", R"({"body":"B2","title":"Renamed"})"},
      {"list_comments",
       [](GitHubClient& c) {
         auto r = c.list_comments("acme", "hub", 1);
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_EQ(r->size(), 1u);
         EXPECT_EQ((*r)[0].user.login, "mona");
       },
       "GET", "/repos/acme/hub/issues/1/comments", "per_page=100&page=1", ""},
      {"create_comment",
       [](GitHubClient& c) {
         // The quotes must arrive escaped in the JSON body and come back unchanged in the answer.
         auto r = c.create_comment("acme", "hub", 1, "a \"quoted\" reply");
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_EQ(r->body, "a \"quoted\" reply");
       },
       "POST", "/repos/acme/hub/issues/1/comments", "", R"({"body":"a \"quoted\" reply"})"},
      {"update_comment", [&](GitHubClient& c) { ASSERT_TRUE(c.update_comment("acme", "hub", comment_id, "edited")); },
       "PATCH", "/repos/acme/hub/issues/comments/" + std::to_string(comment_id), "", R"({"body":"edited"})"},
      {"delete_comment", [&](GitHubClient& c) { ASSERT_TRUE(c.delete_comment("acme", "hub", comment_id)); }, "DELETE",
       "/repos/acme/hub/issues/comments/" + std::to_string(comment_id), "", ""},
      {"list_labels",
       [](GitHubClient& c) {
         auto r = c.list_labels("acme", "hub");
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_FALSE(r->empty());
         EXPECT_EQ((*r)[0].name, "state: EVAL");
       },
       "GET", "/repos/acme/hub/labels", "per_page=100&page=1", ""},
      {"create_label",
       [](GitHubClient& c) { ASSERT_TRUE(c.create_label("acme", "hub", "flag: NEW", "##a2eeef", "Fresh")); }, "POST",
       "/repos/acme/hub/labels", "", R"({"color":"a2eeef","description":"Fresh","name":"flag: NEW"})"},
      {"update_label",
       [](GitHubClient& c) {
         // The old name goes into the path percent-encoded (flag%3A%20NEW) and the new one into
         // new_name; a leading '#' is stripped from the colour, as with "##a2eeef" becoming a2eeef
         // in create_label above.
         ASSERT_TRUE(c.update_label("acme", "hub", "flag: NEW", "flag: NEEDS-OPERATOR", "#fbca04", "Blocked"));
       },
       "PATCH", "/repos/acme/hub/labels/flag%3A%20NEW", "",
       R"({"color":"fbca04","description":"Blocked","new_name":"flag: NEEDS-OPERATOR"})"},
      {"add_sub_issue", [&](GitHubClient& c) { ASSERT_TRUE(c.add_sub_issue("acme", "hub", 1, child_id)); }, "POST",
       "/repos/acme/hub/issues/1/sub_issues", "", R"({"sub_issue_id":)" + id_text + "}"},
      {"list_sub_issues",
       [](GitHubClient& c) {
         // After add_sub_issue, issue 1 lists the second issue, number 2.
         auto r = c.list_sub_issues("acme", "hub", 1);
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_EQ(r->size(), 1u);
         EXPECT_EQ((*r)[0].number, 2u);
       },
       "GET", "/repos/acme/hub/issues/1/sub_issues", "per_page=100&page=1", ""},
      {"get_parent_issue",
       [](GitHubClient& c) {
         // The result is a Result holding an optional: the outer check is the request, the inner
         // one whether a parent exists.
         auto r = c.get_parent_issue("acme", "hub", 2);
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_TRUE(*r);
         EXPECT_EQ((*r)->number, 1u);
       },
       "GET", "/repos/acme/hub/issues/2/parent", "", ""},
      {"remove_sub_issue", [&](GitHubClient& c) { ASSERT_TRUE(c.remove_sub_issue("acme", "hub", 1, child_id)); },
       "DELETE", "/repos/acme/hub/issues/1/sub_issue", "", R"({"sub_issue_id":)" + id_text + "}"},
      {"get_parent_issue (none: GitHub answers 404)",
       [](GitHubClient& c) {
         // After remove_sub_issue the fake answers 404, which the client turns into an empty
         // optional rather than an error.
         auto r = c.get_parent_issue("acme", "hub", 2);
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_FALSE(*r);
       },
       "GET", "/repos/acme/hub/issues/2/parent", "", ""},
      {"add_blocked_by", [&](GitHubClient& c) { ASSERT_TRUE(c.add_blocked_by("acme", "hub", 1, child_id)); }, "POST",
       "/repos/acme/hub/issues/1/dependencies/blocked_by", "", R"({"issue_id":)" + id_text + "}"},
      {"get_repo",
       [](GitHubClient& c) {
         auto r = c.get_repo("acme", "hub");
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_EQ(r->full_name, "acme/hub");
         EXPECT_TRUE(r->has_issues);
       },
       "GET", "/repos/acme/hub", "", ""},
  };

  // Each case must send exactly one request; a body means a content-type of application/json, and
  // no body means no content-type header at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_log();
    c.run(*client);
    const auto requests = log();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].query, c.query);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("content-type").value_or(""), c.body.empty() ? "" : "application/json");
  }

  // The writes reached GitHub's state.
  EXPECT_TRUE(fake.comments("acme", "hub", 1).size() == 1);
  // Empty because remove_sub_issue ran after add_sub_issue.
  EXPECT_TRUE(fake.sub_issue_ids("acme", "hub", 1).empty());
  EXPECT_EQ(fake.blocked_by_ids("acme", "hub", 1), std::vector<std::uint64_t>{child_id});
  // update_label both renamed "flag: NEW" and recoloured it, with the '#' dropped.
  const auto labels = fake.labels("acme", "hub");
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const Json& l) { return l["name"] == "flag: NEEDS-OPERATOR" && l["color"] == "fbca04"; }));
}

// 102 entries in all: the first page of 100, newest first, holds only pull requests, so paging
// must follow the raw count of entries and not the count kept after filtering.
TEST_F(IssueOps, ListingDropsPullRequestsButPagesOnTheRawPageSize) {
  // Oldest first: one issue, one pull request whose marker is null, then 100
  // pull requests, so the newest-first first page holds no issue at all.
  fake.add_issue("acme", "hub", {{"title", "the issue"}});
  // Only "the issue" is expected to survive, so this entry with a null pull_request marker is
  // dropped along with the marked ones.
  fake.add_issue("acme", "hub", {{"title", "null marker"}, {"pull_request", nullptr}});
  for (int i = 0; i < 100; ++i) fake.add_issue("acme", "hub", {{"title", "pr"}}, /*pull_request=*/true);

  auto issues = client->list_issues("acme", "hub", {});
  ASSERT_TRUE(issues) << issues.error().full();
  ASSERT_EQ(issues->size(), 1u);
  EXPECT_EQ((*issues)[0].title, "the issue");
  // Page 1 came back full (100 raw entries), so the client asked for page 2 even though it kept
  // nothing from page 1; page 2 held 2 entries, fewer than 100, so paging stopped there.
  ASSERT_EQ(log().size(), 2u);
  EXPECT_EQ(log()[1].query, "per_page=100&page=2");

  // A single read and the sub-issue listing keep whatever GitHub sends.
  auto pr = client->get_issue("acme", "hub", 50);
  ASSERT_TRUE(pr) << pr.error().full();
  EXPECT_EQ(pr->title, "pr");
}

TEST_F(IssueOps, AFailingElementFailsTheWholeList) {
  // The scripted answer replaces the stored labels; its second element has no name.
  fake.script({.method = "GET", .path = "/repos/acme/hub/labels", .body = R"([{"name":"ok"},{"color":"ededed"}])"});
  auto labels = client->list_labels("acme", "hub");
  ASSERT_FALSE(labels);
  // One bad element fails the whole listing with an error naming the field; no partial list is
  // returned.
  EXPECT_EQ(labels.error().full(), "missing field `name`");
}

struct LabelScanCase {
  const char* name;
  std::vector<std::string> issue_labels;  // one issue per entry, carrying that label
  std::string wanted;
  std::vector<std::string> found;  // titles (= the label) of the issues kept, newest first
};

// When the filtered listing is empty, the client lists again without the labels filter and matches
// the wanted label itself. Only ASCII letters are folded: "Kind: Milestone" and "kind: milestone"
// match, "kind:MILESTONE" (no space) and "kind: MILESTONES" do not, while É and é stay different,
// so "état: wip" matches only "état: WIP".
TEST_F(IssueOps, AnEmptyFilteredListingFallsBackToACaseInsensitiveScan) {
  const std::vector<LabelScanCase> cases = {
      {"ASCII case ignored",
       {"Kind: Milestone", "kind: milestone", "kind:MILESTONE", "kind: MILESTONES"},
       "kind: MILESTONE",
       {"kind: milestone", "Kind: Milestone"}},
      {"other bytes compared exactly", {"état: WIP", "ÉTAT: WIP"}, "état: wip", {"état: WIP"}},
      {"nothing matches", {"type: IDEA"}, "kind: MILESTONE", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case keeps one case's issues out of the next.
    fakes::FakeGitHub server;
    server.add_repo("acme", "hub");
    for (const auto& label : c.issue_labels) server.add_issue("acme", "hub", {{"title", label}, {"labels", {label}}});
    // GitHub answers the filtered listing with nothing.
    server.script({.method = "GET", .path = "/repos/acme/hub/issues", .body = "[]"});
    auto cl = test::connect(server, test::TokenSequence({"t"}).resolver());

    auto issues = cl.list_issues_with_label("acme", "hub", {{"state", "all"}, {"labels", c.wanted}}, c.wanted);
    ASSERT_TRUE(issues) << issues.error().full();
    std::vector<std::string> titles;
    for (const auto& issue : *issues) titles.push_back(issue.title);
    EXPECT_EQ(titles, c.found);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].query.find("labels="), std::string::npos);
    // The second request keeps the caller's state=all and drops the labels pair.
    EXPECT_EQ(requests[1].query, "state=all&per_page=100&page=1");
  }
}

// A non-empty filtered listing is returned as is, after one request and no scan.
TEST_F(IssueOps, AFilteredListingWithIssuesIsTheAnswer) {
  fake.add_issue("acme", "hub", {{"title", "a"}, {"labels", {"kind: MILESTONE"}}});
  fake.add_issue("acme", "hub", {{"title", "b"}, {"labels", {"type: IDEA"}}});
  auto issues = client->list_issues_with_label("acme", "hub", {{"labels", "kind: MILESTONE"}}, "kind: MILESTONE");
  ASSERT_TRUE(issues) << issues.error().full();
  ASSERT_EQ(issues->size(), 1u);
  EXPECT_EQ((*issues)[0].title, "a");
  ASSERT_EQ(log().size(), 1u);
  // In the query a space becomes '+' and the colon %3A, unlike paths, where a space is %20.
  EXPECT_EQ(log()[0].query, "labels=kind%3A+MILESTONE&per_page=100&page=1");
}

// Every labels pair is removed, even pairs with different values, and the remaining pairs keep
// their order.
TEST_F(IssueOps, ScanningDropsEveryLabelsPairAndKeepsTheOthersInOrder) {
  auto issues =
      client->scan_issues_for_label("acme", "hub", {{"labels", "x"}, {"state", "open"}, {"labels", "y"}}, "x");
  ASSERT_TRUE(issues) << issues.error().full();
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].query, "state=open&per_page=100&page=1");
}

TEST_F(IssueOps, PathTextsAreEncodedAndUnsafeSegmentsRefusedBeforeAnyRequest) {
  // Each call is mapped to a Status by discarding its value, so operations with different result
  // types fit in one list.
  const std::vector<std::pair<const char*, std::function<Status(GitHubClient&)>>> refused = {
      {"empty owner", [](GitHubClient& c) { return c.get_repo("", "hub").map([](auto&&) {}); }},
      {"dot-dot repo", [](GitHubClient& c) { return c.get_issue("acme", "..", 1).map([](auto&&) {}); }},
      {"dot label", [](GitHubClient& c) { return c.update_label("acme", "hub", ".", "x", "ededed", ""); }},
      {"dot-dot tag", [](GitHubClient& c) { return c.get_release_by_tag("acme", "hub", "..").map([](auto&&) {}); }},
      {"empty base",
       [](GitHubClient& c) { return c.list_commit_messages("acme", "hub", std::string(), "main").map([](auto&&) {}); }},
  };
  // An empty text, "." or ".." is refused with a "URL path segment" error before anything is sent,
  // so the log must stay empty. An empty base string is refused, whereas std::nullopt selects the
  // history listing.
  for (const auto& [name, run] : refused) {
    SCOPED_TRACE(name);
    fake.clear_log();
    auto r = run(*client);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().full().find("URL path segment"), std::string::npos) << r.error().full();
    EXPECT_TRUE(log().empty());
  }

  // A space or slash is encoded rather than refused: the request is sent (and fails on the fake),
  // with the path carrying %20 and %2F.
  fake.clear_log();
  EXPECT_FALSE(client->get_issue("some one", "a/b", 7));
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].path, "/repos/some%20one/a%2Fb/issues/7");
}

class RepoAccess : public FakeRepoTest {};

// verify_repo_access reads /user and then the repository, and its error names the step that
// failed.
TEST_F(RepoAccess, NamesTheFailingStepInItsChain) {
  // A second repository with Issues switched off; the failure message below spells it Acme/Quiet
  // although the caller asked for acme/quiet.
  fake.add_repo("Acme", "Quiet", /*has_issues=*/false);
  // On success the result pairs the account (login octocat) with the repository.
  auto ok = client->verify_repo_access("acme", "hub");
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ(ok->first.login, "octocat");
  EXPECT_EQ(ok->second.full_name, "acme/hub");

  struct Case {
    const char* name;
    std::string owner, repo;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"token refused", "acme", "hub", [&] { fake.accept_tokens({"only-this"}); },
       "token was refused by GitHub while resolving /user identity: GitHub API error 401: Bad credentials"},
      {"account unreadable", "acme", "hub",
       [&] { fake.script({.method = "GET", .path = "/user", .body = R"({"id":1})"}); },
       "token was refused by GitHub while resolving /user identity: missing field `login`"},
      {"repository unreachable", "acme", "gone", [] {},
       "repo acme/gone is unreachable with the resolved token: GitHub API error 404: Not Found"},
      {"issues switched off", "acme", "quiet", [] {},
       "repo Acme/Quiet has Issues disabled — tessary needs Issues as its system of record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty accepted-token list, so the first case's single accepted
    // token does not carry into later cases.
    fake.accept_tokens({});
    c.arrange();
    auto r = client->verify_repo_access(c.owner, c.repo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), c.error);
  }
}

}  // namespace
}  // namespace tess::github
