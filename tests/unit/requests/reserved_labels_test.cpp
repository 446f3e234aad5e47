/*
 * Exercises the reserved-label layer: the fixed table of reserved label names, colours and
 * descriptions, lookups and label formatting, rewriting an issue's labels for a new State, and
 * ensure_reserved_labels, which brings a repository's labels into line with the table. The upkeep
 * tests seed a FakeGitHub repository, run one upkeep pass through a test client, then check both
 * the returned notes and the requests the fake logged. The request log is what shows the call
 * order: one label listing first, then one write per note, stopping at the first failure. A failed
 * pass can simply be run again.
 */
#include "requests/reserved_labels.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fakes/fake_github.hpp"
#include "support/github_clients.hpp"

namespace tess::requests {
namespace {

using github::Label;
using github::label_names;
namespace test = github::test;

using fakes::Json;
using fakes::Scripted;

// Every row's colour must be exactly six lower-case hex digits, and no two rows may share a name.
// Each legacy rename must point at a reserved name, and no old name may appear twice. The set
// sizes catch duplicates because a set drops repeats.
TEST(ReservedLabels, TablesHoldTheirInvariants) {
  std::set<std::string_view> names;
  for (const auto& row : kReservedLabels) {
    names.insert(row.name);
    ASSERT_EQ(row.color.size(), 6u) << row.name;
    for (const char c : row.color) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << row.name;
  }
  EXPECT_EQ(names.size(), kReservedLabels.size());
  std::set<std::string_view> legacy;
  for (const auto& [old_name, new_name] : kLegacyLabelRenames) {
    legacy.insert(old_name);
    EXPECT_TRUE(reserved_label(new_name)) << new_name;
  }
  EXPECT_EQ(legacy.size(), kLegacyLabelRenames.size());
}

// Lookups compare names byte for byte, so a lower-case or space-led name is not reserved. The
// colour comes back as a number rather than as the table's text.
TEST(ReservedLabels, LookupsAndLabelTexts) {
  EXPECT_FALSE(reserved_label("kind: milestone"));
  EXPECT_FALSE(reserved_label(" kind: MILESTONE"));
  ASSERT_TRUE(reserved_label("kind: MILESTONE"));
  EXPECT_EQ(reserved_label("kind: MILESTONE")->description, "Parent issue grouping Requests (Phase 4)");
  EXPECT_EQ(reserved_label_color("state: BACKLOG"), 0x86BC90u);
  EXPECT_EQ(reserved_label_color("flag: NEEDS-ROUTING"), 0xFBCA04u);
  EXPECT_FALSE(reserved_label_color("state: backlog"));

  // The formatters upper-case only the word and add the prefix. "straße" becomes "STRASSE" because
  // ß expands to two letters, and the blanks stay, which gives two spaces after the colon.
  EXPECT_EQ(format_state_label("wip"), "state: WIP");
  EXPECT_EQ(format_type_label("bugfix"), "type: BUGFIX");
  EXPECT_EQ(format_flag_label("needs-routing"), "flag: NEEDS-ROUTING");
  EXPECT_EQ(format_flag_label(" straße "), "flag:  STRASSE ");  // Unicode upper-casing, no trimming

  EXPECT_TRUE(is_backlog_or_eval("state: BACKLOG"));
  EXPECT_TRUE(is_backlog_or_eval("state: EVAL"));
  EXPECT_FALSE(is_backlog_or_eval("state: backlog"));
  EXPECT_FALSE(is_backlog_or_eval("state: GREENLIT"));

  // label_names keeps input order and duplicates, and ignores colour.
  EXPECT_TRUE(label_names({}).empty());
  const std::vector<Label> labels = {{"b", "ededed"}, {"a", std::nullopt}, {"b", std::nullopt}};
  EXPECT_EQ(label_names(labels), (std::vector<std::string>{"b", "a", "b"}));
}

// "In Backlog or Eval?" asked of a label or a thread, each by its own rule:
// the flag verb and the Needs Operator toggle byte for byte, the Milestone
// pick ignoring ASCII case as GitHub compares label names, and the Bag
// threads by their exact names.
TEST(ReservedLabels, BacklogOrEvalByEachRule) {
  // One label name checked against three predicates, each with its own matching rule.
  struct Case {
    const char* name;
    bool exact;     // is_backlog_or_eval
    bool any_case;  // is_before_greenlight_label
    bool thread;    // is_before_greenlight_thread
  };
  // The any-case rule still needs the exact spacing: "state:BACKLOG", a trailing blank or a
  // leading blank all fail. Threads match only "Backlog" and "Eval", with exactly that
  // capitalisation.
  const Case cases[] = {
      {"state: BACKLOG", true, true, false},
      {"state: EVAL", true, true, false},
      {"state: backlog", false, true, false},
      {"State: Eval", false, true, false},
      {"STATE: EVAL", false, true, false},
      {"state: WIP", false, false, false},
      {"state:BACKLOG", false, false, false},
      {"state: BACKLOG ", false, false, false},
      {" state: EVAL", false, false, false},
      {"Backlog", false, false, true},
      {"Eval", false, false, true},
      {"backlog", false, false, false},
      {"EVAL", false, false, false},
      {"WIP", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_backlog_or_eval(c.name), c.exact) << c.name;
    EXPECT_EQ(is_before_greenlight_label(c.name), c.any_case) << c.name;
    EXPECT_EQ(is_before_greenlight_thread(c.name), c.thread) << c.name;
  }
}

// state is the word passed to state_transition. The other fields are the label it should append,
// the issue state, and the optional reason.
struct TransitionCase {
  const char* state;
  std::string label;
  std::string issue_state;
  std::optional<std::string> reason;
};

TEST(StateTransition, EveryStateMapsToItsLabelAndIssueState) {
  // Only labels starting with the exact bytes "state:" are replaced.
  const std::vector<std::string> current = {"type: BUGFIX",  "state: WIP",   "State: Odd",
                                            "state :spaced", "state:legacy", "flag: NEEDS-OPERATOR"};
  // Each case expects the non-state labels in their original order with the new label appended
  // last. "State: Odd" and "state :spaced" survive because they do not begin with the exact bytes
  // "state:".
  const std::vector<TransitionCase> cases = {
      {"backlog", "state: BACKLOG", "open", std::nullopt},
      {"eval", "state: EVAL", "open", std::nullopt},
      {"greenlit", "state: GREENLIT", "open", std::nullopt},
      {"wip", "state: WIP", "open", std::nullopt},
      {"acceptance", "state: ACCEPTANCE", "closed", "completed"},
      {"done", "state: DONE", "closed", "completed"},
      {"cut", "state: CUT", "closed", "not_planned"},
      {"shelved", "state: SHELVED", "open", std::nullopt},
      {"someday", "state: SOMEDAY", "open", std::nullopt},
      {"DONE", "state: DONE", "open", std::nullopt},  // the word is compared in lower case only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const auto t = state_transition(current, c.state);
    const std::vector<std::string> expected = {"type: BUGFIX", "State: Odd", "state :spaced", "flag: NEEDS-OPERATOR",
                                               c.label};
    EXPECT_EQ(t.labels, expected);
    EXPECT_EQ(t.state, c.issue_state);
    EXPECT_EQ(t.state_reason, c.reason);
    // An absent reason must be serialised as a JSON null, not left out, so the patch clears any
    // earlier reason.
    const std::string reason = c.reason ? "\"" + *c.reason + "\"" : "null";
    EXPECT_EQ(json::dump_compact(issue_patch_body(t)),
              R"({"labels":["type: BUGFIX","State: Odd","state :spaced","flag: NEEDS-OPERATOR",")" + c.label +
                  R"("],"state":")" + c.issue_state + R"(","state_reason":)" + reason + "}");
  }

  const std::vector<std::string> bugfix_wip = {"type: BUGFIX", "state: WIP"};
  EXPECT_EQ(json::dump_compact(issue_patch_body(state_transition(bugfix_wip, "acceptance"))),
            R"({"labels":["type: BUGFIX","state: ACCEPTANCE"],"state":"closed","state_reason":"completed"})");
  // With no current labels the result holds only the new state label.
  EXPECT_EQ(state_transition({}, "eval").labels, std::vector<std::string>{"state: EVAL"});
}

