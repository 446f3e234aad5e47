#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tess::text {

// A plain decimal that fits in 64 bits, with at most one leading "+" (the form
// of ids and numbers in the texts the system writes and reads back); none for
// an empty text, any other sign, whitespace or any other character.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view digits);

}  // namespace tess::text
