/*
 * Checks the fixed help text, the process-guide index and sections, and the process-guide verb
 * against their exact wording and layout. lines_of splits a text into line views and
 * leading_spaces measures indentation; expect_well_formed applies the shared shape rules, and each
 * test then pins line counts, where empty lines fall, indentation grids and phrases inside the
 * entries they belong to. The verb tests feed raw inputs to run_process_guide_verb and
 * process_guide_section, covering white-space trimming, case-sensitive names and the refusal of a
 * second argument.
 */
#include "shell/help.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tess::shell {
namespace {

// Splits on '\n' alone, and each view points into text, so text must outlive the result. A
// trailing break yields a last empty line and empty text yields one empty line; "a\n\nb" gives a,
// an empty line, b.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Counts spaces only, not tabs; an all-space line returns its whole length and an empty line
// returns 0.
std::size_t leading_spaces(std::string_view line) {
  const auto pos = line.find_first_not_of(' ');
  return pos == std::string_view::npos ? line.size() : pos;
}

// Shape rules every fixed text follows.
void expect_well_formed(std::string_view name, std::string_view text) {
  // Names the text in every failure below, since several tests run these checks on many texts.
  SCOPED_TRACE(std::string(name));
  EXPECT_EQ(text.find('\t'), std::string_view::npos) << "holds a tab";
  EXPECT_EQ(text.find('\r'), std::string_view::npos) << "holds a carriage return";
  // Asserted so the function stops before text.back(), which would be undefined on an empty view.
  ASSERT_FALSE(text.empty());
  // With no final break, the last line lines_of returns is real content rather than an empty tail.
  EXPECT_NE(text.back(), '\n') << "ends with a line break";
  for (auto line : lines_of(text)) {
    // Empty lines are skipped because back() needs at least one character.
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ') << "trailing space on: " << line;
    }
  }
}

// ---------------------------------------------------------------- help text

TEST(HelpText, ShapeAndEmptyLines) {
  expect_well_formed("help", kVerbHelpText);
  const auto lines = lines_of(kVerbHelpText);
  // Every line number in these tests counts against this total of 91; asserting it first keeps the
  // indexing below in range.
  ASSERT_EQ(lines.size(), 91u);
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Stores 1-based numbers so they read like the line numbers in the comment below.
    if (lines[i].empty()) empty.push_back(i + 1);
  }
  // After the title, after the payload-shape pair, and after the verb entries.
  EXPECT_EQ(empty, (std::vector<std::size_t>{2, 5, 83}));
  // Indented lines use exactly the four-space description indent.
  for (auto line : lines) {
    const auto indent = leading_spaces(line);
    // Any other indent, such as two or eight spaces, fails here.
    EXPECT_TRUE(indent == 0 || indent == 4) << line;
  }
}

TEST(HelpText, ExactLinesAtTheirPlaces) {
  struct Case {
    std::size_t line;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {1, "tessary — the Requests shell (GitHub Issues is the system of record)"},
      {3, "payload shape (`orv shell send`): line 1 = verb + flags · line 2 = title (create) · rest = body."},
      {4, "the same verbs run as `shell cmd` ops with named args; composite tails ride as one quoted string."},
      {6, "verbs:"},
      {84, "files: `orv shell send --file <path>` stages the file for your next create/comment."},
      {88, "write verbs (create, comment, state, tag) take bare #N refs only; foreign refs are view-only."},
      {91, "--json on read verbs (view, list) renders the response as machine-readable JSON."},
  };
  const auto lines = lines_of(kVerbHelpText);
  ASSERT_EQ(lines.size(), 91u);
  // Case numbers are 1-based, hence the minus one.
  for (const auto& c : cases) EXPECT_EQ(lines[c.line - 1], c.text) << "line " << c.line;
  // The middle dots of line 3 are U+00B7 with a space on each side.
  EXPECT_NE(lines[2].find(" \xC2\xB7 "), std::string_view::npos);
  // The files paragraph is one line in column 1 and three indented ones; the
  // rules after it all start in column 1.
  for (std::size_t n = 85; n <= 87; ++n) EXPECT_EQ(leading_spaces(lines[n - 1]), 4u) << "line " << n;
  for (std::size_t n = 88; n <= 91; ++n) EXPECT_EQ(leading_spaces(lines[n - 1]), 0u) << "line " << n;
}