// color is optional so a label can be seeded with no colour at all.
struct SeedLabel {
  std::string name;
  std::optional<std::string> color;
  std::string description;
};

// Every reserved label with its own colour, except the names given.
std::vector<SeedLabel> matching_except(const std::set<std::string>& left_out) {
  // Rows are copied with their table colour and description, so the seed matches the table except
  // for the names left out.
  std::vector<SeedLabel> out;
  for (const auto& row : kReservedLabels)
    if (!left_out.count(std::string(row.name)))
      out.push_back({std::string(row.name), std::string(row.color), std::string(row.description)});
  return out;
}

std::vector<std::string> all_reserved_names() {
  std::vector<std::string> out;
  for (const auto& row : kReservedLabels) out.emplace_back(row.name);
  return out;
}

// notes are the exact strings ensure_reserved_labels should return, in order.
struct UpkeepCase {
  const char* name;
  std::vector<SeedLabel> seed;
  std::vector<std::string> notes;
};

TEST(EnsureReservedLabels, BringsEveryRepositoryToTheTable) {
  // This seed mixes several cases. "state:rejected" and "state: REJECTED" both compete for "state:
  // CUT", and only "state:rejected" is renamed. "type:bugfix" is not renamed because "type:
  // BUGFIX" already exists. "state: EVAL" has its own description and still yields no note.
  // "73D686" needs recolouring because the colour comparison is case-sensitive. A missing colour
  // counts as a wrong one.
  std::vector<SeedLabel> mixed = {
      {"bug", "d73a4a", "Something isn't working"},
      {"state:rejected", "ff0000", ""},
      {"state: REJECTED", "ff0000", ""},
      {"state: EVAL", "73d686", "a description of our own"},
      {"state: WIP", "73D686", ""},
      {"state: DONE", std::nullopt, ""},
      {"type:bugfix", "000000", ""},
      {"type: BUGFIX", "7057ff", ""},
      {"kind:milestone", "000000", ""},
  };
  // The legacy names stand in for the two reserved labels that were left out, so each one must be
  // renamed rather than created.
  auto legacy = matching_except({"type: BUGFIX", "flag: NEEDS-ROUTING"});
  legacy.push_back({"type:bugfix", "000000", "old"});
  legacy.push_back({"flag:needs-routing", "fbca04", "old"});
  auto only_upper_rejected = matching_except({"state: CUT"});
  only_upper_rejected.push_back({"state: REJECTED", "193020", ""});

  // In these expectations, renames come first, then created or recoloured labels in table order.
  // An empty repository produces one note per reserved name.
  const std::vector<UpkeepCase> cases = {
      {"empty repository", {}, all_reserved_names()},
      {"matching repository", matching_except({}), {}},
      {"legacy names", legacy, {"type:bugfix → type: BUGFIX", "flag:needs-routing → flag: NEEDS-ROUTING"}},
      {"only the upper-case rejected label", only_upper_rejected, {"state: REJECTED → state: CUT"}},
      {"mixed",
       mixed,
       {"state:rejected → state: CUT", "kind:milestone → kind: MILESTONE", "state: BACKLOG", "state: GREENLIT",
        "state: WIP recolored", "state: ACCEPTANCE", "state: DONE recolored", "state: SHELVED", "type: CHANGE",
        "type: ADDITION", "type: FEATURE", "type: IDEA", "flag: NEEDS-OPERATOR", "flag: NEEDS-ROUTING"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeGitHub fake;
    fake.add_repo("acme", "hub");
    for (const auto& l : c.seed) fake.add_label("acme", "hub", l.name, l.color, l.description);
    auto client = test::connect(fake, test::TokenSequence({"t"}).resolver());

    auto notes = ensure_reserved_labels(client, "acme", "hub");
    ASSERT_TRUE(notes) << notes.error().full();
    EXPECT_EQ(*notes, c.notes);

    // One listing, then exactly one write per note.
    const auto requests = fake.requests();
    // The count assumes connecting has not logged any request to this fake.
    ASSERT_EQ(requests.size(), 1 + c.notes.size());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/repos/acme/hub/labels");

    // Afterwards every reserved label is there under its exact name and colour.
    std::map<std::string, Json> by_name;
    // Label lists are keyed by name, so a later duplicate name would overwrite an earlier one in
    // this map.
    for (const auto& l : fake.labels("acme", "hub")) by_name[l["name"]] = l;
    for (const auto& row : kReservedLabels) {
      ASSERT_TRUE(by_name.count(std::string(row.name))) << row.name;
      EXPECT_EQ(by_name[std::string(row.name)]["color"], row.color) << row.name;
    }
  }
}

// Renames and recolours both go out as a PATCH addressed by the old name, percent-encoded (":"
// becomes %3A, space becomes %20). The body carries the table colour in lower case, the table
// description and new_name, even when the name is unchanged. The "kept?" description is
// overwritten.
TEST(EnsureReservedLabels, SendsRenamesAndRecoloursAsLabelPatches) {
  fakes::FakeGitHub fake;
  fake.add_repo("acme", "hub");
  for (const auto& l : matching_except({"type: BUGFIX", "state: WIP"})) fake.add_label("acme", "hub", l.name, l.color);
  fake.add_label("acme", "hub", "type:bugfix", "000000", "old");
  fake.add_label("acme", "hub", "state: WIP", "73D686", "kept?");
  fake.add_issue("acme", "hub", {{"title", "old bug"}, {"labels", {"type:bugfix"}}});
  auto client = test::connect(fake, test::TokenSequence({"t"}).resolver());
  // Clearing the log leaves only the upkeep's own requests: a GET and two PATCHes.
  fake.clear_log();

  auto notes = ensure_reserved_labels(client, "acme", "hub");
  ASSERT_TRUE(notes) << notes.error().full();
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].path, "/repos/acme/hub/labels/type%3Abugfix");
  EXPECT_EQ(requests[1].body,
            R"({"color":"7057ff","description":"Something existing is broken","new_name":"type: BUGFIX"})");
  EXPECT_EQ(requests[2].method, "PATCH");
  EXPECT_EQ(requests[2].path, "/repos/acme/hub/labels/state%3A%20WIP");
  EXPECT_EQ(requests[2].body,
            R"({"color":"73d686","description":"Handed to an agent / in flight","new_name":"state: WIP"})");
  // The issue that carried the legacy label now carries the reserved one.
  EXPECT_EQ((*fake.issue("acme", "hub", 1))["labels"][0]["name"], "type: BUGFIX");
}

