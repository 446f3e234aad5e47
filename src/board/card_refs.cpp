/*
 * Reads back the identity a bot post carries as text: the qualified reference of a card's footer
 * or of a post's "ref: " line, a release tag, and the State word in a card's description.
 */
#include "board/card_refs.hpp"

#include "core/text.hpp"

namespace tess::board {

namespace {

constexpr std::string_view kMiddleDot = "·";  // U+00B7
constexpr std::string_view kFooterSeparator = " · ";
constexpr std::string_view kReleasePrefix = "release: ";
constexpr std::string_view kRefLinePrefix = "ref: ";

// The first line of a text, without its "\n" or "\r\n".
std::string_view first_line(std::string_view text) {
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  std::string_view line = text.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> release_tag_in(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (!text::starts_with(trimmed, kReleasePrefix)) return std::nullopt;
  const std::string_view tag = text::trim(trimmed.substr(kReleasePrefix.size()));
  if (tag.empty()) return std::nullopt;
  return std::string(tag);
}

}  // namespace

std::optional<requests::QualifiedRef> parse_footer_ref(std::string_view footer) {
  const std::size_t sep = footer.find(kFooterSeparator);
  // Without the separator, find gives npos and substr keeps the whole footer, which is then
  // trimmed and parsed.
  return requests::parse_qualified_ref(text::trim(footer.substr(0, sep)));
}

std::optional<requests::QualifiedRef> find_ref_line(std::string_view text) {
  while (true) {
    const std::string_view line = first_line(text);
    // The first line starting with the prefix decides, even when its reference does not parse.
    if (text::starts_with(line, kRefLinePrefix))
      return requests::parse_qualified_ref(line.substr(kRefLinePrefix.size()));
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    text.remove_prefix(nl + 1);
  }
}

std::optional<std::string> release_tag_of_post(std::string_view text, const Card* card) {
  // The footer's tag wins; the text's first line is read only when there is no card or its footer
  // holds no tag.
  if (card != nullptr)
    if (auto tag = release_tag_in(card->footer)) return tag;
  return release_tag_in(first_line(text));
}

std::optional<std::string> card_state_word(const Card& card) {
  const std::string_view line = first_line(card.description);
  const std::size_t first = line.find(kMiddleDot);
  if (first == std::string_view::npos) return std::nullopt;
  // The piece between the first and second middle dot: for "Request · `Open` · x" it is " `Open`
  // ", which trims, loses its backticks and lowers to "open".
  std::string_view piece = line.substr(first + kMiddleDot.size());
  piece = piece.substr(0, piece.find(kMiddleDot));
  piece = text::trim(piece);
  while (!piece.empty() && piece.front() == '`') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == '`') piece.remove_suffix(1);
  return text::to_lower(text::trim(piece));
}

}  // namespace tess::board
