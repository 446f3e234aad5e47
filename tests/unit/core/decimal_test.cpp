#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tess::text {
namespace {

TEST(ParseU64Decimal, PlainDigitsWithOnePlusAtMost) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},  // leading zeros are still decimal
      {"+7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one past 64 bits
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"-7", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"!7", std::nullopt},
      {"&9", std::nullopt},
      {"7a", std::nullopt},
      {"１", std::nullopt},  // a full-width digit is no ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u64_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tess::text
