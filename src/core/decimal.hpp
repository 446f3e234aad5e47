#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

namespace tess {

enum class DecimalFault {
  NotDigits,   // empty, or a character other than 0-9 (a sign or a space included)
  OutOfRange,  // all digits, but above 2^64 - 1
};

// The value of a run of ASCII decimal digits (leading zeros allowed). A text
// that is both too large and not all digits is NotDigits.
tl::expected<std::uint64_t, DecimalFault> parse_decimal(std::string_view digits);

// The form of ids and numbers in the texts the system writes and reads back:
// `parse_decimal` after at most one leading "+"; none for anything else.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view digits);

}  // namespace tess
