// The sweep and release verbs, driven through the runtime against the fake GitHub.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unit/shell/request_log.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Json;
using fakes::Scripted;
using test::Sent;
using test::sent_requests;
using Names = std::vector<std::string>;

// Default publish time for releases made by `release`; the release tests measure every close time
// against it, and the no-promotion answers print it as the cutoff.
constexpr const char* kPublished = "2026-03-01T12:00:00Z";

// Path of one acme/hub issue; both sweep and release move an issue with a PATCH to this path.
std::string sweep_issue_path(std::uint64_t n) { return fmt::format("/repos/acme/hub/issues/{}", n); }

// The PATCH body of a move to a closing State.
std::string closing_patch(const Names& labels) {
  // The move keeps the issue closed as completed and carries the whole label list, so callers pass
  // every label the issue should end with, not only the new State.
  return Json{{"labels", labels}, {"state", "closed"}, {"state_reason", "completed"}}.dump();
}

// Fixture helpers that seed the fake acme/hub repository with closed issues and published releases
// whose times are set directly, plus a count of issue listings.
class ShellSweepRelease : public test::ShellFixture {
 protected:
  // A closed issue with the given close reason and, when given, close time.
  std::uint64_t closed(const std::string& title, Names labels, Json reason = "completed",
                       std::optional<std::string> closed_at = "2026-02-01T00:00:00Z") {
    // Reads the number of the issue the fake created; below it indexes repo.issues at n - 1, which
    // assumes the fake numbers issues from 1 in storage order.
    const std::uint64_t n =
        add_issue(title, std::move(labels), {{"state", "closed"}, {"state_reason", reason}})["number"];
    // closed_at is written after creation; std::nullopt stores JSON null, which gives the release
    // test an issue with no close time.
    fake.with_repo("acme", "hub",
                   [&](auto& repo) { repo.issues[n - 1]["closed_at"] = closed_at ? Json(*closed_at) : Json(nullptr); });
    return n;
  }

  // A published release whose publish time and page link are as given.
  void release(const std::string& tag, std::optional<std::string> name, std::optional<std::string> html_url,
               const std::string& published_at = kPublished) {
    // Only the tag and, when given, the name go to add_release; the publish time and link are
    // patched into the stored release afterwards.
    Json fields = {{"tag_name", tag}};
    if (name) fields["name"] = *name;
    const std::uint64_t id = fake.add_release("acme", "hub", fields)["id"];
    fake.with_repo("acme", "hub", [&](auto& repo) {
      // Finds the new release by the id the fake returned; a missing html_url is stored as null,
      // and the release answer then ends without a link line.
      for (auto& r : repo.releases) {
        if (r["id"] != id) continue;
        r["published_at"] = published_at;
        r["html_url"] = html_url ? Json(*html_url) : Json(nullptr);
      }
    });
  }

  // Counts only GETs of the issue collection, so a refusal test can show that no listing was made;
  // each match adds the bool as 0 or 1.
  std::size_t issue_listings() const {
    std::size_t count = 0;
    for (const auto& r : fake.requests()) count += r.method == "GET" && r.path == "/repos/acme/hub/issues";
    return count;
  }
};

