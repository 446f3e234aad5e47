#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The Bag line of a Request card: the line "🎒 carried: <@7> <@42>" at the end
// of the first paragraph of the card's description, which keeps a card's
// holders from one cycle to the next, and the id-set arithmetic that compares
// carried ids, the people reacting on a card and the Project's Tessarist
// roster. Pure text and list work; every function here is total.
namespace tess::board {

inline constexpr std::string_view kCarriedPrefix = "🎒 carried:";

// The ids mentioned on the first line beginning with "🎒 carried:" of the
// description's first paragraph (the text before its first blank line, the
// line breaks before and after it "\n" or "\r\n" alike), ascending
// and without repeats. A mention counts when its id part is a plain decimal
// that fits in 64 bits, with at most one leading "+"; nickname ("<@!7>") and
// role ("<@&9>") mentions and anything else are skipped. No such line: empty.
std::vector<std::uint64_t> parse_carried(std::string_view description);

// "🎒 carried:", then " <@{id}>" for each id, ascending and without repeats.
std::string render_carried_line(std::span<const std::uint64_t> ids);

// The description with every carried line taken out of its first paragraph
// and, when `ids` is not empty, one carried line of them put at the end of
// that paragraph. The first paragraph comes back with "\n" line ends ("\r\n"
// after a line that itself ends in "\r", so that reading it back gives the
// same lines) and no final line break; the text from the break before the
// first blank line on keeps its bytes. A text that would pass a card's
// kDescriptionLimit characters gets there by shortening the paragraph's other
// lines and the text after it (the longer first), never the carried line,
// which is the only record of its holders.
std::string render_carried_description(std::string_view description, std::span<const std::uint64_t> ids);

// A copy of the card with its description run through
// `render_carried_description`; every other field stays as it was.
template <class CardT>
requires requires(CardT& card, std::string text) {
  { card.description } -> std::convertible_to<std::string_view>;
  card.description = std::move(text);
}
CardT render_carried_post(CardT card, std::span<const std::uint64_t> ids) {
  card.description = render_carried_description(card.description, ids);
  return card;
}

// The ids of `ids` that are in the roster, in their order, repeats kept.
std::vector<std::uint64_t> retain_roster_ids(std::span<const std::uint64_t> ids, std::span<const std::uint64_t> roster);

struct BagDiff {
  std::vector<std::uint64_t> added;    // `current` less the second list's roster ids
  std::vector<std::uint64_t> current;  // the first list's roster ids, ascending, unique
  bool operator==(const BagDiff&) const = default;
};

// Both lists are first cut to their roster ids, sorted and made unique.
BagDiff diff_bag_carriers(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                          std::span<const std::uint64_t> roster);

struct BagMerge {
  std::vector<std::uint64_t> either;       // in exactly one of the two lists
  std::vector<std::uint64_t> both;         // in both lists
  std::vector<std::uint64_t> second_only;  // in the second list and not the first
  bool operator==(const BagMerge&) const = default;
};

// Both lists are first cut to their roster ids; every result is ascending and unique.
BagMerge merge_bag_carriers(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                            std::span<const std::uint64_t> roster);

}  // namespace tess::board