// Each verb entry: its exact synopsis in column 1 and how many indented
// description lines follow it, in the reference's order.
TEST(HelpText, VerbEntriesInOrder) {
  struct Entry {
    std::string_view synopsis;
    std::size_t description_lines;
  };
  // The 22 synopses and their 54 description lines together fill the 76 lines between "verbs:" and
  // the empty line at 83.
  const std::vector<Entry> expected = {
      {"create --type <bugfix|change|addition|feature|idea> [--needs-operator] [--needs-routing]", 2},
      {"comment #N", 1},
      {"view <ref> [--json]", 1},
      {"list [--state S] [--type T] [--flag F] [--tag G] [--all] [--json]", 1},
      {"state #N <backlog|eval|greenlit|wip|acceptance|done|cut|shelved>", 4},
      {"milestone create <title> | milestone add|remove <mref> <ref1>[,<ref2>\u2026]", 3},
      {"bags [--json]", 4},
      {"link #N blocks|blocked-by <ref>", 2},
      {"type #N <bugfix|change|addition|feature|idea>", 4},
      {"tag #N +add -remove bare-adds", 1},
      {"flag #N +needs-operator -needs-routing", 4},
      {"dispatch #N <endpoint> [note]", 2},
      {"watch <ref> [--states s1,s2] [--persistent] [--for <endpoint>]", 4},
      {"unwatch <ref> [--for <endpoint>]", 1},
      {"sweep", 2},
      {"release <tag>", 2},
      {"bind-repo <owner/repo>", 1},
      {"daemon [status]", 3},
      {"daemon project \"list | add | remove [owner/repo]\"", 6},
      {"daemon setup \"[--token T] [--project owner/repo ...] [--guild N]\"", 4},
      {"help", 0},
      {"process-guide [lifecycle|operator-agent|operator-discord|shell]", 2},
  };
  const auto lines = lines_of(kVerbHelpText);
  ASSERT_EQ(lines.size(), 91u);
  // The entries run from the line after "verbs:" up to the empty line.
  std::vector<Entry> actual;
  // Index 6 is the seventh line, the one right after "verbs:"; the loop stops at the first empty
  // line.
  for (std::size_t i = 6; i < lines.size() && !lines[i].empty(); ++i) {
    // A column-1 line opens a new entry, and any indented line is counted as description of the
    // latest one.
    if (leading_spaces(lines[i]) == 0) {
      actual.push_back({lines[i], 0});
    } else {
      // Asserted because actual.back() on an empty vector is undefined.
      ASSERT_FALSE(actual.empty()) << "description before any synopsis: " << lines[i];
      ++actual.back().description_lines;
    }
  }
  // Counts are compared first so the indexed loop below stays in range.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].synopsis, expected[i].synopsis) << "entry " << i;
    EXPECT_EQ(actual[i].description_lines, expected[i].description_lines) << expected[i].synopsis;
  }
}

// Phrases the reference must carry word for word, each within one line of
// the named verb's entry.
TEST(HelpText, KeyPhrasesSitInTheirEntries) {
  struct Case {
    std::string_view synopsis_start;
    std::string_view phrase;
  };
  // The trailing space ties most prefixes to a whole verb word; sweep has none because its
  // synopsis is the bare word, and daemon [status] singles out that entry from the other daemon
  // ones.
  const std::vector<Case> cases = {
      {"create ", "state: BACKLOG"},
      {"create ", "An idea always mints flagged needs-operator."},
      {"view ", "#N (bound repo) · repo#N (bound account) · owner/repo#N (any)"},
      {"list ", "default open-minus-shelved"},
      {"list ", "--all keeps shelved and closed."},
      {"state ", "flag: NEEDS-OPERATOR"},
      {"state ", "(ADR-0004)"},
      {"milestone ", "kind: MILESTONE"},
      {"bags ", "\xF0\x9F\x8E\x92"},  // the backpack reaction
      {"bags ", "cycle-fresh rather than live"},
      {"link ", "ADR-0003"},
      {"type ", "FILLS a missing Type; never changes one."},
      {"tag ", "unprefixed labels only — state:/type:/flag:/kind: namespaces are reserved."},
      {"flag ", "needs-operator may be SET only in backlog/eval, and CLEARED in any state"},
      {"dispatch ", "'fixes #N'"},
      {"sweep", "reconcile merge-closes: closed-as-completed Requests still in an open-loop state"},
      {"sweep", "(backlog/eval/greenlit/wip) move to state: ACCEPTANCE."},
      {"release ", "promote acceptance Requests closed before the release's publish time to state: DONE"},
      {"release ", "and answer with the roundup."},
      {"bind-repo ", "confirm this instance's bound repo (validates token + repo, bootstraps reserved labels)."},
      {"daemon [status]", "(v0.5.0)"},
      {"daemon [status]", "inspect with: orv adapter service status tessary."},
      {"daemon setup ", "Stateless — re-run anytime."},
      {"process-guide ", "Bare = index of the four sections; a section token expands it."},
  };
  const auto lines = lines_of(kVerbHelpText);
  for (const auto& c : cases) {
    // A non-empty line in column 1 starts a new region, and in_entry becomes true only when that
    // line begins with the given prefix; indented and empty lines keep the current value. The
    // phrase may occur anywhere in that region, on the synopsis line or any description under it.
    bool in_entry = false;
    bool found = false;
    for (auto line : lines) {
      if (!line.empty() && line.front() != ' ') in_entry = line.substr(0, c.synopsis_start.size()) == c.synopsis_start;
      if (in_entry && line.find(c.phrase) != std::string_view::npos) found = true;
    }
    EXPECT_TRUE(found) << c.phrase << " not in the entry of " << c.synopsis_start;
  }
}