// Of the eleven seeded issues only four qualify: closed as completed and carrying an exact
// open-loop source label (wip, eval, greenlit or backlog). Not-planned closes, issues already in
// acceptance, done or cut, the open one, "state:WIP" without a blank and a null close reason are
// all passed over.
TEST_F(ShellSweepRelease, SweepMovesMergeClosedOpenLoopRequestsToAcceptance) {
  const auto wip = closed("Fix login", {"type: BUGFIX", "state: WIP"});
  closed("Dropped", {"state: WIP"}, "not_planned");
  closed("Shipped", {"state: ACCEPTANCE"});
  closed("Done", {"state: DONE"});
  closed("Cut", {"state: CUT"});
  const auto both = closed("Both", {"perf", "state: EVAL", "state: DONE"});  // the source label alone decides
  add_issue("Still open", {"state: WIP"});
  closed("No blank", {"state:WIP"});
  const auto backlog = closed("Backlog", {"state: BACKLOG", "flag: NEEDS-OPERATOR"});
  // A null state_reason does not count as completed, so this greenlit issue stays where it is.
  closed("No reason", {"state: GREENLIT"}, nullptr);
  const auto greenlit = closed("Greenlit", {"state: GREENLIT"});
  // Drops the seeding requests from the log so the expected list below holds only what the sweep
  // sent.
  fake.clear_log();

  // Lines follow GitHub's order of the listing, newest first.
  EXPECT_EQ(run("sweep"), fmt::format("sweep acme/hub: 4 reconciled\n#{} Greenlit (greenlit → acceptance)\n#{} "
                                      "Backlog (backlog → acceptance)\n#{} Both (eval → acceptance)\n#{} Fix login "
                                      "(wip → acceptance)",
                                      greenlit, backlog, both, wip));
  // Every state: label is dropped and state: ACCEPTANCE appended after the remaining labels, so
  // the backlog issue's flag now comes first and the Both issue loses its DONE label as well.
  const std::vector<Sent> expected = {
      {"GET", "/repos/acme/hub/issues", ""},
      {"PATCH", sweep_issue_path(greenlit), closing_patch({"state: ACCEPTANCE"})},
      {"PATCH", sweep_issue_path(backlog), closing_patch({"flag: NEEDS-OPERATOR", "state: ACCEPTANCE"})},
      {"PATCH", sweep_issue_path(both), closing_patch({"perf", "state: ACCEPTANCE"})},
      {"PATCH", sweep_issue_path(wip), closing_patch({"type: BUGFIX", "state: ACCEPTANCE"})},
  };
  EXPECT_EQ(sent_requests(fake), expected);
  // The listing asks for closed issues only, 100 per page, starting at page 1.
  EXPECT_EQ(fake.requests().at(0).query, "state=closed&per_page=100&page=1");

  // Moved issues carry no source label any more: a second sweep finds nothing.
  EXPECT_EQ(run("sweep --json"),
            "sweep acme/hub: nothing to reconcile — no merge-closed Requests in an open-loop state");
}

TEST_F(ShellSweepRelease, SweepWithNothingToReconcile) {
  const std::string nothing = "sweep acme/hub: nothing to reconcile — no merge-closed Requests in an open-loop state";
  EXPECT_EQ(run("sweep"), nothing);  // no closed issue at all
  closed("Dropped", {"state: GREENLIT"}, "not_planned");
  closed("Lower case", {"state: wip"});  // State labels compare byte for byte
  EXPECT_EQ(run("sweep"), nothing);
  // Neither run sent a PATCH: the not-planned close and the lower-case label were both skipped.
  EXPECT_TRUE(requests("PATCH").empty());

  fake.clear_log();
  // An extra positional argument is refused before any GitHub call, as the empty log after it
  // shows.
  EXPECT_EQ(run("sweep now"), "error: sweep takes no arguments (got 'now')");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ShellSweepRelease, SweepStopsAtTheFirstFailedMove) {
  const auto first = closed("One", {"state: WIP"});
  const auto second = closed("Two", {"state: WIP"});
  const auto third = closed("Three", {"state: WIP"});
  // Scripts a 500 answer for the PATCH of the middle issue only.
  fake.script({"PATCH", sweep_issue_path(second), 500, R"({"message":"boom"})"});
  // The listing is newest first, so `third` moves first and `first` is never reached.
  EXPECT_EQ(run("sweep"), "error: GitHub API error 500: boom");
  EXPECT_EQ(label_names(third), Names{"state: ACCEPTANCE"});
  EXPECT_EQ(label_names(second), Names{"state: WIP"});
  EXPECT_EQ(label_names(first), Names{"state: WIP"});
  // Two PATCHes: the one for third succeeded and the one for second failed; sweep then stops, so
  // first keeps its wip label.
  EXPECT_EQ(requests("PATCH").size(), 2u);
}

