/*
 * Checks reading an owner/repo#number reference from a card footer or from a post's "ref: " line,
 * reading a release tag from a footer or from post text, and reading the State word from a card's
 * description.
 */
#include "board/card_refs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/card_texts.hpp"

namespace tess::board {
namespace {

using requests::QualifiedRef;

// The footer is trimmed first. The reference must then end the text or be followed by a space, so
// a middle dot right after the number fails. A footer made by card_footer reads back to its own
// issue.
TEST(CardRefs, FooterReferences) {
  github::Issue issue;
  issue.number = 12;
  issue.updated_at = "2024-03-05T13:30:00Z";
  struct Case {
    std::string footer;
    std::optional<QualifiedRef> expected;
  };
  const std::vector<Case> cases = {
      {card_footer("acme", "tools", issue), QualifiedRef{"acme", "tools", 12}},
      {"release: 2.0.1", std::nullopt},
      {"  acme/tools#3  ", QualifiedRef{"acme", "tools", 3}},
      {"acme/tools#3·x", std::nullopt},
      {"acme/tools#3 · ", QualifiedRef{"acme", "tools", 3}},
      {"staging: new 55", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_footer_ref(c.footer), c.expected) << c.footer;
}

// The first line that begins with "ref: " decides the result. If that line does not parse, later
// lines are not tried. CRLF line ends are handled.
TEST(CardRefs, RefLines) {
  struct Case {
    std::string text;
    std::optional<QualifiedRef> expected;
  };
  const std::vector<Case> cases = {
      {"ref: a/b#1", QualifiedRef{"a", "b", 1}},
      {"Dropped from bag\nref: a/b#1\nmore", QualifiedRef{"a", "b", 1}},
      {"first\r\nref: a/b#2\r\nmore", QualifiedRef{"a", "b", 2}},
      // Only the first "ref: " line counts.
      {"ref: a/b#x\nref: a/b#3", std::nullopt},
      {"ref: a/b#3\nref: c/d#4", QualifiedRef{"a", "b", 3}},
      // The rest of the line is read untrimmed; the prefix is exact.
      {"ref:  a/b#3", QualifiedRef{" a", "b", 3}},
      {"ref: a/b#3 ", std::nullopt},
      {" ref: a/b#3", std::nullopt},
      {"Ref: a/b#3", std::nullopt},
      {"no reference here", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_ref_line(c.text), c.expected) << c.text;
}

// The card footer is read first and wins when it holds a tag. Otherwise only the first line of the
// text counts. Both sources are trimmed, and an empty or blank tag gives none.
TEST(CardRefs, ReleaseTags) {
  Card release_card;
  release_card.footer = "release: 2.0.1";
  Card request_card;
  request_card.footer = "o/r#5 · created ?";
  Card padded_card;
  padded_card.footer = "  release:   v3  ";
  struct Case {
    std::string name;
    std::string text;
    const Card* card;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"card footer", "", &release_card, "2.0.1"},
      {"card footer wins over text", "release: 9.9", &release_card, "2.0.1"},
      {"padded footer", "", &padded_card, "v3"},
      {"card without tag falls back to text", "release: 1.0\nnotes", &request_card, "1.0"},
      {"text first line", "release: 2.0.1\nWhat changed\n- a fix", nullptr, "2.0.1"},
      {"text with CRLF", "release: 2.0.1\r\nnotes", nullptr, "2.0.1"},
      {"text padded", "   release:  2.0.1  \nnotes", nullptr, "2.0.1"},
      {"empty tag", "release:", nullptr, std::nullopt},
      {"blank tag", "release:    \nx", nullptr, std::nullopt},
      {"second line only", "notes\nrelease: 2.0.1", nullptr, std::nullopt},
      {"neither", "hello", &request_card, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(release_tag_of_post(c.text, c.card), c.expected) << c.name;
}

// The State word is the second backticked item on the first line, after the middle dot. It is
// trimmed, stripped of extra backticks and lower-cased with Unicode rules. A first line with no
// middle dot gives none, and a dot with nothing after it gives "".
TEST(CardRefs, StateWords) {
  struct Case {
    std::string description;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"`BUGFIX` · `WIP`\n`NEEDS-OPERATOR`\n\nbody", "wip"},
      {"`MILESTONE` · `GREENLIT`", "greenlit"},
      {"`MILESTONE` · `?`\n\n(no sub-issues yet)", "?"},
      {"`NO TYPE — fill with: type #N <TYPE>` · `BACKLOG`", "backlog"},
      {"`A` · ` Done ` · `third`", "done"},
      {"`A` ·`` wip ``", "wip"},
      {"`A` · `ÄÖ`\r\nrest", "äö"},
      {"no middle dot\n`A` · `WIP`", std::nullopt},
      {"", std::nullopt},
      {"`A` ·", ""},
  };
  for (const auto& c : cases) {
    Card card;
    card.description = c.description;
    EXPECT_EQ(card_state_word(card), c.expected) << c.description;
  }
}

}  // namespace
}  // namespace tess::board
