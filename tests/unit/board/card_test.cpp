/*
 * Checks the Card record: comparison that names each field that differs, cutting text to a number
 * of Unicode characters with an ellipsis, fitting built text by shortening only its variable
 * pieces, and bounding a card to Discord's field limits. Cards are compared in their bounded form,
 * so two cards that differ only past a cut are equal.
 */
#include "board/card.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tess::board {
namespace {

// Every field is set, including an image and three controls, so each change below touches exactly
// one field.
Card sample_card() {
  Card card;
  card.title = "#5 | Fix the login";
  card.url = "https://github.com/o/r/issues/5";
  card.description = "`BUGFIX` · `WIP`\n\nBody";
  card.footer = "o/r#5 · created 12:07AM 03/05/24 · updated 01:30PM 03/05/24 · 0 comments";
  card.controls = {"tess:needs-operator:o/r#5", "tess:edit:o/r#5", "tess:state:o/r#5"};
  card.image = CardImage{"shot.png", "https://github.com/o/r/releases/download/tessary-attachments/shot.png"};
  card.color = 0x73D686;
  return card;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// card_diff names the changed fields in the order title, url, description, footer, color, image,
// controls. cards_equal holds exactly when that list is empty, in either argument order. Images
// compare by name only, and controls compare in order.
TEST(CardRecord, EqualityAndDifferences) {
  struct Case {
    std::string name;
    std::function<void(Card&)> change;
    std::vector<std::string> diff;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](Card&) {}, {}},
      // Read back from Discord, an image keeps its name only.
      {"image url dropped", [](Card& c) { c.image->url.clear(); }, {}},
      {"title", [](Card& c) { c.title += "!"; }, {"title"}},
      {"url", [](Card& c) { c.url.clear(); }, {"url"}},
      {"description", [](Card& c) { c.description += " "; }, {"description"}},
      {"footer", [](Card& c) { c.footer = "o/r#6"; }, {"footer"}},
      {"colour", [](Card& c) { c.color = 0x99AAB5; }, {"color"}},
      {"image gone", [](Card& c) { c.image.reset(); }, {"image"}},
      {"image renamed", [](Card& c) { c.image->name = "other.png"; }, {"image"}},
      {"controls reordered", [](Card& c) { std::swap(c.controls[0], c.controls[1]); }, {"controls"}},
      {"control dropped", [](Card& c) { c.controls.pop_back(); }, {"controls"}},
      {"description and colour",
       [](Card& c) {
         c.description = "x";
         c.color = 1;
       },
       {"description", "color"}},
      {"every field",
       [](Card& c) { c = Card{"t", "u", "d", "f", {}, std::nullopt, 1}; },
       {"title", "url", "description", "footer", "color", "image", "controls"}},
  };
  const Card base = sample_card();
  for (const auto& c : cases) {
    Card changed = base;
    c.change(changed);
    EXPECT_EQ(card_diff(changed, base), c.diff) << c.name;
    EXPECT_EQ(cards_equal(changed, base), c.diff.empty()) << c.name;
    EXPECT_EQ(cards_equal(base, changed), c.diff.empty()) << c.name;
  }

  // Two cards that both lack an image are equal.
  Card no_image_a = base;
  Card no_image_b = base;
  no_image_a.image.reset();
  no_image_b.image.reset();
  EXPECT_TRUE(cards_equal(no_image_a, no_image_b));
}