// ------------------------------------------------------------ process guide

TEST(ProcessGuideIndex, IsExact) {
  const std::vector<std::string_view> expected = {
      "tessary process guide — how the Requests Hub is meant to be used.",
      "Expand a section: process-guide <section>",
      "",
      "lifecycle",
      "    The intended flow, no usage advice: a Request from Seed to Done, the",
      "    Milestone that groups Requests for a release, and the release that ships them.",
      "operator-agent",
      "    What to ask your agent for at each point in the flow — directional tips",
      "    and prompt starters for the Operator.",
      "operator-discord",
      "    The top-level Discord features — Seeds, Type reactions, the Bag, the",
      "    staging post, card controls, threads — and when to use each.",
      "shell",
      "    Everything an agent needs to drive tessary for a consistent Requests",
      "    flow: payload shapes, ref grammar, ack policy, and which verb belongs",
      "    to which stage.",
  };
  // Shape rules first, then an exact line-by-line match, the empty third line included.
  expect_well_formed("index", kProcessGuideIndex);
  EXPECT_EQ(lines_of(kProcessGuideIndex), expected);
}

TEST(ProcessGuideSections, NamesTitlesAndLineCounts) {
  struct Case {
    std::string_view name;
    std::string_view title;
    std::size_t lines;
  };
  const std::vector<Case> expected = {
      {"lifecycle", "process guide: lifecycle — the intended flow (what happens, not how to drive it)", 27},
      {"operator-agent", "process guide: operator-agent — what to ask your agent for, and when", 23},
      {"operator-discord", "process guide: operator-discord — the board's features and when to use them", 32},
      {"shell", "process guide: shell — driving tessary as an agent, consistently", 36},
  };
  // Asserted before the indexed loop so a missing or extra section stops the test.
  ASSERT_EQ(kProcessGuideSections.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& section = kProcessGuideSections[i];
    EXPECT_EQ(section.name, expected[i].name);
    expect_well_formed(section.name, section.text);
    const auto lines = lines_of(section.text);
    EXPECT_EQ(lines.size(), expected[i].lines) << section.name;
    // Three lines are needed before lines[2] is read: title, empty line, first paragraph line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], expected[i].title);
    EXPECT_EQ(lines[1], "") << section.name;
    EXPECT_FALSE(lines[2].empty()) << section.name;
    EXPECT_FALSE(lines.back().empty()) << section.name;
    // Paragraphs are separated by single empty lines.
    for (std::size_t n = 1; n < lines.size(); ++n) {
      // Together with the checks above, no section starts or ends with an empty line and no two
      // empty lines touch, so paragraphs are split by exactly one.
      EXPECT_FALSE(lines[n].empty() && lines[n - 1].empty()) << section.name << " line " << n + 1;
    }
  }
}

TEST(ProcessGuideSections, LifecycleStepsAreNumberedWithThreeSpaceContinuations) {
  // process_guide_section returns an optional; the dereference relies on the lifecycle section
  // existing.
  const auto lines = lines_of(*process_guide_section("lifecycle"));
  ASSERT_EQ(lines[2], "A Request's life:");
  // next_step holds the digit the next numbered line must begin with; as one character it can
  // count only up to 9.
  char next_step = '1';
  std::size_t n = 3;
  for (; n < lines.size() && !lines[n].empty(); ++n) {
    const auto line = lines[n];
    // A step line begins with the digit, a dot and a space, e.g. "3. "; any other line must be
    // indented three spaces, under the text after that marker.
    if (line.substr(0, 3) == std::string{next_step, '.', ' '}) {
      ++next_step;
    } else {
      EXPECT_EQ(leading_spaces(line), 3u) << line;
      EXPECT_NE(next_step, '1') << "continuation before step 1: " << line;
    }
  }
  // Six steps advance the counter from '1' to '7'.
  EXPECT_EQ(next_step, '7') << "expected six steps";
  // Then the Milestone paragraph and the release paragraph, in column 1.
  std::vector<std::string_view> paragraph_starts;
  // n starts on the empty line that ends the steps, whose predecessor is not empty, so only the
  // lines after each later empty line count as paragraph starts; every line, empty ones included,
  // must have no indent.
  for (; n < lines.size(); ++n) {
    if (lines[n - 1].empty()) paragraph_starts.push_back(lines[n]);
    EXPECT_EQ(leading_spaces(lines[n]), 0u) << lines[n];
  }
  ASSERT_EQ(paragraph_starts.size(), 2u);
  // 13 and 9 are the lengths of the two expected openings.
  EXPECT_EQ(paragraph_starts[0].substr(0, 13), "A Milestone's");
  EXPECT_EQ(paragraph_starts[1].substr(0, 9), "A release");
}

