/*
 * Checks message_link, which joins guild, channel and message ids into a Discord web-client link
 * in full 64-bit decimal, and escape_link_title, which splits each "](" with a space so a title
 * cannot close a link label.
 */
#include "board/links.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tess::board {
namespace {

TEST(BoardLinks, MessageLinkUnderDiscordsWebClient) {
  EXPECT_EQ(message_link(1, 2, 3), "https://discord.com/channels/1/2/3");
  EXPECT_EQ(message_link(UINT64_MAX, 1100000000000000000, 0),
            "https://discord.com/channels/18446744073709551615/1100000000000000000/0");
}

TEST(BoardLinks, TitleCannotCloseALinkLabel) {
  struct Case {
    std::string_view title;
    std::string escaped;
  };
  // Only the exact pair "](" is split; lone brackets and an already spaced "] (" stay as they are.
  const Case cases[] = {
      {"", ""},
      {"plain title", "plain title"},
      {"see [a](b)", "see [a] (b)"},
      {"[a](b) and [c](d)", "[a] (b) and [c] (d)"},
      {"]](", "]] ("},
      {"](](", "] (] ("},
      {"] (already", "] (already"},
      {"]", "]"},
      {"(", "("},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_link_title(c.title), c.escaped) << c.title;
}

}  // namespace
}  // namespace tess::board
