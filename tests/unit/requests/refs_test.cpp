/*
 * Tests the three reference grammars and how they differ. `parse_issue_ref` reads what an agent
 * writes: #N, repo#N or owner/repo#N, trimmed, with strict segments and a positive all-digit
 * number. `qualify_issue_ref` fills the missing owner or repository from a bound pair.
 * `parse_qualified_ref` reads the board's owner/repo#N, and `parse_watch_target` reads a Watch's
 * target. The last test runs all three on the same texts.
 */
#include "requests/refs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess::requests {
namespace {

TEST(IssueRefs, ParsesTheThreeForms) {
  struct Case {
    std::string input;
    IssueRef::Form form;
    std::string owner, repo;
    std::uint64_t number;
  };
  // Surrounding whitespace, including a newline, is trimmed, and leading zeros are accepted. The
  // largest 64-bit value fits, and owner and repository keep their case.
  const std::vector<Case> cases = {
      {"#12", IssueRef::Form::Local, "", "", 12},
      {"  #12 \n", IssueRef::Form::Local, "", "", 12},
      {"#007", IssueRef::Form::Local, "", "", 7},
      {"#18446744073709551615", IssueRef::Form::Local, "", "", UINT64_MAX},
      {"tools#3", IssueRef::Form::InRepo, "", "tools", 3},
      {"acme/tools#3", IssueRef::Form::Full, "acme", "tools", 3},
      {"Acme/Tools#3", IssueRef::Form::Full, "Acme", "Tools", 3},
      {"a.b_c-d/x.y#1", IssueRef::Form::Full, "a.b_c-d", "x.y", 1},
  };
  for (const auto& c : cases) {
    auto r = parse_issue_ref(c.input);
    ASSERT_TRUE(r) << c.input << ": " << r.error().full();
    EXPECT_EQ(r->form, c.form) << c.input;
    EXPECT_EQ(r->owner, c.owner) << c.input;
    EXPECT_EQ(r->repo, c.repo) << c.input;
    EXPECT_EQ(r->number, c.number) << c.input;
  }
}

TEST(IssueRefs, Refusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Each message quotes the input untrimmed. The form is checked first, so "12", which has no '#',
  // gets the form message. The number is checked before the segment characters, so "ow ner/re
  // po#x" reports the number. "a#b#3" fails on its number, so the text is split at its first '#'.
  // A zero number is refused even as "#000", and overflow appends the conversion's own message.
  const std::vector<Case> cases = {
      {"12", "bad ref '12': expected #N, repo#N, or owner/repo#N"},
      {"", "bad ref '': expected #N, repo#N, or owner/repo#N"},
      {"#", "bad ref '#': the issue number after '#' must be digits"},
      {"#12a", "bad ref '#12a': the issue number after '#' must be digits"},
      {"#+5", "bad ref '#+5': the issue number after '#' must be digits"},
      {"#-5", "bad ref '#-5': the issue number after '#' must be digits"},
      {"# 5", "bad ref '# 5': the issue number after '#' must be digits"},
      {"a#b#3", "bad ref 'a#b#3': the issue number after '#' must be digits"},
      {"#0", "bad ref '#0': issue numbers start at 1"},
      {"#000", "bad ref '#000': issue numbers start at 1"},
      {"#18446744073709551616",
       "bad ref '#18446744073709551616': issue number out of range: number too large to fit in target type"},
      {"a/b/c#1", "bad ref 'a/b/c#1': at most one '/' (owner/repo#N)"},
      {"/tools#1", "bad ref '/tools#1': empty owner/repo segment"},
      {"acme/#1", "bad ref 'acme/#1': empty owner/repo segment"},
      {"my tools#1", "bad ref 'my tools#1': 'my tools' has characters outside [A-Za-z0-9._-]"},
      {"acme/t\xC3\xB6\xC3\xB6ls#1",
       "bad ref 'acme/t\xC3\xB6\xC3\xB6ls#1': 't\xC3\xB6\xC3\xB6ls' has characters outside [A-Za-z0-9._-]"},
      {"ow ner/re po#x", "bad ref 'ow ner/re po#x': the issue number after '#' must be digits"},
  };
  for (const auto& c : cases) {
    auto r = parse_issue_ref(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().full(), c.message) << c.input;
  }
}

// Owner and repository are filled only where the ref leaves them out: "#5" takes both, "web#5"
// only the owner. A full ref is kept as written, case included.
TEST(IssueRefs, Qualify) {
  EXPECT_EQ(qualify_issue_ref(*parse_issue_ref("#5"), "acme", "tools").text(), "acme/tools#5");
  EXPECT_EQ(qualify_issue_ref(*parse_issue_ref("web#5"), "acme", "tools").text(), "acme/web#5");
  EXPECT_EQ(qualify_issue_ref(*parse_issue_ref("Other/Web#5"), "acme", "tools").text(), "Other/Web#5");
}

// The board's grammar: card footers, "ref: " lines and custom ids.
TEST(QualifiedRefs, BoardReferences) {
  struct Case {
    std::string text;
    std::optional<QualifiedRef> expected;
  };
  // The board's grammar splits at the first '/' and the first '#', so "a/b/c#1" gives the
  // repository "b/c" while "a/b#c#1" fails on "c#1". The number may carry one leading '+' and may
  // be 0. Trailing space is refused, but a leading space stays in the owner. Empty segments and
  // overflowing numbers are refused.
  const std::vector<Case> cases = {
      {"owner/repo#42", QualifiedRef{"owner", "repo", 42}},
      {"owner/repo#+42", QualifiedRef{"owner", "repo", 42}},
      {"owner/repo#007", QualifiedRef{"owner", "repo", 7}},
      {"owner/repo#0", QualifiedRef{"owner", "repo", 0}},
      {"a/b/c#1", QualifiedRef{"a", "b/c", 1}},
      {"a/b#c#1", std::nullopt},
      {"Own.er/re-po_x#18446744073709551615", QualifiedRef{"Own.er", "re-po_x", UINT64_MAX}},
      {"owner/repo#", std::nullopt},
      {"owner/repo#+", std::nullopt},
      {"owner/repo#-", std::nullopt},
      {"owner/repo#-4", std::nullopt},
      {"owner/repo#++4", std::nullopt},
      {"owner/repo#4a", std::nullopt},
      {"/repo#4", std::nullopt},
      {"owner/#4", std::nullopt},
      {"owner/repo#4 ", std::nullopt},
      {" owner/repo#4", QualifiedRef{" owner", "repo", 4}},
      {"owner/repo#18446744073709551616", std::nullopt},
      {"owner/repo#100000000000000000000", std::nullopt},
      {"ownerrepo#4", std::nullopt},
      {"owner/repo4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_qualified_ref(c.text), c.expected) << c.text;
}

// The three grammars side by side, on the texts where they part.
TEST(QualifiedRefs, EachGrammarReadsItsOwnTexts) {
  struct Case {
    std::string text;
    std::optional<QualifiedRef> agent;  // parse_issue_ref, qualified for the bound acme/tools
    std::optional<QualifiedRef> board;  // parse_qualified_ref
    std::optional<QualifiedRef> watch;  // parse_watch_target
  };
  // The Watch grammar agrees with the board's except that it takes the number after the last '#',
  // keeping earlier '#'s in the repository. Both refuse an empty owner, repository or number.
  const std::vector<Case> cases = {
      {"acme/tools#3", QualifiedRef{"acme", "tools", 3}, QualifiedRef{"acme", "tools", 3},
       QualifiedRef{"acme", "tools", 3}},
      // Only an agent may leave out the owner or the repository.
      {"#3", QualifiedRef{"acme", "tools", 3}, std::nullopt, std::nullopt},
      {"web#3", QualifiedRef{"acme", "web", 3}, std::nullopt, std::nullopt},
      // Only an agent's text is trimmed.
      {" acme/tools#3 ", QualifiedRef{"acme", "tools", 3}, std::nullopt, std::nullopt},
      // An agent's number is digits alone and at least 1.
      {"acme/tools#+3", std::nullopt, QualifiedRef{"acme", "tools", 3}, QualifiedRef{"acme", "tools", 3}},
      {"acme/tools#0", std::nullopt, QualifiedRef{"acme", "tools", 0}, QualifiedRef{"acme", "tools", 0}},
      // An agent's segments are [A-Za-z0-9._-] with one '/'.
      {"a/b/c#1", std::nullopt, QualifiedRef{"a", "b/c", 1}, QualifiedRef{"a", "b/c", 1}},
      {"my org/tools#1", std::nullopt, QualifiedRef{"my org", "tools", 1}, QualifiedRef{"my org", "tools", 1}},
      // The board reads up to the first '#', a Watch's target from the last.
      {"a/b#c#1", std::nullopt, std::nullopt, QualifiedRef{"a", "b#c", 1}},
      {"a/b#1#2", std::nullopt, std::nullopt, QualifiedRef{"a", "b#1", 2}},
      {"/tools#1", std::nullopt, std::nullopt, std::nullopt},
      {"acme/#1", std::nullopt, std::nullopt, std::nullopt},
      {"acme/tools#", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Result<IssueRef> agent = parse_issue_ref(c.text);
    // An agent's ref is qualified against the bound owner and repository before comparing, so a
    // short form can match a full one.
    EXPECT_EQ(agent ? std::optional(qualify_issue_ref(*agent, "acme", "tools")) : std::nullopt, c.agent) << c.text;
    EXPECT_EQ(parse_qualified_ref(c.text), c.board) << c.text;
    EXPECT_EQ(parse_watch_target(c.text), c.watch) << c.text;
  }
}

}  // namespace
}  // namespace tess::requests
