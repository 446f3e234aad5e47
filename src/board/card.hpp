#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A card: the one in-memory form of a bot post that shows a Request, a
// Milestone, a release or a staging post (one embed, at most one row of
// buttons, at most one image).
namespace tess::board {

// The file a card shows as its image. A card read back from Discord knows the
// name only, so its URL is empty.
struct CardImage {
  std::string name;
  std::string url;  // where the image is downloaded from
  bool operator==(const CardImage&) const = default;
};

struct Card {
  std::string title;
  std::string url;  // link of the title; empty for none
  std::string description;
  // Carries the card's identity: "owner/repo#N" before the first " · "
  // (Request and Milestone cards), "release: " and a tag, or a staging marker.
  std::string footer;
  std::vector<std::string> controls;  // custom ids of the buttons, in row order
  std::optional<CardImage> image;
  std::uint32_t color = 0;  // 24-bit RGB
  bool operator==(const Card&) const = default;
};

// What Discord accepts, in characters (Unicode scalar values). A card longer
// than this is refused whole, so every card is kept within it.
inline constexpr std::size_t kTitleLimit = 256;
inline constexpr std::size_t kDescriptionLimit = 4096;
inline constexpr std::size_t kFooterLimit = 2048;
inline constexpr std::size_t kButtonLabelLimit = 80;

// The most characters Discord accepts in a message's content.
inline constexpr std::size_t kMessageLimit = 2000;

// The text itself when it has at most `limit` characters; otherwise its first
// `limit` - 1 characters followed by "…", so the result has exactly `limit`.
std::string bound_text(std::string_view text, std::size_t limit);

// One piece of a text that fit_text puts together: kept whole (the fixed
// words, links and markers readers parse back), shortened by bound_text (a
// title or a name), or cut back to its last whole item (a list whose items
// are joined by `separator`) followed by "…". The text is borrowed.
struct TextPiece {
  enum class Fit { Keep, Shorten, WholeItems };
  TextPiece(std::string_view piece) : text(piece) {}
  TextPiece(const std::string& piece) : text(piece) {}
  TextPiece(const char* piece) : text(piece) {}
  TextPiece(std::string_view piece, Fit how, std::string_view between = {})
      : text(piece), fit(how), separator(between) {}
  std::string_view text;
  Fit fit = Fit::Keep;
  std::string_view separator;
};

inline TextPiece shortened(std::string_view text) { return {text, TextPiece::Fit::Shorten}; }
inline TextPiece whole_items(std::string_view text, std::string_view separator) {
  return {text, TextPiece::Fit::WholeItems, separator};
}

// The pieces joined, unchanged when that has at most `limit` characters.
// Otherwise the longest shortenable pieces give way first: each is cut to a
// common length (down to "…" alone), the largest that lets the text fit, so
// a long title is shortened before a short list and a long list before a
// short title. Kept pieces are never cut: a text whose kept pieces alone pass
// the limit stays too long.
std::string fit_text(std::span<const TextPiece> pieces, std::size_t limit);
std::string fit_text(std::initializer_list<TextPiece> pieces, std::size_t limit);

// The card with its title, description and footer bounded to Discord's limits.
Card bound_card(Card card);

// Whether two cards show the same thing once both are bounded: colour, title,
// url, description, footer, image name (never its URL) and the controls in
// order. A composed card and the same card read back from Discord are equal,
// and a text cut to its limit does not make a card look changed every cycle.
bool cards_equal(const Card& a, const Card& b);

// The words of the fields in which the bounded cards differ, in the order
// "title", "url", "description", "footer", "color", "image", "controls";
// empty exactly when cards_equal holds.
std::vector<std::string> card_diff(const Card& fresh, const Card& stored);

}  // namespace tess::board
