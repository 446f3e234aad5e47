/*
 * Checks how session digests are read and how tags are pulled out of agent text. A digest is JSON
 * whose turns carry an input_seq and entries; parse_session_digest takes the turns past a cursor,
 * collects the `#< ... #>` tags in their Agent entries, and raises the cursor to the largest
 * input_seq it took. Sealed turns that carry input but no input_seq are reported as gaps only when
 * the cursor moved past them, and describe_sealed_gap turns each gap into a line of text.
 * extract_tags skips tags inside inline code spans and fenced blocks.
 */
#include "host/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

namespace tess::host {
namespace {

using Tags = std::vector<std::string>;

// A turn whose one Agent entry says `text`.
json::Value agent_turn(std::uint64_t input_seq, const std::string& text) {
  // input is "go" and the single entry is an Agent entry holding `text`.
  return {{"input_seq", input_seq}, {"input", "go"}, {"entries", {{{"Agent", {{"text", text}}}}}}};
}

std::string digest_of(std::vector<json::Value> turns, bool predates = false) {
  json::Value root = {{"turns", std::move(turns)}};
  // The flag is added only on request, so other digests lack the member entirely.
  if (predates) root["after_predates_window"] = true;
  return root.dump();
}

TEST(ParseSessionDigest, TakesTurnsPastTheCursor) {
  const std::string three_and_five = digest_of({agent_turn(3, "#< view #1 #>"), agent_turn(5, "#< view #2 #>")});

  struct Case {
    const char* name;
    std::string digest;
    std::optional<std::uint64_t> cursor;
    std::optional<std::uint64_t> expected_cursor;
    Tags expected_tags;
  };
  // A turn is taken only when its input_seq is above the cursor (5 is skipped past 5, 6 is taken);
  // the cursor becomes the largest taken, 9 from 9 and 7, with tags in document order.
  const Case cases[] = {
      {"no turns member keeps the cursor", "{}", 7, 7, {}},
      {"no cursor takes every turn", three_and_five, std::nullopt, 5, {"view #1", "view #2"}},
      {"a turn at the cursor is seen", digest_of({agent_turn(5, "#< a #>"), agent_turn(6, "#< b #>")}), 5, 6, {"b"}},
      {"turns out of order raise to the largest",
       digest_of({agent_turn(9, "#< a #>"), agent_turn(7, "#< b #>")}),
       4,
       9,
       {"a", "b"}},
      {"a partial turn is ignored",
       digest_of({{{"input_seq", 9}, {"partial", true}, {"entries", {{{"Agent", {{"text", "#< x #>"}}}}}}}}),
       2,
       2,
       {}},
      {"nothing taken without a cursor", digest_of({}), std::nullopt, std::nullopt, {}},
      {"other entry kinds contribute nothing",
       digest_of({{{"input_seq", 1}, {"entries", {{{"User", {{"text", "#< user #>"}}}}}}}}),
       std::nullopt,
       1,
       {}},
      {"the first member by name decides the kind",
       digest_of({{{"input_seq", 1},
                   {"entries",
                    {{{"Zeta", {{"text", "#< z #>"}}}, {"Agent", {{"text", "#< a #>"}}}},
                     {{"Agent", {{"text", "#< b #>"}}}, {"Tool", json::Value::object()}}}}}}),
       std::nullopt,
       1,
       {"a", "b"}},
      {"a negative, fractional or string input_seq is no sequence number",
       digest_of({{{"input_seq", -1}, {"entries", {{{"Agent", {{"text", "#< n #>"}}}}}}},
                  {{"input_seq", 2.5}, {"entries", {{{"Agent", {{"text", "#< f #>"}}}}}}},
                  {{"input_seq", "3"}, {"entries", {{{"Agent", {{"text", "#< s #>"}}}}}}}}),
       std::nullopt,
       std::nullopt,
       {}},
      {"unexpected shapes are skipped",
       R"({"turns":[1,"x",{"input_seq":4,"entries":[7,{"Agent":"text"},{"Agent":{"text":5}},{}]}]})",
       std::nullopt,
       4,
       {}},
      {"a root that is no object", "[1,2]", 3, 3, {}},
  };
  for (const auto& c : cases) {
    auto scan = parse_session_digest(c.digest, c.cursor);
    ASSERT_TRUE(scan) << c.name << ": " << scan.error().full();
    EXPECT_EQ(scan->cursor, c.expected_cursor) << c.name;
    EXPECT_EQ(scan->tags, c.expected_tags) << c.name;
    EXPECT_TRUE(scan->gaps.empty()) << c.name;
  }
}

TEST(ParseSessionDigest, RefusesTextThatIsNotJson) {
  auto scan = parse_session_digest("not json", 3);
  ASSERT_FALSE(scan);
  // message() is compared, so only this context is fixed, not the JSON parser's own words.
  EXPECT_EQ(scan.error().message(), "parse digest json");
}

TEST(ParseSessionDigest, ReadsTheWindowFlag) {
  auto scan = parse_session_digest(digest_of({}, true), 1);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->after_predates_window);
  // A value that is not true reads as false.
  scan = parse_session_digest(R"({"after_predates_window":"yes"})", 1);
  ASSERT_TRUE(scan);
  EXPECT_FALSE(scan->after_predates_window);
}

json::Value sealed_turn(std::vector<json::Value> entries) {
  return {{"input", {{"text", "hi"}}}, {"entries", std::move(entries)}};
}

TEST(ParseSessionDigest, ReportsSealedTurnsOnlyWhenTheCursorMoves) {
  // The gap's entries span seqs 10 to 12 with one Agent entry among them.
  const json::Value gap = sealed_turn({{{"Agent", {{"seq", 10}, {"text", "#< lost #>"}}}}, {{"User", {{"seq", 12}}}}});

  // Before a seen turn: dropped. After it, with a later turn taken: reported.
  auto scan =
      parse_session_digest(digest_of({gap, agent_turn(5, ""), agent_turn(6, ""), gap, agent_turn(8, "#< next #>")}), 5);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->cursor, 8u);
  EXPECT_EQ(scan->tags, Tags{"next"});
  ASSERT_EQ(scan->gaps.size(), 1u);
  // The second gap sits at index 3 of the turns, after turn 6 and before 8, which moved the
  // cursor; the first, at index 0, lies before seen turn 5 and is dropped.
  EXPECT_EQ(scan->gaps[0], (SealedTurnGap{true, 10, 12, 3, 1}));

