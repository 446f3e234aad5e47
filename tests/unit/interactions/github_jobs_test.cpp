/*
 * Tests the GitHub jobs that the interactions run: moving an issue's State, editing issues and
 * replies, toggling the needs-operator flag, linking sub-issues, listing Milestones, and creating
 * issues and Milestones. Each job takes hub_.github, the fixture's client factory, and returns a
 * Result holding the text shown to the person, or the refusal or error as its error. The checks
 * read the requests the fake GitHub recorded, chiefly the JSON bodies of PATCH and POST calls, and
 * a refusal must leave no write behind.
 */
#include "interactions/github_jobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/interactions/interactions_fixture.hpp"

namespace tess::interactions::test {
namespace {

using fakes::Json;

// Helpers over the fake GitHub's acme/widgets repository, which the fixture adds.
class GithubJobsTest : public InteractionsTest {
 protected:
  // Adds an issue with these label names; its number.
  std::uint64_t issue_with(std::vector<std::string> labels, const std::string& title = "A request") {
    return github_.add_issue("acme", "widgets", {{"title", title}, {"labels", labels}})["number"].get<std::uint64_t>();
  }
  std::string issue_path(std::uint64_t number) const { return "/repos/acme/widgets/issues/" + std::to_string(number); }
  // Only PATCH bodies sent to this one issue's path are returned, so writes to other issues do not
  // show.
  std::vector<Json> patches(std::uint64_t number) const { return github_bodies("PATCH", issue_path(number)); }
  std::vector<std::string> label_names_of(std::uint64_t number) const {
    std::vector<std::string> names;
    const Json issue = *github_.issue("acme", "widgets", number);
    // Label names are returned in the order the fake holds them after any writes.
    for (const auto& label : issue["labels"]) names.push_back(label["name"].get<std::string>());
    return names;
  }
};

// Only the "state: " label is replaced; the others keep their order and the new State is appended
// in capitals, so BACKLOG → cut gives [type, flag, "state: CUT"] and closes as not_planned, all in
// one PATCH.
TEST_F(GithubJobsTest, SetStateMovesTheIssueInOnePatch) {
  const std::uint64_t n = issue_with({"type: BUGFIX", "state: BACKLOG", "flag: NEEDS-OPERATOR"});
  EXPECT_EQ(set_state_job(hub_.github, {"acme", "widgets", "cut", n}), "#1 → cut (refreshing)");
  const std::vector<Json> expected{{{"labels", {"type: BUGFIX", "flag: NEEDS-OPERATOR", "state: CUT"}},
                                    {"state", "closed"},
                                    {"state_reason", "not_planned"}}};
  EXPECT_EQ(patches(n), expected);

  const std::uint64_t open = issue_with({"state: DONE"});
  // Moving to wip reopens the issue and sends state_reason as JSON null.
  EXPECT_EQ(set_state_job(hub_.github, {"acme", "widgets", "wip", open}), "#2 → wip (refreshing)");
  EXPECT_EQ(patches(open),
            (std::vector<Json>{{{"labels", {"state: WIP"}}, {"state", "open"}, {"state_reason", nullptr}}}));
}

// The refusals: the label "state: wip" is already taken as State wip, and a "kind: MILESTONE"
// issue is sent to the state command instead.
TEST_F(GithubJobsTest, SetStateRefusalsWriteNothing) {
  const std::uint64_t wip = issue_with({"state: wip"});
  const std::uint64_t milestone = issue_with({"kind: MILESTONE", "state: WIP"});
  struct Case {
    SetStateJob job;
    std::string refusal;
  };
  const Case cases[] = {
      {{"acme", "widgets", "wip", wip}, "#1 is already wip — nothing to change"},
      {{"acme", "widgets", "done", milestone},
       "#2 is a Milestone — its State cascades to its sub-issues; use `state #2 done`"},
  };
  for (const auto& c : cases) {
    const Result<std::string> answer = set_state_job(hub_.github, c.job);
    // A refusal comes back as an error whose full text is the message meant for the person.
    ASSERT_FALSE(answer) << c.refusal;
    EXPECT_EQ(answer.error().full(), c.refusal);
    EXPECT_TRUE(patches(c.job.number).empty()) << c.refusal;
  }
  // Only the exact kind label marks a Milestone here. (GitHub names labels
  // without regard to case, so this one lives in a repository of its own.)
  github_.add_repo("acme", "gizmos");
  // The label "kind: milestone" in lower case is no Milestone, so this issue moves to done like
  // any other.
  github_.add_issue("acme", "gizmos", {{"title", "x"}, {"labels", {"kind: milestone", "state: WIP"}}});
  EXPECT_EQ(set_state_job(hub_.github, {"acme", "gizmos", "done", 1}), "#1 → done (refreshing)");
}

// Only the given fields are sent, and a title made only of whitespace, including U+3000, is
// dropped; a given body is sent even when empty, and a title that is sent keeps its spaces, as "
// New " shows.
TEST_F(GithubJobsTest, EditIssueSendsWhatWasGiven) {
  const std::uint64_t n = issue_with({});
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::string answer;
    std::optional<Json> patch;
  };
  const Case cases[] = {
      {"   ", std::nullopt, "#1: nothing to change", std::nullopt},
      {std::nullopt, std::nullopt, "#1: nothing to change", std::nullopt},
      {" New ", std::nullopt, "#1 updated (refreshing)", Json{{"title", " New "}}},
      {"\u3000", "", "#1 updated (refreshing)", Json{{"body", ""}}},
      {"T", "b\n", "#1 updated (refreshing)", Json{{"title", "T"}, {"body", "b\n"}}},
  };
  for (const auto& c : cases) {
    // The log is cleared each round, so patches shows only the request made by this edit.
    github_.clear_log();
    EXPECT_EQ(edit_issue_job(hub_.github, {"acme", "widgets", c.title, c.body, n}), c.answer);
    EXPECT_EQ(patches(n), c.patch ? std::vector<Json>{*c.patch} : std::vector<Json>{}) << c.answer;
  }
}

// Empty strings are left out, but a PATCH always goes, and with both fields empty it is an empty
// JSON object.
TEST_F(GithubJobsTest, EditReplyAlwaysPatches) {
  const std::uint64_t n = issue_with({});
  struct Case {
    std::string title;
    std::string body;
    Json patch;
  };
  const Case cases[] = {
      {"", "new body", {{"body", "new body"}}},
      {"New title", "", {{"title", "New title"}}},
      {"", "", Json::object()},
  };
  for (const auto& c : cases) {
    github_.clear_log();
    EXPECT_TRUE(edit_reply_job(hub_.github, {"acme", "widgets", c.title, c.body, n}));
    EXPECT_EQ(patches(n), std::vector<Json>{c.patch});
  }
}

// Clearing works in any State and removes every copy of the flag: two copies on a WIP issue leave
// only "state: WIP"; setting the flag is refused outside Backlog and Eval and otherwise appends it
// last.
TEST_F(GithubJobsTest, NeedsOperatorToggle) {
  const std::uint64_t wip_flagged = issue_with({"flag: NEEDS-OPERATOR", "state: WIP", "flag: NEEDS-OPERATOR"});
  const std::uint64_t wip = issue_with({"state: WIP"});
  const std::uint64_t stateless = issue_with({"type: IDEA"});
  const std::uint64_t eval = issue_with({"state: EVAL", "type: IDEA"});

  EXPECT_EQ(needs_operator_job(hub_.github, {"acme", "widgets", wip_flagged}),
            "#1: flag: NEEDS-OPERATOR cleared (refreshing)");
  EXPECT_EQ(patches(wip_flagged), (std::vector<Json>{{{"labels", {"state: WIP"}}}}));

  for (const auto& [number, refusal] :
       {std::pair{wip, "flag: NEEDS-OPERATOR exists only in Backlog/Eval — #2 is state: WIP"},
        std::pair{stateless, "flag: NEEDS-OPERATOR exists only in Backlog/Eval — #3 is "}}) {
    const Result<std::string> answer = needs_operator_job(hub_.github, {"acme", "widgets", number});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().full(), refusal);
    EXPECT_TRUE(patches(number).empty());
  }

