/*
 * Covers Watches stored as seven-line issue comments, from formatting and lenient parsing through
 * the rule deciding when a State change fires. It also covers loading the registry from a
 * repository's lowest-numbered tracking issue and ensure_tracking_issue. Parsing tolerates
 * line-ending, order and blank differences but rejects a missing key, a bad boolean or a malformed
 * target. The registry tests build issues and comments in a FakeGitHub through fixture helpers,
 * then read them back through the test client. That shows which comments count: only those written
 * by trusted associations and aimed at the repository itself.
 */
#include "requests/watch_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_github.hpp"
#include "github/client.hpp"
#include "support/github_clients.hpp"
#include "support/test_support.hpp"

namespace tess::requests {
namespace {

using fakes::Json;
using test_support::error_text;

// In order, the fields are: owner E, target O/R issue 12, states done and cut, not persistent,
// last State wip, registered by E. kExampleText is its formatted form.
const Watch kExample{"E", "O", "R", 12, {"done", "cut"}, false, "wip", "E"};
const std::string kExampleText =
    "TESSARY-WATCH v1\nowner: E\ntarget: O/R#12\nstates: done,cut\npersistent: false\nlast: wip\nregistered-by: E";

// The example comment with one line replaced (by its key) or dropped (empty replacement).
std::string with_line(const std::string& key, const std::string& replacement) {
  // The loop splits on '\n' and keeps going while start <= size, so the final line, which has no
  // newline, is still visited.
  std::string out;
  std::size_t start = 0;
  while (start <= kExampleText.size()) {
    std::size_t end = kExampleText.find('\n', start);
    if (end == std::string::npos) end = kExampleText.size();
    const std::string line = kExampleText.substr(start, end - start);
    // This is a prefix test on "key:". For example, key "owner" matches "owner: E", which is
    // swapped for the replacement.
    const std::string& kept = line.rfind(key + ":", 0) == 0 ? replacement : line;
    // An empty replacement is skipped, which drops the line. The rest are rejoined with single
    // newlines.
    if (!kept.empty()) out += (out.empty() ? "" : "\n") + kept;
    start = end + 1;
  }
  return out;
}

// Copies kExample and applies the change, so each case states only what differs.
Watch example_with(const std::function<void(Watch&)>& change) {
  Watch w = kExample;
  change(w);
  return w;
}

TEST(WatchComment, FormatWritesSevenLines) {
  EXPECT_EQ(format_watch_comment(kExample), kExampleText);
  // An empty states list is written as "*", and persistent as the literal true or false.
  EXPECT_EQ(format_watch_comment(example_with([](Watch& w) {
              w.states.clear();
              w.persistent = true;
            })),
            "TESSARY-WATCH v1\nowner: E\ntarget: O/R#12\nstates: *\npersistent: true\nlast: wip\nregistered-by: E");
}

TEST(WatchComment, ParseRules) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<Watch> expected;
  };
  // substr(16) drops the 16-character magic line and keeps the rest from its newline on.
  const std::vector<Case> cases = {
      {"as written", kExampleText, kExample},
      {"CRLF line ends",
       "TESSARY-WATCH v1\r\nowner: E\r\ntarget: O/R#12\r\nstates: done,cut\r\npersistent: false\r\n"
       "last: wip\r\nregistered-by: E\r\n",
       kExample},
      {"magic with blanks around", "  TESSARY-WATCH v1 \t" + kExampleText.substr(16), kExample},
      {"magic in lower case", "tessary-watch v1" + kExampleText.substr(16), std::nullopt},
      {"empty body", "", std::nullopt},
      {"magic alone", "TESSARY-WATCH v1", std::nullopt},
      {"lines reordered, unknown keys and colon-less lines",
       "TESSARY-WATCH v1\nregistered-by: E\nnote: hello\njust words\nlast: wip\npersistent: false\nstates: "
       "done,cut\ntarget: O/R#12\nowner: E",
       kExample},
      {"no registered-by line", with_line("registered-by", ""), std::nullopt},
      {"blanks around keys and values", with_line("owner", "  owner  :   E  "), kExample},
      {"the last of a repeated key wins", kExampleText + "\nowner: F", example_with([](Watch& w) { w.owner = "F"; })},
      {"states empty", with_line("states", "states:"), example_with([](Watch& w) { w.states.clear(); })},
      {"states *", with_line("states", "states: *"), example_with([](Watch& w) { w.states.clear(); })},
      {"states trimmed, empty pieces dropped, case kept", with_line("states", "states: Done, ,cut ,"),
       example_with([](Watch& w) {
         // Pieces are trimmed and empty ones dropped, but case is kept, so "Done" stays as
         // written.
         w.states = {"Done", "cut"};
       })},
      {"persistent yes", with_line("persistent", "persistent: yes"), std::nullopt},
      {"persistent True", with_line("persistent", "persistent: True"), std::nullopt},
      {"a later persistent line repairs it", with_line("persistent", "persistent: yes") + "\npersistent: true",
       example_with([](Watch& w) { w.persistent = true; })},
      {"empty last", with_line("last", "last:"), example_with([](Watch& w) { w.last.clear(); })},
      {"number with a plus", with_line("target", "target: O/R#+12"), kExample},
      {"number empty", with_line("target", "target: O/R#"), std::nullopt},
      {"number with a letter", with_line("target", "target: O/R#1x"), std::nullopt},
      {"sign alone", with_line("target", "target: O/R#+"), std::nullopt},
      {"number too large", with_line("target", "target: O/R#18446744073709551616"), std::nullopt},
      {"largest number", with_line("target", "target: O/R#18446744073709551615"),
       example_with([](Watch& w) { w.number = 18446744073709551615u; })},
      {"no slash", with_line("target", "target: OR#12"), std::nullopt},
      {"empty owner", with_line("target", "target: /R#12"), std::nullopt},
      {"empty repo", with_line("target", "target: O/#12"), std::nullopt},
      {"the repo part may hold a slash and a hash", with_line("target", "target: O/R/x#y#12"),
       example_with([](Watch& w) { w.target_repo = "R/x#y"; })},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_watch_comment(c.body), c.expected) << c.name;
}