  // The same gap with no turn moving the cursor is not reported.
  scan = parse_session_digest(digest_of({agent_turn(5, ""), gap}), 5);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->gaps.empty());

  // A turn without input is no gap; a null input is none either.
  scan = parse_session_digest(digest_of({{{"entries", json::Value::array()}}, {{"input", nullptr}}, agent_turn(2, "")}),
                              std::nullopt);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->gaps.empty());
}

TEST(DescribeSealedGap, NamesTheTurnItsSeqsAndTheAgentEntries) {
  struct Case {
    SealedTurnGap gap;
    const char* expected;
  };
  // Equal seqs print as one; a false first field drops the seqs; the count takes "entry" for 1 and
  // "entries" otherwise.
  const Case cases[] = {
      {{true, 10, 12, 3, 1},
       "[tag] cursor advanced past turn 3 (entry seqs 10–12) — sealed but carrying no input_seq, holding 1 entry of "
       "mine; any tag written there did NOT fire, so re-issue it"},
      {{true, 7, 7, 0, 2},
       "[tag] cursor advanced past turn 0 (entry seq 7) — sealed but carrying no input_seq, holding 2 entries of "
       "mine; any tag written there did NOT fire, so re-issue it"},
      {{false, 0, 0, 5, 0},
       "[tag] cursor advanced past turn 5 — sealed but carrying no input_seq, holding 0 entries of mine; any tag "
       "written there did NOT fire, so re-issue it"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_sealed_gap(c.gap), c.expected);
}

TEST(ExtractTags, FindsTagsOutsideCode) {
  struct Case {
    const char* text;
    Tags expected;
  };
  // A tag is trimmed of whitespace and runs from its opener to the next closer, so an inner "#<"
  // stays in it; empty and unclosed tags are dropped, a paired backtick span or fence hides tags,
  // and an unclosed fence hides the rest.
  const Case cases[] = {
      {"#< view #1 #>", {"view #1"}},
      {"#< state #4 wip #> and #< #>", {"state #4 wip"}},
      {"#< a #< b #>", {"a #< b"}},
      {"#< comment #4 text", {}},
      {"#< a #> then #< never closed", {"a"}},
      {"#< a #> then #< b, and #< c #>", {"a", "b, and #< c"}},
      {"run `#< view #1 #>` later", {}},
      {"a lone ` backtick #< view #2 #>", {"view #2"}},
      {"#< comment #4 use `x` here #>", {"comment #4 use `x` here"}},
      {"`code` then #< view #3 #> and `more`", {"view #3"}},
      {"```\n#< hidden #>\n```\n#< after #>", {"after"}},
      {"  ```bash\n#< hidden #>\n  ```\n#< after #>", {"after"}},
      {"text\n```\n#< never closed #>\n", {}},
      {"`é #< x #>` #< é #>", {"é"}},
      {"#<\tview #5\n#>", {"view #5"}},
      {"no tags here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_tags(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tess::host