// The scripted 500 hits only the first label create; the listing and the rename of
// "state:captured" had already succeeded.
TEST(EnsureReservedLabels, StopsAtTheFirstFailedCallWithItsError) {
  fakes::FakeGitHub fake;
  fake.add_repo("acme", "hub");
  fake.add_label("acme", "hub", "state:captured", "000000");
  fake.script({.method = "POST", .path = "/repos/acme/hub/labels", .status = 500, .body = R"({"message":"boom"})"});
  auto client = test::connect(fake, test::TokenSequence({"t"}).resolver());

  auto notes = ensure_reserved_labels(client, "acme", "hub");
  ASSERT_FALSE(notes);
  // The error text has the form "GitHub API error <status>: <message>".
  EXPECT_EQ(notes.error().full(), "GitHub API error 500: boom");
  // list, the rename, then the first create failed.
  EXPECT_EQ(fake.requests().size(), 3u);

  // A second run picks up where the first stopped.
  auto again = ensure_reserved_labels(client, "acme", "hub");
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->size(), 15u);
  EXPECT_EQ(again->front(), "state: EVAL");

  // A failed listing ends the pass with that error before any write.
  fake.script({.method = "GET", .path = "/repos/acme/hub/labels", .status = 404, .body = R"({"message":"Not Found"})"});
  auto unlisted = ensure_reserved_labels(client, "acme", "hub");
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().full(), "GitHub API error 404: Not Found");
}

}  // namespace
}  // namespace tess::requests