// A closed acceptance Request is promoted when it closed at or before the publish time, or at most
// 1800 s after it, which is reported as a late close within grace. The +1800 s close ships and the
// +1801 s close does not.
TEST_F(ShellSweepRelease, ReleasePromotesWhatClosedByThePublishTimeOrWithinGrace) {
  release("v1.2", "Spring", "https://github.com/acme/hub/releases/tag/v1.2");
  const Names acceptance = {"state: ACCEPTANCE"};
  const auto on_the_dot = closed("On the dot", acceptance, "completed", kPublished);
  const auto edge = closed("Grace edge", acceptance, "completed", "2026-03-01T12:30:00Z");    // +1800 s
  const auto too_late = closed("Too late", acceptance, "completed", "2026-03-01T12:30:01Z");  // +1801 s
  const auto early = closed("Early", {"perf", "state: ACCEPTANCE"}, "completed", "2026-02-28T09:00:00Z");
  // Closed as not planned, so it is not promoted despite its early close.
  const auto dropped = closed("Dropped", acceptance, "not_planned", "2026-02-28T09:00:00Z");
  // No close time at all: skipped and left in acceptance.
  const auto no_time = closed("No close time", acceptance, "completed", std::nullopt);
  const auto unreadable = closed("Unreadable", acceptance, "completed", "2026-03-01T12:10:00");  // later, no Z
  // Byte order decides first: '+' sorts before '2', so an hour late still counts as on time.
  const auto signed_year = closed("Signed", acceptance, "completed", "+2026-03-01T13:00:00Z");
  // Later in byte order but earlier in time: it ships as a late close.
  const auto short_month = closed("Short month", acceptance, "completed", "2026-3-01T11:00:00Z");
  // Open issues never appear, since the listing asks for closed ones only.
  add_issue("Still open", acceptance);
  // Closed on the dot but in wip: only acceptance Requests are promoted.
  closed("Not in acceptance", {"state: WIP"}, "completed", kPublished);
  const auto fraction = closed("Fraction", acceptance, "completed", "2026-03-01T12:30:00.999Z");  // 1800 s
  fake.clear_log();

  // Six promoted, listed newest first, so in reverse creation order; those closed after the
  // publish time carry the grace note, and the release link ends the answer.
  EXPECT_EQ(run("release v1.2"), fmt::format("release acme/hub Spring (2026-03-01T12:00:00Z) — 6 Request(s) done:\n"
                                             "- #{} Fraction  (late close, within grace)\n"
                                             "- #{} Short month  (late close, within grace)\n"
                                             "- #{} Signed\n"
                                             "- #{} Early\n"
                                             "- #{} Grace edge  (late close, within grace)\n"
                                             "- #{} On the dot\n"
                                             "https://github.com/acme/hub/releases/tag/v1.2",
                                             fraction, short_month, signed_year, early, edge, on_the_dot));

  const Names done = {"state: DONE"};
  // The release is read by tag before the issue listing; each promotion PATCHes the issue to DONE,
  // keeping its other labels.
  const std::vector<Sent> expected = {
      {"GET", "/repos/acme/hub/releases/tags/v1.2", ""},
      {"GET", "/repos/acme/hub/issues", ""},
      {"PATCH", sweep_issue_path(fraction), closing_patch(done)},
      {"PATCH", sweep_issue_path(short_month), closing_patch(done)},
      {"PATCH", sweep_issue_path(signed_year), closing_patch(done)},
      {"PATCH", sweep_issue_path(early), closing_patch({"perf", "state: DONE"})},
      {"PATCH", sweep_issue_path(edge), closing_patch(done)},
      {"PATCH", sweep_issue_path(on_the_dot), closing_patch(done)},
  };
  EXPECT_EQ(sent_requests(fake), expected);
  EXPECT_EQ(fake.requests().at(1).query, "state=closed&per_page=100&page=1");
  // The +1801 s, not-planned, timeless and unreadable closes keep their acceptance label.
  for (const auto n : {too_late, dropped, no_time, unreadable}) EXPECT_EQ(label_names(n), acceptance) << n;
}

