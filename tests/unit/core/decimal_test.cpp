/*
 * Tests two readers of unsigned 64-bit decimal text. parse_decimal accepts ASCII digits only and
 * says why it rejects a text. parse_u64_decimal accepts one optional leading plus and gives no
 * reason. Both accept leading zeros and fail beyond 18446744073709551615.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess {
namespace {

TEST(Decimal, ReadsDigitsAndSaysWhyOtherTextIsNoNumber) {
  struct Case {
    std::string text;
    tl::expected<std::uint64_t, DecimalFault> expected;
  };
  // 18446744073709551615 is the largest uint64_t; one more gives OutOfRange, and so do any longer
  // digit runs.
  const std::vector<Case> cases = {
      {"0", 0u},
      {"007", 7u},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", tl::unexpected(DecimalFault::OutOfRange)},
      {"99999999999999999999999", tl::unexpected(DecimalFault::OutOfRange)},
      {"", tl::unexpected(DecimalFault::NotDigits)},
      {"+1", tl::unexpected(DecimalFault::NotDigits)},
      {"-1", tl::unexpected(DecimalFault::NotDigits)},
      {" 1", tl::unexpected(DecimalFault::NotDigits)},
      {"1 ", tl::unexpected(DecimalFault::NotDigits)},
      {"1e3", tl::unexpected(DecimalFault::NotDigits)},
      {"\xD9\xA1", tl::unexpected(DecimalFault::NotDigits)},  // ARABIC-INDIC DIGIT ONE is no ASCII digit
      // Too large and not all digits: the stranger fault wins wherever it sits.
      {"99999999999999999999999x", tl::unexpected(DecimalFault::NotDigits)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.expected) << c.text;
}

TEST(Decimal, ReadsIdsWithOnePlusAtMost) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // A single leading plus is allowed here, unlike in parse_decimal; a lone or doubled plus is not.
  const std::vector<Case> cases = {
      {"42", 42u},
      {"007", 7u},
      {"+7", 7u},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"-7", std::nullopt},
      {" 7", std::nullopt},
      {"7a", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // FULLWIDTH DIGIT ONE is no ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u64_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tess