// The limit counts Unicode scalar values, not bytes. An over-long text keeps limit − 1 characters
// and adds "…". For example, "abcd" with limit 3 keeps "ab" and gives "ab…".
TEST(CardRecord, BoundTextCutsWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab…"},
      {"", 3, ""},
      {"ab", 1, "…"},
      // Characters, not bytes: "é" is two bytes, "🎒" four, each one character.
      {"ééé", 3, "ééé"},
      {"éééé", 3, "éé…"},
      {"🎒🎒🎒🎒🎒", 4, "🎒🎒🎒…"},
      {"a🎒b", 3, "a🎒b"},
      // A text that already ends in the ellipsis and fits stays as it is.
      {"ab…", 3, "ab…"},
  };
  for (const auto& c : cases) EXPECT_EQ(bound_text(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

// Fixed pieces are never cut. Shortened pieces lose characters from the longest one first.
// whole_items drops whole items split at the separator. Example: "abcdefghij|uvw" is 14
// characters, and with limit 10 only the 10-character piece gives way, to "abcde…", for 6 + 1 + 3
// = 10. When even ellipses do not fit, the result stays over the limit.
TEST(CardRecord, FitTextShortensOnlyTheVariablePieces) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"fits: unchanged", fit_text({"[#1](L) | ", shortened("Title"), " — now"}, 21), "[#1](L) | Title — now"},
      {"title shortened, link and words whole", fit_text({"[#1](L) | ", shortened("Titleé"), " — now"}, 21),
       "[#1](L) | Titl… — now"},
      {"down to the ellipsis alone", fit_text({"[#1](L) | ", shortened("Title"), " — now"}, 17), "[#1](L) | … — now"},
      {"kept pieces are never cut", fit_text({"[#1](L) | ", shortened("Title"), " — now"}, 5), "[#1](L) | … — now"},
      {"the longest piece gives way first", fit_text({shortened("abcdefghij"), "|", shortened("uvw")}, 10),
       "abcde…|uvw"},
      {"pieces of one length share the cut", fit_text({shortened("abcdef"), "|", shortened("uvwxyz")}, 10),
       "abcd…|uvw…"},
      {"down to the ellipsis each", fit_text({shortened("abcdef"), "|", shortened("uvwxyz")}, 3), "…|…"},
      {"items cut back to whole ones", fit_text({"to: ", whole_items("#1, #22, #333", ", ")}, 14), "to: #1, #22, …"},
      {"an item that fits whole stays", fit_text({"to: ", whole_items("#1, #22, #333", ", ")}, 17),
       "to: #1, #22, #333"},
      {"no whole item fits", fit_text({"to: ", whole_items("#1111, #2", ", ")}, 8), "to: …"},
      {"mentions by spaces", fit_text({whole_items("<@1> <@22> <@333>", " ")}, 12), "<@1> <@22> …"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected) << c.name;
    // Cuts land on character boundaries, so "Titleé" never loses half of "é".
    EXPECT_EQ(text::is_valid_utf8(c.text), true) << c.name;
  }
}

// The title keeps 255 characters plus "…", so kTitleLimit works out to 256. The description keeps
// 4095 plus "…", so it is 4096. The url and controls are untouched.
TEST(CardRecord, BoundCardKeepsDiscordLimits) {
  Card card = sample_card();
  card.title = repeat("t", 300);
  card.description = repeat("é", 5000);
  card.footer = repeat("f", 3000);
  const Card bounded = bound_card(card);
  EXPECT_EQ(text::scalar_count(bounded.title), kTitleLimit);
  EXPECT_EQ(bounded.title, repeat("t", 255) + "…");
  EXPECT_EQ(text::scalar_count(bounded.description), kDescriptionLimit);
  EXPECT_EQ(bounded.description, repeat("é", 4095) + "…");
  EXPECT_EQ(text::scalar_count(bounded.footer), kFooterLimit);
  EXPECT_EQ(bounded.url, card.url);
  EXPECT_EQ(bounded.controls, card.controls);

  // A card within the limits is left as it is.
  EXPECT_EQ(bound_card(sample_card()), sample_card());
}

TEST(CardRecord, CardsCompareInTheirBoundedForm) {
  // The card on Discord holds the cut title; the cycle's fresh card may hold
  // the whole one. They show the same thing, so the message is left alone.
  Card whole = sample_card();
  whole.title = repeat("t", 300);
  const Card posted = bound_card(whole);
  EXPECT_TRUE(cards_equal(whole, posted));
  EXPECT_TRUE(card_diff(whole, posted).empty());

  // Texts that differ only past the cut are the same card.
  Card other = whole;
  other.title = repeat("t", 299) + "u";
  EXPECT_TRUE(cards_equal(whole, other));

  // A difference inside the kept part still counts, in every bounded field.
  Card inside = whole;
  inside.title[0] = 'u';
  EXPECT_EQ(card_diff(inside, posted), std::vector<std::string>{"title"});
  Card long_description = sample_card();
  long_description.description = repeat("d", 5000);
  Card changed_description = long_description;
  // The description keeps indices 0 to 4094 and then "…". A change at 4094 shows in the diff,
  // while a change at 4095 falls past the cut.
  changed_description.description[4094] = 'x';
  EXPECT_EQ(card_diff(changed_description, bound_card(long_description)), std::vector<std::string>{"description"});
  changed_description.description[4094] = 'd';
  changed_description.description[4095] = 'x';
  EXPECT_TRUE(cards_equal(changed_description, bound_card(long_description)));

  // A cut text is not equal to its kept part alone: the ellipsis is part of it.
  Card longer = sample_card();
  // A footer over the limit ends in "…", so it differs from a shorter footer that was never cut.
  longer.footer = repeat("f", kFooterLimit + 5);
  Card shorter = sample_card();
  shorter.footer = repeat("f", kFooterLimit - 1);
  EXPECT_FALSE(cards_equal(shorter, longer));
}

}  // namespace
}  // namespace tess::board