  EXPECT_EQ(needs_operator_job(hub_.github, {"acme", "widgets", eval}), "#4: flag: NEEDS-OPERATOR set (refreshing)");
  EXPECT_EQ(patches(eval), (std::vector<Json>{{{"labels", {"state: EVAL", "type: IDEA", "flag: NEEDS-OPERATOR"}}}}));
}

// Backlog or Eval is read from the State label byte for byte, as the shell's
// flag verb reads it: a label in other letters is no State the flag may be set in.
TEST_F(GithubJobsTest, NeedsOperatorReadsTheStateLabelExactly) {
  const std::uint64_t lower = issue_with({"state: backlog"});
  const Result<std::string> answer = needs_operator_job(hub_.github, {"acme", "widgets", lower});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().full(), "flag: NEEDS-OPERATOR exists only in Backlog/Eval — #1 is state: backlog");
  EXPECT_TRUE(patches(lower).empty());
}

// Sub-issues are linked in the given order, each first fetched and then posted; #40 does not
// exist, so the job stops there with NotFound, #2 is never reached, and #3 stays linked.
TEST_F(GithubJobsTest, SubIssuesLinkedInOrderUntilTheFirstFailure) {
  const std::uint64_t milestone = issue_with({"kind: MILESTONE"});
  issue_with({});  // #2
  const std::uint64_t three = issue_with({});
  const Status linked = add_sub_issue_job(hub_.github, {"acme", "widgets", milestone, {three, 40, 2}});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind(), Error::Kind::NotFound);
  EXPECT_EQ(github_calls(), (std::vector<std::string>{"GET /repos/acme/widgets/issues/3",
                                                      "POST /repos/acme/widgets/issues/1/sub_issues",
                                                      "GET /repos/acme/widgets/issues/40"}));
  const auto three_id = (*github_.issue("acme", "widgets", three))["id"].get<std::uint64_t>();
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", milestone), std::vector<std::uint64_t>{three_id});

  github_.clear_log();
  // An empty list succeeds without sending any request.
  EXPECT_TRUE(add_sub_issue_job(hub_.github, {"acme", "widgets", milestone, {}}));
  EXPECT_TRUE(github_calls().empty());
}