// Includes the all-States list, the empty list, an empty last and the largest number, so each edge
// survives formatting and parsing.
TEST(WatchComment, FormattedWatchesReadBackUnchanged) {
  const Watch watches[] = {
      kExample,
      Watch{"agent-7", "acme", "hub", 1, {}, true, "backlog", "agent-1"},
      Watch{"x",
            "o",
            "r",
            18446744073709551615u,
            {"backlog", "eval", "greenlit", "wip", "acceptance", "done", "cut", "shelved"},
            false,
            "",
            "y"},
  };
  for (const auto& w : watches) EXPECT_EQ(parse_watch_comment(format_watch_comment(w)), w) << format_watch_comment(w);
}

TEST(WatchStates, FiringRule) {
  struct Case {
    std::vector<std::string> states;
    const char* previous;
    const char* current;
    bool fires;
  };
  // Worked cases: watching done, wip→acceptance does not fire, but wip→cut fires because the
  // Request left the path. Watching eval, backlog→greenlit fires because eval was passed over.
  // Moving backwards fires only on an exact match. An empty list fires on any change, even to an
  // unknown word. A non-State previous word fires when moving into a State. A non-State current
  // word fires only for an empty list.
  const Case cases[] = {
      {{"done"}, "wip", "acceptance", false},
      {{"done"}, "acceptance", "done", true},
      {{"done"}, "wip", "done", true},
      {{"done"}, "wip", "cut", true},  // an on-path State is watched and the Request left the path
      {{"done"}, "done", "wip", false},
      {{"eval"}, "backlog", "greenlit", true},  // passed over eval
      {{"cut"}, "wip", "shelved", false},
      {{"cut"}, "wip", "cut", true},
      {{"shelved"}, "cut", "shelved", true},
      {{"wip"}, "done", "wip", true},        // backwards, exact match
      {{"greenlit"}, "done", "wip", false},  // backwards passes nothing
      {{"wip"}, "wip", "wip", false},
      {{}, "wip", "wip", false},
      {{}, "wip", "done", true},
      {{}, "wip", "finished", true},
      {{"done"}, "", "wip", true},           // from a word that is not a State into a State
      {{"done"}, "wip", "finished", false},  // into a word that is not a State
      {{"done"}, "odd", "weird", false},
      {{"finished"}, "backlog", "done", false},  // unknown listed States never match by rank
      {{"Done"}, "wip", "done", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(watch_fires(c.states, c.previous, c.current), c.fires)
        << testing::PrintToString(c.states) << " " << c.previous << " -> " << c.current;
}

class WatchRegistryTest : public github::test::FakeRepoTest {
 protected:
  // A tracking issue of acme/hub (lower numbers first, as created).
  std::uint64_t add_tracking_issue() {
    // Issue numbers rise as issues are added, so later calls return higher numbers.
    return fake.add_issue("acme", "hub", {{"title", "node"}, {"labels", {std::string(kTrackingLabelName)}}})["number"];
  }
  std::uint64_t add_watch_comment(std::uint64_t issue, const Watch& w, const std::string& association = "OWNER") {
    const std::uint64_t id = fake.add_comment("acme", "hub", issue, format_watch_comment(w))["id"];
    // The comment is rewritten after creation to set its author association, or to remove the
    // field when given an empty string.
    fake.with_repo("acme", "hub", [&](fakes::FakeGitHub::Repo& r) {
      for (auto& c : r.comments[issue])
        if (c["id"] == id) {
          if (association.empty())
            c.erase("author_association");
          else
            c["author_association"] = association;
        }
    });
    return id;
  }
};

// A Watch on acme/hub watching done; only the number and owner vary.
Watch on_hub(std::uint64_t number, std::string owner = "agent-1") {
  return Watch{std::move(owner), "acme", "hub", number, {"done"}, false, "wip", "agent-1"};
}

TEST_F(WatchRegistryTest, NoTrackingIssueMeansNoRegistry) {
  // The label differs from kTrackingLabelName, so no tracking issue exists. The load succeeds but
  // holds an empty optional.
  fake.add_issue("acme", "hub", {{"labels", {"kind: ORV-TRACKING (do not delete)"}}});  // not the exact name
  auto registry = load_watch_registry(*client, "acme", "hub");
  ASSERT_TRUE(registry) << error_text(registry);
  EXPECT_FALSE(*registry);
}

// Only the lowest-numbered tracking issue is read. Kept comments are Watches by OWNER, MEMBER or
// COLLABORATOR, whose target matches acme/hub ignoring case. NONE, CONTRIBUTOR, a missing
// association, plain text and another repo are all dropped. Entries keep comment order and pair
// each Watch with its comment id.
TEST_F(WatchRegistryTest, LoadsTrustedWatchesOfThisRepositoryFromTheLowestTrackingIssue) {
  fake.add_issue("acme", "hub", {{"title", "a Request"}});
  const std::uint64_t registry_issue = add_tracking_issue();
  const std::uint64_t later_issue = add_tracking_issue();
  add_watch_comment(later_issue, on_hub(9));  // never read

  const std::uint64_t owner_id = add_watch_comment(registry_issue, on_hub(1));
  fake.add_comment("acme", "hub", registry_issue, "just chatting");
  add_watch_comment(registry_issue, on_hub(2, "intruder"), "NONE");
  add_watch_comment(registry_issue, on_hub(3, "drive-by"), "CONTRIBUTOR");
  const std::uint64_t member_id = add_watch_comment(registry_issue, on_hub(4), "MEMBER");
  const std::uint64_t collaborator_id = add_watch_comment(registry_issue, on_hub(5), "COLLABORATOR");
  add_watch_comment(registry_issue, on_hub(6), "");
  Watch elsewhere = on_hub(7);
  elsewhere.target_repo = "web";
  add_watch_comment(registry_issue, elsewhere);
  Watch other_case = on_hub(8);
  other_case.target_owner = "ACME";
  other_case.target_repo = "Hub";
  const std::uint64_t case_id = add_watch_comment(registry_issue, other_case);

  auto registry = load_watch_registry(*client, "acme", "hub");
  ASSERT_TRUE(registry && *registry) << error_text(registry);
  EXPECT_EQ((*registry)->issue_number, registry_issue);
  const std::vector<WatchEntry> expected = {
      {owner_id, on_hub(1)}, {member_id, on_hub(4)}, {collaborator_id, on_hub(5)}, {case_id, other_case}};
  EXPECT_EQ((*registry)->entries, expected);
}

TEST_F(WatchRegistryTest, ATrackingIssueWithoutCommentsIsAnEmptyRegistry) {
  const std::uint64_t issue = add_tracking_issue();
  auto registry = load_watch_registry(*client, "acme", "hub");
  ASSERT_TRUE(registry && *registry) << error_text(registry);
  EXPECT_EQ((*registry)->issue_number, issue);
  EXPECT_TRUE((*registry)->entries.empty());
}

// Creating the issue also creates the tracking label with its colour and description. The node
// name becomes the title and appears in the body.
TEST_F(WatchRegistryTest, EnsureCreatesLabelAndIssueOnceThenFindsThem) {
  auto created = ensure_tracking_issue(*client, "acme", "hub", "node-a");
  ASSERT_TRUE(created) << error_text(created);
  EXPECT_EQ(created->title, "node-a");
  ASSERT_EQ(created->labels.size(), 1u);
  EXPECT_EQ(created->labels[0].name, kTrackingLabelName);
  const auto stored = fake.issue("acme", "hub", created->number);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["body"],
            "Watch registry for daemon node `node-a` (ADR-0009).\n\nEvery comment below is one machine-parseable Watch "
            "— registered by an tessary shell, fired and deleted (or advanced) by the Hub Daemon. Do not delete this "
            "issue or edit the comments by hand: a lost comment is a silently lost Watch.");
  bool labelled = false;
  for (const auto& l : fake.labels("acme", "hub"))
    if (l["name"] == kTrackingLabelName) {
      labelled = true;
      EXPECT_EQ(l["color"], "b60205");
      EXPECT_EQ(l["description"], "Tessary Watch registry — one machine-parseable comment per Watch (ADR-0009)");
    }
  EXPECT_TRUE(labelled);

  // A second call finds the existing issue whatever node name it is given, and issues only GETs.
  fake.clear_log();
  auto again = ensure_tracking_issue(*client, "acme", "hub", "node-b");
  ASSERT_TRUE(again) << error_text(again);
  EXPECT_EQ(again->number, created->number);
  for (const auto& r : fake.requests()) EXPECT_EQ(r.method, "GET") << r.path;
}

TEST_F(WatchRegistryTest, EnsureKeepsAnExistingLabel) {
  fake.add_label("acme", "hub", std::string(kTrackingLabelName), "000000");
  ASSERT_TRUE(ensure_tracking_issue(*client, "acme", "hub", "node"));
  // An existing label is kept even with another colour; no label POST is sent.
  for (const auto& r : fake.requests()) EXPECT_FALSE(r.method == "POST" && r.path == "/repos/acme/hub/labels");
}

TEST_F(WatchRegistryTest, EnsureRegistersOnTheLowestIssueAfterARace) {
  // Another registration's issue exists, but the first look-up missed it.
  const std::uint64_t theirs = add_tracking_issue();
  // The scripted empty issue listing makes the first look-up miss "theirs", so a new issue is
  // created. The function then returns the lowest-numbered tracking issue, not its own.
  fake.script({"GET", "/repos/acme/hub/issues", 200, "[]", "application/json", {}, {}, 2});
  auto ensured = ensure_tracking_issue(*client, "acme", "hub", "node");
  ASSERT_TRUE(ensured) << error_text(ensured);
  EXPECT_EQ(ensured->number, theirs);
  EXPECT_TRUE(fake.issue("acme", "hub", theirs + 1));  // ours was still created
}

TEST_F(WatchRegistryTest, FailedCreationSaysWhat) {
  // A failed issue creation is reported with the prefix "create masterlist issue: ".
  fake.script({"POST", "/repos/acme/hub/issues", 422, R"({"message":"Validation Failed"})"});
  auto ensured = ensure_tracking_issue(*client, "acme", "hub", "node");
  EXPECT_EQ(error_text(ensured).rfind("create masterlist issue: ", 0), 0u) << error_text(ensured);
}

}  // namespace
}  // namespace tess::requests
