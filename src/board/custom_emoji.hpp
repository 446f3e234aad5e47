#pragma once

#include <string>
#include <string_view>

namespace tess::board {

// The text with every Discord custom emoji token ("<:name:id>", or
// "<a:name:id>" for an animated one) written ":name:", the form that reads
// the same in an embed, where such tokens do not render. A name is one or
// more ASCII letters, digits, "_" or "~"; an id one or more ASCII digits.
// Anything else, a broken token included, is copied unchanged.
std::string flatten_custom_emoji(std::string_view text);

}  // namespace tess::board
