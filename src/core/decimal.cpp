/*
 * Parses unsigned decimal text into 64-bit values: the strict form says why it failed, the lenient
 * form allows one plus sign.
 */
#include "core/decimal.hpp"

#include <algorithm>
#include <limits>

namespace tess {

tl::expected<std::uint64_t, DecimalFault> parse_decimal(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return tl::unexpected(DecimalFault::NotDigits);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiply so nothing wraps: from 1844674407370955161 the digit 5 gives
    // 2^64 - 1, while 6 is OutOfRange.
    if (value > (kMax - digit) / 10) return tl::unexpected(DecimalFault::OutOfRange);
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto value = parse_decimal(digits);
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

}  // namespace tess