// Only open issues labelled "kind: MILESTONE" are listed, so the WIP issue "R" is left out.
TEST_F(GithubJobsTest, MilestonesAreTheOpenKindMilestoneIssues) {
  issue_with({"kind: MILESTONE"}, "M1");
  issue_with({"state: WIP"}, "R");
  const auto listed = list_milestones_job(hub_.github, {"acme", "widgets"});
  ASSERT_TRUE(listed) << listed.error().full();
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().title, "M1");
  const auto requests = github_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.front().query.starts_with("state=open&labels=kind%3A+MILESTONE&per_page=100"))
      << requests.front().query;
  // The page size goes once, as the listing adds it.
  EXPECT_EQ(requests.front().query, "state=open&labels=kind%3A+MILESTONE&per_page=100&page=1");
}

// create_issue sends the title, body and labels as given, and the issue can then be read back by
// its number.
TEST_F(GithubJobsTest, CreateIssueAndMilestoneBodies) {
  const auto issue = create_issue_job(hub_.github, {"acme", "widgets", "T", "B", {"type: IDEA", "state: BACKLOG"}});
  ASSERT_TRUE(issue) << issue.error().full();
  EXPECT_EQ(read_issue_job(hub_.github, {"acme", "widgets", issue->number})->title, "T");

  struct Case {
    std::string body;
    std::string sent;
  };
  // The Milestone body is trimmed and followed by a blank line and "---\nRequester: " plus the
  // requester; a blank body leaves only the requester block, while the title " M " is sent
  // untrimmed.
  const Case cases[] = {
      {"  \n \n", "---\nRequester: discord:123"},
      {"  Goals \n", "Goals\n\n---\nRequester: discord:123"},
  };
  for (const auto& c : cases) {
    github_.clear_log();
    ASSERT_TRUE(create_milestone_job(hub_.github, {"acme", "widgets", " M ", c.body, "discord:123"}));
    const Json expected{{"title", " M "}, {"body", c.sent}, {"labels", {"kind: MILESTONE", "state: BACKLOG"}}};
    EXPECT_EQ(github_bodies("POST", "/repos/acme/widgets/issues"), std::vector<Json>{expected});
  }
  github_.clear_log();
  ASSERT_TRUE(create_issue_job(hub_.github, {"acme", "widgets", "T", "B", {"type: IDEA", "state: BACKLOG"}}));
  EXPECT_EQ(github_bodies("POST", "/repos/acme/widgets/issues"),
            (std::vector<Json>{{{"title", "T"}, {"body", "B"}, {"labels", {"type: IDEA", "state: BACKLOG"}}}}));
}

// With the token flag off, the factory fails, and every job returns that error before any request
// goes out, including jobs that would have changed nothing.
TEST_F(GithubJobsTest, WithoutATokenNoJobReachesGithub) {
  github_token_ = false;
  const auto token_error = [](const auto& outcome) {
    return !outcome && outcome.error().full() == "no GitHub token found";
  };
  EXPECT_TRUE(token_error(set_state_job(hub_.github, {"acme", "widgets", "wip", 1})));
  EXPECT_TRUE(token_error(edit_issue_job(hub_.github, {"acme", "widgets", "T", std::nullopt, 1})));
  EXPECT_TRUE(token_error(edit_issue_job(hub_.github, {"acme", "widgets", std::nullopt, std::nullopt, 1})));
  EXPECT_TRUE(token_error(edit_reply_job(hub_.github, {"acme", "widgets", "T", "", 1})));
  EXPECT_TRUE(token_error(create_issue_job(hub_.github, {"acme", "widgets", "T", "B", {}})));
  EXPECT_TRUE(token_error(read_issue_job(hub_.github, {"acme", "widgets", 1})));
  EXPECT_TRUE(token_error(needs_operator_job(hub_.github, {"acme", "widgets", 1})));
  EXPECT_TRUE(token_error(add_sub_issue_job(hub_.github, {"acme", "widgets", 1, {}})));
  EXPECT_TRUE(token_error(list_milestones_job(hub_.github, {"acme", "widgets"})));
  EXPECT_TRUE(token_error(create_milestone_job(hub_.github, {"acme", "widgets", "M", "", "discord:1"})));
  EXPECT_TRUE(github_.requests().empty());
}

}  // namespace
}  // namespace tess::interactions::test
