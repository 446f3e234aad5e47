/*
 * Tests the carried line of a card description, a line starting "🎒 carried: " followed by user
 * mentions. parse_carried reads its ids, render_carried_line and render_carried_description write
 * it, and render_carried_post applies the description change to a card type. Set helpers compare
 * id lists against a roster. Most tests are case tables run in one loop, with the case name
 * streamed into failures. A round-trip test crosses every id list with awkward line-break texts,
 * and a limit test keeps the line whole in text bounded to kDescriptionLimit.
 */
#include "board/bag_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/card.hpp"
#include "board/mentions.hpp"
#include "core/text.hpp"

namespace tess::board {
namespace {

using Ids = std::vector<std::uint64_t>;

TEST(BagLineParse, ReadsTheFirstCarriedLineOfTheFirstParagraph) {
  struct Case {
    const char* name;
    std::string description;
    Ids ids;
  };
  // Only the first paragraph is read. A line that is empty, or holds a lone CR before its LF, is
  // blank, so "\n\r\n" and "\r\n\n" end the paragraph but a line of "\r\r" does not. Results come
  // out sorted with repeats folded: <@42> <@7> <@42> gives 7, 42.
  const Case cases[] = {
      {"body line, carried line, then more text", "Body line\n🎒 carried: <@42> <@7>\n\nmore text", {7, 42}},
      {"a carried line after the first blank line is not read", "Body line\n\n🎒 carried: <@7>", {}},
      {"repeats fold", "🎒 carried: <@42> <@7> <@42>", {7, 42}},
      {"nickname, role, letters and 65-bit ids are skipped; one plus counts",
       "🎒 carried: <@!7> <@&9> <@abc> <@18446744073709551616> <@+5> <@++6> <@-4> <@> <@8>",
       {5, 8}},
      {"the largest id", "🎒 carried: <@18446744073709551615>", {UINT64_MAX}},
      {"leading zeros are still decimal", "🎒 carried: <@007>", {7}},
      {"last mention unclosed: the ids before it", "🎒 carried: <@7> <@8", {7}},
      {"first mention unclosed swallows the rest", "🎒 carried: <@7 <@8>", {}},
      {"in the middle of the paragraph", "Body\n🎒 carried: <@3>\nmore body\n\ntail", {3}},
      {"only the first carried line counts", "🎒 carried: <@3>\n🎒 carried: <@4>", {3}},
      {"text around the mentions", "🎒 carried: by <@3>, and<@4>.", {3, 4}},
      {"CRLF line ends", "Body\r\n🎒 carried: <@3>\r\n", {3}},
      {"a CRLF blank line ends the paragraph", "Body\r\n\r\n🎒 carried: <@9>", {}},
      {"so do mixed line breaks", "Body\n\r\n🎒 carried: <@9>", {}},
      {"and a line break after CRLF", "Body\r\n\n🎒 carried: <@9>", {}},
      {"a carried line before a CRLF blank line", "Big\n🎒 carried: <@3>\r\n\r\nthing\n\nbody", {3}},
      {"a line holding a carriage return is not blank", "Body\n\r\r\n🎒 carried: <@9>", {9}},
      {"the prefix must start the line", "Body  🎒 carried: <@3>\n 🎒 carried: <@4>", {}},
      {"no space after the emoji", "🎒carried: <@3>", {}},
      {"no colon", "🎒 carried <@3>", {}},
      {"a line shorter than the prefix", "🎒 carried", {}},
      {"mentions without the prefix", "<@3> <@4>", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_carried(c.description), c.ids) << c.name;
}

TEST(BagLineRender, LineHasSortedUniqueMentions) {
  struct Case {
    Ids ids;
    std::string line;
  };
  // Ids are sorted and made unique before rendering. An empty list still gives the prefix with its
  // trailing space.
  const Case cases[] = {
      {{7, 42}, "🎒 carried: <@7> <@42>"},
      {{42, 7, 7}, "🎒 carried: <@7> <@42>"},
      {{UINT64_MAX, 0}, "🎒 carried: <@0> <@18446744073709551615>"},
      {{}, "🎒 carried: "},
  };
  for (const auto& c : cases) EXPECT_EQ(render_carried_line(c.ids), c.line) << c.line;
}

// Carries only title, description and controls; the defaulted operator== compares the whole card,
// so an unchanged title and controls are checked too.
struct TestCard {
  std::string title;
  std::string description;
  std::vector<std::string> controls;
  bool operator==(const TestCard&) const = default;
};

TEST(BagLineRender, PostMovesTheCarriedLineToTheEndOfTheFirstParagraph) {
  struct Case {
    const char* name;
    std::string description;
    Ids ids;
    std::string expected;
  };
  // Every carried line in the first paragraph is removed, its CRLF ends become LF and a final
  // break is dropped. One new line is then appended at the paragraph's end. The break ending the
  // paragraph and everything after it keep their bytes, older carried lines included. With no ids
  // nothing is appended: a paragraph of only a carried line becomes empty, but the blank line
  // after it stays.
  const Case cases[] = {
      {"body, blank line, more text",
       "Body line\n\nmore text",
       {42, 7, 7},
       "Body line\n🎒 carried: <@7> <@42>\n\nmore text"},
      {"a line in the middle moves to the end", "a\n🎒 carried: <@3>\nb\n\nmore", {3}, "a\nb\n🎒 carried: <@3>\n\nmore"},
      {"two carried lines become one", "a\n🎒 carried: <@3>\n🎒 carried: <@4>\nb", {3, 4}, "a\nb\n🎒 carried: <@3> <@4>"},
      {"no ids remove the line", "Body\n🎒 carried: <@3>\n\nmore", {}, "Body\n\nmore"},
      {"a description of only a carried line becomes empty", "🎒 carried: <@3>", {}, ""},
      {"an emptied first paragraph keeps the blank line", "🎒 carried: <@3>\n\nmore", {}, "\n\nmore"},
      {"CRLF becomes LF and the final break goes", "a\r\nb\r\n", {5}, "a\nb\n🎒 carried: <@5>"},
      {"the tail keeps its bytes",
       "a\r\nb\n\ntail\r\n🎒 carried: <@1>\n\n\nend",
       {5},
       "a\nb\n🎒 carried: <@5>\n\ntail\r\n🎒 carried: <@1>\n\n\nend"},
      {"a CRLF blank line ends the paragraph and keeps its bytes",
       "`x` · `backlog`\r\nMilestone [#3](u) — Big\r\n\r\nthing\n\nbody",
       {5},
       "`x` · `backlog`\nMilestone [#3](u) — Big\n🎒 carried: <@5>\r\n\r\nthing\n\nbody"},
      {"a line break then a CRLF blank line", "a\n\r\nmore", {5}, "a\n🎒 carried: <@5>\n\r\nmore"},
      {"an emptied paragraph before a CRLF blank line", "🎒 carried: <@3>\r\n\r\nmore", {}, "\r\n\r\nmore"},
      {"a last line's lone carriage return goes", "Body\r", {}, "Body"},
      {"a line's own carriage return stays", "Body\r\r\n", {5}, "Body\r\r\n🎒 carried: <@5>"},
      // A line of one carriage return is not blank; written back it stays so.
      {"a Milestone title of a line break, two carriage returns and a line break",
       "`x` · `eval`\nMilestone [#1](u) — \n\r\r\n",
       {5},
       "`x` · `eval`\nMilestone [#1](u) — \n\r\r\n🎒 carried: <@5>"},
      {"a carriage-return line inside the paragraph", "a\n\r\r\nb", {5}, "a\n\r\r\nb\n🎒 carried: <@5>"},
      {"a carriage-return line before a blank line", "a\n\r\r\n\nmore", {5}, "a\n\r\r\n🎒 carried: <@5>\r\n\nmore"},
      {"a carriage-return line at the end of the text", "a\n\r\r", {5}, "a\n\r\r\n🎒 carried: <@5>"},
      {"a last line of a lone carriage return is blank", "a\n\r", {5}, "a\n🎒 carried: <@5>\n\r"},
      {"two carriage returns before a CRLF blank line",
       "a\n\r\r\r\n\r\nmore",
       {5},
       "a\n\r\r\r\n🎒 carried: <@5>\r\n\r\nmore"},
      {"an empty description gets the line alone", "", {1}, "🎒 carried: <@1>"},
      {"an empty first paragraph gets the line alone", "\n\nmore", {1}, "🎒 carried: <@1>\n\nmore"},
      {"nothing to do", "", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_carried_description(c.description, c.ids), c.expected) << c.name;
    const TestCard card{"#5 | Title", c.description, {"tess:a", "tess:b"}};
    // Each case also goes through render_carried_post, which may change only the description.
    EXPECT_EQ(render_carried_post(card, c.ids), (TestCard{"#5 | Title", c.expected, {"tess:a", "tess:b"}})) << c.name;
  }
}

// Whatever line breaks and carriage returns the text holds: reading back
// what was written keeps every holder.
TEST(BagLineRender, ParsingARenderedPostGivesItsIdsBack) {
  const Ids id_lists[] = {{}, {7}, {42, 7, 7}, {UINT64_MAX, 1, 0}};
  const std::string descriptions[] = {"",
                                      "Body",
                                      "Body\n🎒 carried: <@99>\n\nmore\n🎒 carried: <@98>",
                                      "Big\r\n\r\nthing\n\nbody",
                                      "\r\n\r\nbody",
                                      "a\r\n\nb\n\r\nc",
                                      "`BUGFIX` · `EVAL`\nMilestone [#1](https://github.com/o/r/issues/1) — \n\r\r\n",
                                      "\n\r\r\n",
                                      "a\n\r\r\nb",
                                      "a\n\r\r\n\nb",
                                      "a\n\r\r\n\r\nb",
                                      "a\n\r\r",
                                      "a\n\r\r\r",
                                      "a\n\r\r\r\nb\n\r\r\n\n\r\r\nc",
                                      "\r\r\n\r\r\n",
                                      "\r",
                                      "\n\r",
                                      "a\rb\r\r\n\r"};
  // Expected ids are the input sorted and de-duplicated, the same folding parse_carried does. The
  // <@99> line already in a first paragraph must be replaced, and the <@98> line after the blank
  // line is never read.
  for (const auto& ids : id_lists) {
    Ids expected = ids;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    for (const auto& description : descriptions)
      EXPECT_EQ(parse_carried(render_carried_description(description, ids)), expected)
          << testing::PrintToString(description);
  }
}

// A card description already at Discord's limit (a long Milestone title, a
// long body) still takes its carried line: the other texts give way.
TEST(BagLineRender, ACardAtItsLimitKeepsItsCarriedLineWhole) {
  const Ids ids = {7, 42};
  const std::string header = "`BUGFIX` · `WIP`\nMilestone [#3](https://github.com/o/r/issues/3) — ";
  const std::string line = "\n" + render_carried_line(ids);
  struct Case {
    std::string name;
    std::string description;
  };
  const Case cases[] = {
      {"a long body", header + "Plan\n\n" + std::string(kDescriptionLimit, 'b')},
      {"a long first paragraph, no body", header + std::string(kDescriptionLimit, 'm')},
      {"both long", header + std::string(3000, 'm') + "\n\n" + std::string(3000, 'b')},
  };
  for (const auto& c : cases) {
    // bound_text first cuts the description to kDescriptionLimit. Rendering must then trim other
    // text so the result is exactly at the limit, counted in Unicode scalars, with the header kept
    // and the full line present.
    const std::string out = render_carried_description(bound_text(c.description, kDescriptionLimit), ids);
    EXPECT_EQ(text::scalar_count(out), kDescriptionLimit) << c.name;
    EXPECT_EQ(parse_carried(out), ids) << c.name;
    EXPECT_TRUE(out.starts_with("`BUGFIX` · `WIP`\nMilestone [#3](https://github.com/o/r/issues/3) — ")) << c.name;
    // The line begins with "\n", so finding it shows the carried text stands on a line of its own.
    EXPECT_NE(out.find(line), std::string::npos) << c.name;
  }
  // Within the limit nothing is cut.
  EXPECT_EQ(render_carried_description(header + "Plan\n\nBody", ids), header + "Plan" + line + "\n\nBody");
}

TEST(BagLineSets, RetainKeepsOrderAndRepeats) {
  struct Case {
    Ids ids;
    Ids roster;
    Ids kept;
  };
  // Ids outside the roster drop, and the rest keep their order and repeats: 5, 3, 3, 9 against
  // roster 3, 5 keeps 5, 3, 3.
  const Case cases[] = {
      {{5, 3, 3, 9}, {3, 5}, {5, 3, 3}},
      {{5, 3}, {}, {}},
      {{}, {3}, {}},
      {{9, 1, 9}, {9, 1}, {9, 1, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(retain_roster_ids(c.ids, c.roster), c.kept);
}

TEST(BagLineSets, DiffGivesTheFirstListsRosterIdsNotInTheSecond) {
  struct Case {
    const char* name;
    Ids first, second, roster;
    BagDiff expected;
  };
  // The expected pair holds the first list's sorted unique roster ids that are not in the second,
  // then all of the first list's sorted unique roster ids. In the example, 5, 3, 3, 9 within
  // roster 3, 5 gives 3, 5, and taking away 3 leaves 5. An id of the second list outside the
  // roster takes nothing away.
  const Case cases[] = {
      {"example", {5, 3, 3, 9}, {3}, {3, 5}, {{5}, {3, 5}}},
      {"second list outside the roster does not subtract", {5, 3}, {3}, {5}, {{5}, {5}}},
      {"unsorted inputs", {9, 2, 7}, {7, 2}, {7, 2, 9}, {{9}, {2, 7, 9}}},
      {"everything already in the second", {1, 2}, {2, 1, 1}, {1, 2}, {{}, {1, 2}}},
      {"empty roster", {1, 2}, {}, {}, {{}, {}}},
      {"empty first", {}, {1}, {1}, {{}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(diff_bag_carriers(c.first, c.second, c.roster), c.expected) << c.name;
}

TEST(BagLineSets, MergeSplitsRosterIdsIntoEitherBothAndSecondOnly) {
  struct Case {
    const char* name;
    Ids first, second, roster;
    BagMerge expected;
  };
  // Both lists are cut to the roster and the triple is sorted and unique: ids in exactly one list,
  // ids in both, ids only in the second. In the example, 8 falls outside the roster, leaving 1, 2,
  // 4 and 2, 3, 4, so the triple is 1, 3, then 2, 4, then 3.
  const Case cases[] = {
      {"example", {1, 2, 4}, {2, 3, 4, 8}, {1, 2, 3, 4}, {{1, 3}, {2, 4}, {3}}},
      {"repeats and order", {4, 4, 1}, {1, 6, 6}, {6, 1, 4}, {{4, 6}, {1}, {6}}},
      {"disjoint", {3, 1}, {2}, {1, 2, 3}, {{1, 2, 3}, {}, {2}}},
      {"identical", {2, 1}, {1, 2}, {1, 2}, {{}, {1, 2}, {}}},
      {"nobody in the roster", {1}, {2}, {3}, {{}, {}, {}}},
      {"both empty", {}, {}, {1}, {{}, {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_bag_carriers(c.first, c.second, c.roster), c.expected) << c.name;
}

TEST(BagLineMentions, OneMentionPerIdInOrder) {
  struct Case {
    Ids ids;
    std::vector<std::string> mentions;
  };
  // Unlike the carried line, mentions keep input order and repeats, one string per id.
  const Case cases[] = {
      {{}, {}},
      {{7, 42}, {"<@7>", "<@42>"}},
      {{42, 7, 42}, {"<@42>", "<@7>", "<@42>"}},
      {{0, UINT64_MAX}, {"<@0>", "<@18446744073709551615>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(format_mentions(c.ids), c.mentions);
}

}  // namespace
}  // namespace tess::board
