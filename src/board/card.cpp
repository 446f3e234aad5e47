#include "board/card.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"

namespace tess::board {

namespace {

constexpr std::string_view kCutMark = "…";

// The byte length of the first `count` characters of `s` (all of `s` when it
// has fewer). A byte that does not start a well-formed sequence counts as one
// character, so any input is cut somewhere safe.
std::size_t prefix_bytes(std::string_view s, std::size_t count) {
  std::size_t pos = 0;
  char32_t c = 0;
  for (std::size_t n = 0; n < count && pos < s.size(); ++n) {
    const std::size_t len = text::decode_at(s, pos, c);
    pos += len == 0 ? 1 : len;
  }
  return pos;
}

bool texts_equal_bounded(std::string_view a, std::string_view b, std::size_t limit) {
  // A text of at most `limit` bytes has at most `limit` characters: nothing to cut.
  if (a.size() <= limit && b.size() <= limit) return a == b;
  return bound_text(a, limit) == bound_text(b, limit);
}

bool images_equal(const std::optional<CardImage>& a, const std::optional<CardImage>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->name == b->name;
}

}  // namespace

std::string bound_text(std::string_view text, std::size_t limit) {
  if (limit == 0) return {};
  const std::size_t keep = prefix_bytes(text, limit - 1);
  if (keep == text.size() || prefix_bytes(text.substr(keep), 1) == text.size() - keep) {
    // At most one character follows the first limit - 1: the text fits.
    return std::string(text);
  }
  return std::string(text.substr(0, keep)) + "…";
}

std::string fit_text(std::span<const TextPiece> pieces, std::size_t limit) {
  std::vector<std::size_t> counts;
  counts.reserve(pieces.size());
  std::size_t fixed = 0;
  std::size_t variable = 0;
  std::size_t longest = 0;
  for (const TextPiece& piece : pieces) {
    counts.push_back(text::scalar_count(piece.text));
    (piece.fit == TextPiece::Fit::Keep ? fixed : variable) += counts.back();
    if (piece.fit != TextPiece::Fit::Keep) longest = std::max(longest, counts.back());
  }
  std::string out;
  if (fixed + variable <= limit) {
    for (const TextPiece& piece : pieces) out += piece.text;
    return out;
  }

  // The longest pieces give way first: every shortenable piece is cut to at
  // most `cap` characters, the largest cap (at least 1, for "…") that fits.
  const std::size_t room = limit > fixed ? limit - fixed : 0;
  const auto capped = [&](std::size_t cap) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (pieces[i].fit != TextPiece::Fit::Keep) sum += std::min(counts[i], cap);
    return sum;
  };
  std::size_t low = 1;
  std::size_t high = longest;
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (capped(mid) <= room)
      low = mid;
    else
      high = mid - 1;
  }
  const std::size_t cap = low;
  // What the cap leaves unused goes, a character each, to the first pieces it cut.
  std::size_t spare = room > capped(cap) ? room - capped(cap) : 0;

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const TextPiece& piece = pieces[i];
    if (piece.fit == TextPiece::Fit::Keep || counts[i] <= cap) {
      out += piece.text;
      continue;
    }
    std::size_t keep = cap;
    if (spare > 0) {
      ++keep;
      --spare;
    }
    std::string cut = bound_text(piece.text, keep);
    if (piece.fit == TextPiece::Fit::WholeItems && cut != piece.text) {
      // Back to the end of the last separator kept: no item is shown in part.
      const std::string_view kept = std::string_view(cut).substr(0, cut.size() - kCutMark.size());
      const std::size_t last = piece.separator.empty() ? std::string_view::npos : kept.rfind(piece.separator);
      cut = last == std::string_view::npos
                ? std::string(kCutMark)
                : fmt::format("{}{}", kept.substr(0, last + piece.separator.size()), kCutMark);
    }
    out += cut;
  }
  return out;
}

std::string fit_text(std::initializer_list<TextPiece> pieces, std::size_t limit) {
  return fit_text(std::span<const TextPiece>(pieces.begin(), pieces.size()), limit);
}

Card bound_card(Card card) {
  if (card.title.size() > kTitleLimit) card.title = bound_text(card.title, kTitleLimit);
  if (card.description.size() > kDescriptionLimit) card.description = bound_text(card.description, kDescriptionLimit);
  if (card.footer.size() > kFooterLimit) card.footer = bound_text(card.footer, kFooterLimit);
  return card;
}

bool cards_equal(const Card& a, const Card& b) {
  return a.color == b.color && texts_equal_bounded(a.title, b.title, kTitleLimit) && a.url == b.url &&
         texts_equal_bounded(a.description, b.description, kDescriptionLimit) &&
         texts_equal_bounded(a.footer, b.footer, kFooterLimit) && images_equal(a.image, b.image) &&
         a.controls == b.controls;
}

std::vector<std::string> card_diff(const Card& fresh, const Card& stored) {
  std::vector<std::string> words;
  if (!texts_equal_bounded(fresh.title, stored.title, kTitleLimit)) words.emplace_back("title");
  if (fresh.url != stored.url) words.emplace_back("url");
  if (!texts_equal_bounded(fresh.description, stored.description, kDescriptionLimit)) words.emplace_back("description");
  if (!texts_equal_bounded(fresh.footer, stored.footer, kFooterLimit)) words.emplace_back("footer");
  if (fresh.color != stored.color) words.emplace_back("color");
  if (!images_equal(fresh.image, stored.image)) words.emplace_back("image");
  if (fresh.controls != stored.controls) words.emplace_back("controls");
  return words;
}

}  // namespace tess::board
