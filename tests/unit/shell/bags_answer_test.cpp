/*
 * Checks two pure renderers from the bags verb. format_as_of turns a millisecond Unix timestamp
 * into a UTC calendar string to the second. render_bags_answer turns a BagIndex into grouped text
 * or pretty JSON for one project key. A BagIndex pairs an as-of time with per-project lists of
 * IndexEntry rows, each naming its holders, and the entry helper derives title and URL from the
 * number so expected texts stay short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/verbs/bags.hpp"

namespace tess::shell {
namespace {

using board::BagIndex;
using board::IndexEntry;
using board::Tessarist;

constexpr std::uint64_t kNov14 = 1700000000000;  // 2023-11-14T22:13:20Z

// Title is T<n> and URL is U<n>, so entry(12, ...) gives T12 and U12, matching the '#12 T12 — U12'
// lines below.
IndexEntry entry(std::uint64_t number, std::string state, std::vector<Tessarist> holders) {
  return IndexEntry{number, "T" + std::to_string(number), std::move(state), "U" + std::to_string(number),
                    std::move(holders)};
}

const Tessarist kAnn{1, "Ann"};
const Tessarist kBo{2, "Bo"};

TEST(BagsAsOf, UtcCalendarTimeWithMillisecondsCutOff) {
  // 86399999 ms is the last millisecond of the first day and 1999 ms shows the sub-second part is
  // cut off, not rounded. 951782400000 lands on a leap day of a year divisible by 400, and the
  // last case needs a five-digit year.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {86399999, "1970-01-01T23:59:59Z"},
      {1999, "1970-01-01T00:00:01Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {951868799999, "2000-02-29T23:59:59Z"},
      {4107542400000, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
      {kNov14, "2023-11-14T22:13:20Z"},
      {253402300800000, "10000-01-01T00:00:00Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_as_of(ms), text) << ms;
}

TEST(BagsAnswer, TextGroupsHoldingsByHolderAndState) {
  struct Case {
    const char* name;
    std::vector<IndexEntry> entries;
    std::string expected;
  };
  const std::string head = "Bagged Requests in owner/repo\n";
  const std::string as_of = " as of 2023-11-14T22:13:20Z (the daemon's last cycle; not live)";
  // The layout follows how many distinct holders and States appear. One holder becomes an 'all
  // bagged by' line, one State becomes an 'all in' line, and each dimension that varies becomes an
  // indented group level. The count tallies holder-entry pairs, so an entry with two holders
  // counts twice and one with none counts zero. Holders are told apart by id, and the first name
  // seen is used.
  const std::vector<Case> cases = {
      {"empty list",
       {},
       "Bagged Requests in owner/repo — none, as of 2023-11-14T22:13:20Z (the daemon's last cycle; not live)"},
      {"one holder, one State",
       {entry(12, "S1", {kAnn})},
       head + "1 bagged," + as_of + "\nall bagged by Ann\nall in S1\n  #12 T12 — U12"},
      {"one holder, two States",
       {entry(12, "S1", {kAnn}), entry(15, "S2", {kAnn}), entry(16, "S1", {kAnn})},
       head + "3 bagged," + as_of +
           "\nall bagged by Ann\n  S1\n    #12 T12 — U12\n    #16 T16 — U16\n  S2\n    #15 T15 — U15"},
      {"two holders, one State",
       {entry(12, "S1", {kAnn}), entry(15, "S1", {kBo}), entry(16, "S1", {kAnn})},
       head + "3 bagged," + as_of + "\nall in S1\nAnn\n  #12 T12 — U12\n  #16 T16 — U16\nBo\n  #15 T15 — U15"},
      {"two holders, two States; an entry held twice counts twice",
       {entry(12, "S1", {kAnn, kBo}), entry(15, "S2", {kAnn})},
       head + "3 bagged," + as_of +
           "\nAnn\n  S1\n    #12 T12 — U12\n  S2\n    #15 T15 — U15\nBo\n  S1\n    #12 T12 — U12"},
      {"an entry without holders is left out of the text",
       {entry(12, "S1", {}), entry(15, "S2", {kBo})},
       head + "1 bagged," + as_of + "\nall bagged by Bo\nall in S2\n  #15 T15 — U15"},
      {"one person under two names is one holder, named by the first",
       {entry(12, "S1", {Tessarist{1, "Ann"}}), entry(15, "S1", {Tessarist{1, "Annie"}})},
       head + "2 bagged," + as_of + "\nall bagged by Ann\nall in S1\n  #12 T12 — U12\n  #15 T15 — U15"},
      {"no entry names a holder", {entry(12, "S1", {})}, head + "0 bagged," + as_of + "\nno entry names a holder"},
  };
  for (const auto& c : cases) {
    // A second project sits in the index, so each case also shows that only the requested key's
    // list is rendered.
    BagIndex index{kNov14, {{"owner/repo", c.entries}, {"other/repo", {entry(99, "X", {kBo})}}}};
    EXPECT_EQ(render_bags_answer(index, "owner/repo", false), c.expected) << c.name;
  }
}

TEST(BagsAnswer, ProjectIsLookedUpByExactKey) {
  const BagIndex index{kNov14, {{"owner/repo", {entry(12, "S1", {kAnn})}}}};
  // The key differs only in letter case, so nothing is found; the 'none' form quotes the name as
  // asked, not as stored.
  EXPECT_EQ(render_bags_answer(index, "Owner/Repo", false),
            "Bagged Requests in Owner/Repo — none, as of 2023-11-14T22:13:20Z (the daemon's last cycle; not live)");
  EXPECT_EQ(render_bags_answer(index, "Owner/Repo", true),
            "{\n  \"as_of\": \"2023-11-14T22:13:20Z\",\n  \"as_of_ms\": 1700000000000,\n  \"bagged\": [],\n  \"live\": "
            "false,\n  \"project\": \"Owner/Repo\"\n}");
}

TEST(BagsAnswer, JsonKeepsEveryEntryWithKeysInByteOrder) {
  // The second entry has no holders yet still appears in JSON, unlike in text, and the quote
  // inside its State is escaped.
  const BagIndex index{kNov14, {{"owner/repo", {entry(12, "S1", {kAnn, kBo}), entry(15, "S\"2", {})}}}};
  EXPECT_EQ(render_bags_answer(index, "owner/repo", true),
            R"({
  "as_of": "2023-11-14T22:13:20Z",
  "as_of_ms": 1700000000000,
  "bagged": [
    {
      "issue_url": "U12",
      "number": 12,
      "state": "S1",
      "tessarists": [
        {
          "id": 1,
          "name": "Ann"
        },
        {
          "id": 2,
          "name": "Bo"
        }
      ],
      "title": "T12"
    },
    {
      "issue_url": "U15",
      "number": 15,
      "state": "S\"2",
      "tessarists": [],
      "title": "T15"
    }
  ],
  "live": false,
  "project": "owner/repo"
})");
}

}  // namespace
}  // namespace tess::shell