// Without a name the tag stands in for it, and without a link no link line is printed; when
// nothing ships, the answer names the cutoff and the 30-minute grace instead.
TEST_F(ShellSweepRelease, ReleaseNameAndLinkFallBack) {
  struct Case {
    const char* tag;
    std::optional<std::string> name;
    std::optional<std::string> html_url;
    bool ships;            // one acceptance Request closed before the publish time
    const char* expected;  // {} is the shipped issue's number
  };
  // The fixture persists across iterations; v4 and v5 find nothing because the issues shipped for
  // v2 and v3 were already moved to done.
  const std::vector<Case> cases = {
      {"v2", std::nullopt, std::nullopt, true,
       "release acme/hub v2 (2026-03-01T12:00:00Z) — 1 Request(s) done:\n- #{} Shipped\n"},
      {"v3", "Summer", "https://example.test/r/v3", true,
       "release acme/hub Summer (2026-03-01T12:00:00Z) — 1 Request(s) done:\n- #{} Shipped\nhttps://example.test/r/v3"},
      {"v4", std::nullopt, "https://example.test/r/v4", false,
       "release acme/hub v4: nothing to promote — no acceptance Requests closed before 2026-03-01T12:00:00Z (+30m "
       "grace)"},
      {"v5", "Autumn", std::nullopt, false,
       "release acme/hub Autumn: nothing to promote — no acceptance Requests closed before 2026-03-01T12:00:00Z "
       "(+30m grace)"},
  };
  for (const auto& c : cases) {
    release(c.tag, c.name, c.html_url);
    std::uint64_t n = 0;
    if (c.ships) n = closed("Shipped", {"state: ACCEPTANCE"}, "completed", "2026-02-01T00:00:00Z");
    // fmt::runtime is needed because the format string is not a compile-time constant; cases
    // without {} ignore n.
    EXPECT_EQ(run(fmt::format("release {}", c.tag)), fmt::format(fmt::runtime(c.expected), n)) << c.tag;
    if (c.ships) {
      EXPECT_EQ(label_names(n), Names{"state: DONE"}) << c.tag;
    }
  }
}

// Every refusal comes before any issue listing, so the acceptance issue seeded here is never
// promoted.
TEST_F(ShellSweepRelease, ReleaseRefusals) {
  closed("Shipped", {"state: ACCEPTANCE"});
  // GitHub does not find drafts by tag; these answers stand in for a release read some other way.
  fake.script({"GET", "/repos/acme/hub/releases/tags/draft-1", 200,
               R"({"id":5,"draft":true,"name":null,"tag_name":"draft-1","published_at":null,"html_url":null})"});
  // Not a draft but with a null published_at, to reach the missing-publish-time refusal.
  fake.script({"GET", "/repos/acme/hub/releases/tags/v0", 200,
               R"({"id":6,"draft":false,"name":"Zero","tag_name":"v0","published_at":null,"html_url":null})"});
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"release", "error: release needs a tag: release <tag>"},
      {"release v1 v2",
       "error: release takes 1 positional arg (got 'v2') — one published tag per sweep: release "
       "<tag>"},
      {"release nope", "error: release 'nope' not found in acme/hub: GitHub API error 404: Not Found"},
      {"release draft-1", "error: release 'draft-1' is a draft — publish it before sweeping"},
      {"release v0", "error: release 'v0' has no publish time"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  // No refusal, the 404 for an unknown tag included, got as far as listing issues.
  EXPECT_EQ(issue_listings(), 0u);
  // Issue 1 is the one seeded at the top of this test; it is still in acceptance.
  EXPECT_EQ(label_names(1), Names{"state: ACCEPTANCE"});
}

// Like sweep, release walks the listing newest first and stops at the first failed PATCH: third
// reaches done, second fails with 502, and first is never tried.
TEST_F(ShellSweepRelease, ReleaseStopsAtTheFirstFailedPromotion) {
  release("v1", "One", std::nullopt);
  const auto first = closed("One", {"state: ACCEPTANCE"});
  const auto second = closed("Two", {"state: ACCEPTANCE"});
  const auto third = closed("Three", {"state: ACCEPTANCE"});
  fake.script({"PATCH", sweep_issue_path(second), 502, R"({"message":"bad gateway"})"});
  EXPECT_EQ(run("release v1"), "error: GitHub API error 502: bad gateway");
  EXPECT_EQ(label_names(third), Names{"state: DONE"});
  EXPECT_EQ(label_names(second), Names{"state: ACCEPTANCE"});
  EXPECT_EQ(label_names(first), Names{"state: ACCEPTANCE"});
}

}  // namespace
}  // namespace tess::shell
