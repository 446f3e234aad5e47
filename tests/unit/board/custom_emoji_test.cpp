#include "board/custom_emoji.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tess::board {
namespace {

TEST(CustomEmoji, TokensBecomeTheirNameBetweenColons) {
  struct Case {
    std::string_view text;
    std::string flat;
  };
  const Case cases[] = {
      {"<a:party_blob:123>", ":party_blob:"},
      {"<:ok:1>", ":ok:"},
      {"go <:ship_it~1:42> now <a:z:7>!", "go :ship_it~1: now :z:!"},
      {"<<:x:1>", "<:x:"},                 // the first "<" starts no token
      {"<:x:1><:y:2>", ":x::y:"},          // back to back
      {"<:bad name:1>", "<:bad name:1>"},  // a space in the name
      {"<:x:>", "<:x:>"},                  // empty id
      {"<::1>", "<::1>"},                  // empty name
      {"<:x:12a>", "<:x:12a>"},            // a letter in the id
      {"<:x:1", "<:x:1"},                  // not closed
      {"<b:x:1>", "<b:x:1>"},              // only "a" marks an animated emoji
      {"<aa:x:1>", "<aa:x:1>"},
      {"<:é:1>", "<:é:1>"},  // names are ASCII
      {"<@42> <#7> <t:1700000000:t>", "<@42> <#7> <t:1700000000:t>"},
      {"a < b > c", "a < b > c"},
      {"<", "<"},
      {"<a", "<a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(flatten_custom_emoji(c.text), c.flat) << c.text;
}

}  // namespace
}  // namespace tess::board
