#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/card.hpp"
#include "requests/refs.hpp"

// Readers of the identity that cards, bot posts and custom ids carry in text.
// Each gives none for text that does not have its form and reports nothing.
namespace tess::board {

// The reference a Request or Milestone card names in its footer: the text
// before the first " · ", trimmed, read by requests::parse_qualified_ref.
std::optional<requests::QualifiedRef> parse_footer_ref(std::string_view footer);

// The reference of a plain bot post: the first line that begins "ref: " is
// read, untrimmed, by requests::parse_qualified_ref; a malformed one gives none even when a later line is good.
std::optional<requests::QualifiedRef> find_ref_line(std::string_view text);

// The release a post announces: from a card's footer "release: {tag}", else
// from the text's first line of that form; both trimmed; an empty tag is none.
std::optional<std::string> release_tag_of_post(std::string_view text, const Card* card);

// The State a card shows, lower-cased: the second "·" piece of the first line
// of its description, without whitespace and backticks around it. None when
// the description is empty or its first line has no "·". A card with no
// State label shows "?".
std::optional<std::string> card_state_word(const Card& card);

}  // namespace tess::board