TEST(ProcessGuideSections, OperatorAgentPromptsAreQuotedUnderFiveHeadings) {
  const auto lines = lines_of(*process_guide_section("operator-agent"));
  const std::vector<std::string_view> headings_expected = {
      "After capture (things sit in Backlog):",
      "During Eval (the fleshing-out stage — do the thinking here, not after scheduling):",
      "Assembling (when a body of evaluated work is ready to schedule):",
      "Building:",
      "Shipping and after:",
  };
  std::vector<std::string_view> headings;
  // Starts after the title and its empty line; a line right after an empty one is a heading, and
  // any other non-empty line is a prompt.
  for (std::size_t n = 2; n < lines.size(); ++n) {
    const auto line = lines[n];
    if (line.empty()) continue;
    if (lines[n - 1].empty()) {
      headings.push_back(line);
      continue;
    }
    // A prompt: two spaces, a single-quoted prompt, optionally " — " and a comment.
    ASSERT_GE(line.size(), 4u) << line;
    EXPECT_EQ(line.substr(0, 3), "  '") << line;
    // The search starts at 3 so it skips the opening quote at index 2.
    const auto close = line.find('\'', 3);
    ASSERT_NE(close, std::string_view::npos) << line;
    const auto rest = line.substr(close + 1);
    // The separator is five bytes: a space, the three-byte UTF-8 em dash, a space.
    EXPECT_TRUE(rest.empty() || rest.substr(0, 5) == " \xE2\x80\x94 ") << line;
  }
  EXPECT_EQ(headings, headings_expected);
  const std::string_view text = *process_guide_section("operator-agent");
  for (std::string_view prompt : {"'grill me on #N'", "'greenlight milestone #M'", "'dispatch #N to <endpoint>'",
                                  "'run sweep'", "'run release <tag>'", "'watch <ref>'"}) {
    // Each listed prompt must begin a line, right after its two-space indent.
    EXPECT_NE(text.find("\n  " + std::string(prompt)), std::string_view::npos) << prompt;
  }
}

TEST(ProcessGuideSections, OperatorDiscordParagraphsOpenWithTheirLabels) {
  const auto lines = lines_of(*process_guide_section("operator-discord"));
  const std::vector<std::string_view> labels = {"Capturing:",         "Marking work for the next release:",
                                                "Assembling:",        "On a card:",
                                                "Reading the board:", "Searching:",
                                                "Looking one up:"};
  std::vector<std::string_view> starts;
  // Every line after an empty one opens a paragraph, and there must be exactly one per label, in
  // order.
  for (std::size_t n = 2; n < lines.size(); ++n) {
    if (lines[n - 1].empty()) starts.push_back(lines[n]);
  }
  ASSERT_EQ(starts.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(starts[i].substr(0, labels[i].size()), labels[i]) << starts[i];
  }
  const std::string_view text = *process_guide_section("operator-discord");
  // Wrapped in breaks so the sentence must stand as a whole line.
  EXPECT_NE(text.find("\nFinalize assigns what is bagged at the moment you click, not what the post shows.\n"),
            std::string_view::npos);
  EXPECT_NE(text.find("\xF0\x9F\x92\xA1"), std::string_view::npos);  // the idea reaction
  EXPECT_NE(text.find("\xF0\x9F\x8E\x92"), std::string_view::npos);  // the Bag reaction
}

