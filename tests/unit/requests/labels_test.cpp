/*
 * Tests how GitHub label names are sorted. `classify_labels` splits them into one state, one type,
 * flags and the leftover tags. `label_value` returns the text after a prefix, trimmed and
 * lower-cased. `first_state_label` points at the first label carrying the state prefix. The
 * `labels` helper builds labels from names alone.
 */
#include "requests/labels.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tess::requests {
namespace {

std::vector<github::Label> labels(std::initializer_list<const char*> names) {
  std::vector<github::Label> out;
  for (const char* n : names) out.push_back({n, std::nullopt});
  return out;
}

TEST(ClassifyLabels, SortsNamesIntoStateTypeFlagsAndTags) {
  struct Case {
    std::vector<github::Label> labels;
    std::optional<std::string> state, type;
    std::vector<std::string> flags, tags;
  };
  // The prefixes match only in lower case, so "State: DONE" and "Flag: NEEDS-OPERATOR" stay tags,
  // and tags keep their text untrimmed. When two state labels appear, the later "state:Done" gives
  // "done". "kind:" labels land nowhere. A bare "state:" or "flag:" gives an empty value, and
  // duplicate flags are both kept.
  const std::vector<Case> cases = {
      {labels({}), std::nullopt, std::nullopt, {}, {}},
      {labels({"state: WIP", "type: idea", "flag: NEEDS-OPERATOR", "kind: MILESTONE", "perf", "State: DONE",
               "state:Done"}),
       "done",
       "idea",
       {"needs-operator"},
       {"perf", "State: DONE"}},
      {labels({"type: BUGFIX", "type: change"}), std::nullopt, "change", {}, {}},
      {labels({"state:", "flag:"}), "", std::nullopt, {""}, {}},
      {labels({"Flag: NEEDS-OPERATOR", "kind:anything", "ab", "  spaced Tag "}),
       std::nullopt,
       std::nullopt,
       {},
       {"Flag: NEEDS-OPERATOR", "ab", "  spaced Tag "}},
      {labels({"flag: FOO", "flag: foo"}), std::nullopt, std::nullopt, {"foo", "foo"}, {}},
  };
  for (const auto& c : cases) {
    const LabelSet set = classify_labels(c.labels);
    EXPECT_EQ(set.state, c.state);
    EXPECT_EQ(set.type, c.type);
    EXPECT_EQ(set.flags, c.flags);
    EXPECT_EQ(set.tags, c.tags);
  }
}

TEST(LabelValue, TextAfterThePrefixTrimmedAndLowerCased) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* value;
  };
  // A name shorter than the prefix yields an empty value rather than an error.
  const Case cases[] = {
      {"state: ACCEPTANCE", "state:", "acceptance"},
      {"state:WIP ", "state:", "wip"},
      {"flag: NEEDS-OPERATOR", "flag:", "needs-operator"},
      {"state:", "state:", ""},
      {"st", "state:", ""},  // shorter than the prefix
  };
  for (const auto& c : cases) EXPECT_EQ(label_value(c.name, c.prefix), c.value) << c.name;
}

// The result is a pointer into the vector, or nullptr when nothing matches. "State: DONE" is
// passed over because the match is case-sensitive. Unlike `classify_labels`, the earlier "state:
// WIP" wins here over the later "state: EVAL".
TEST(FirstStateLabel, TheFirstInGitHubsOrder) {
  const auto found = labels({"perf", "State: DONE", "state: WIP", "state: EVAL"});
  ASSERT_NE(first_state_label(found), nullptr);
  EXPECT_EQ(first_state_label(found)->name, "state: WIP");
  EXPECT_EQ(first_state_label(labels({"perf", "State: DONE"})), nullptr);
  EXPECT_EQ(first_state_label(labels({})), nullptr);
}

}  // namespace
}  // namespace tess::requests