TEST(ProcessGuideSections, ShellStagesAreAlignedAtColumnFifteen) {
  const auto lines = lines_of(*process_guide_section("shell"));
  std::size_t n = 0;
  while (n < lines.size() && lines[n] != "The consistent flow, verb by verb:") ++n;
  // Fails when the introducing line is absent, since the search above then runs off the end.
  ASSERT_LT(n, lines.size());
  std::vector<std::string> stages;
  for (++n; n < lines.size() && !lines[n].empty(); ++n) {
    const auto line = lines[n];
    // Asserted so line[14], the fifteenth column, exists.
    ASSERT_GT(line.size(), 14u) << line;
    EXPECT_NE(line[14], ' ') << "explanation not at column 15: " << line;
    // A stage line is indented two spaces and its word is padded with spaces up to index 14; for "
    // capture" the word ends at 9, so exactly 5 spaces must follow it.
    if (leading_spaces(line) == 2) {
      const auto word_end = line.find(' ', 2);
      stages.emplace_back(line.substr(2, word_end - 2));
      EXPECT_EQ(leading_spaces(line.substr(word_end)), 14 - word_end) << line;
    } else {
      // Continuation lines carry 14 spaces, so their text also starts in column fifteen.
      EXPECT_EQ(leading_spaces(line), 14u) << line;
      EXPECT_FALSE(stages.empty()) << "continuation before any stage: " << line;
    }
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"capture", "discuss", "flags", "schedule", "greenlight", "build", "ship",
                                              "exit", "observe"}));
  const std::string_view text = *process_guide_section("shell");
  // The sentence wraps onto a continuation line, so the expected text holds the break and its
  // 14-space indent.
  EXPECT_NE(
      text.find("The body is capped at 1600 characters and a longer one is REFUSED, not\n              truncated"),
      std::string_view::npos);
  EXPECT_NE(text.find("\nOnly `view`, `watch`, and the foreign half of `link` accept foreign refs.\n"),
            std::string_view::npos);
  EXPECT_EQ(lines[lines.size() - 2], "`help` prints the verb reference; this guide is");
  EXPECT_EQ(lines.back(), "the doctrine.");
}

// Leading and trailing white space, Unicode spaces such as U+3000 and U+00A0 included, is trimmed,
// and an input left empty answers the index. Names match exactly and case-sensitively, and a
// zero-width space stays part of the token. Two tokens are refused as surplus even when the first
// is unknown, so the count is checked before the name; U+3000 also separates tokens.
TEST(ProcessGuideVerb, Answers) {
  const std::string surplus =
      "error: process-guide takes 1 positional arg at most — "
      "process-guide [lifecycle|operator-agent|operator-discord|shell]";
  // Builds the refusal for an unknown token, which echoes the token exactly as given.
  const auto unknown = [](std::string_view token) {
    return "error: unknown section '" + std::string(token) +
           "' — process-guide sections: lifecycle | operator-agent | operator-discord | shell";
  };
  struct Case {
    std::string input;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"", std::string(kProcessGuideIndex)},
      {" \n\t\r\n ", std::string(kProcessGuideIndex)},
      {"\u3000\u00A0", std::string(kProcessGuideIndex)},  // non-ASCII white space only
      {"lifecycle", std::string(kProcessGuideSections[0].text)},
      {"operator-agent", std::string(kProcessGuideSections[1].text)},
      {"operator-discord", std::string(kProcessGuideSections[2].text)},
      {"shell", std::string(kProcessGuideSections[3].text)},
      {"\n  shell \u3000", std::string(kProcessGuideSections[3].text)},
      {"Lifecycle", unknown("Lifecycle")},
      {"life", unknown("life")},
      {"SHELL", unknown("SHELL")},
      {"shell\u200B", unknown("shell\u200B")},  // a zero-width space is not white space
      {"shell extra", surplus},
      {"bogus other", surplus},
      {"lifecycle\u3000shell", surplus},
  };
  for (const auto& c : cases) EXPECT_EQ(run_process_guide_verb(c.input), c.answer) << c.input;
}

TEST(ProcessGuideVerb, SectionLookupIsExact) {
  for (const auto& section : kProcessGuideSections) {
    // Asserted before each dereference so a missing section stops the test instead of reading an
    // empty optional.
    ASSERT_TRUE(process_guide_section(section.name).has_value());
    EXPECT_EQ(*process_guide_section(section.name), section.text);
  }
  // The lookup does no trimming or case folding: "shell " and "Shell" miss, the empty name misses,
  // and "index" is not a section.
  for (std::string_view name : {"", "Shell", "shell ", "operator", "index"}) {
    EXPECT_FALSE(process_guide_section(name).has_value()) << name;
  }
  // This message matches the verb's refusal without its error: prefix.
  EXPECT_EQ(unknown_process_guide_section_message("Shell"),
            "unknown section 'Shell' — process-guide sections: lifecycle | operator-agent | operator-discord | shell");
}

}  // namespace
}  // namespace tess::shell
