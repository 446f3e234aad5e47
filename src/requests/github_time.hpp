#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tess::requests {

// Seconds since 1970-01-01T00:00:00Z of a GitHub timestamp "YYYY-MM-DDTHH:MM:SSZ"
// (a fraction of the seconds is ignored). Only the month (1-12) and the day
// (1-31) are range-checked, so 2024-02-31 reads as 2024-03-02 and hour 25 as
// one hour into the next day. None for any other shape, for a field that is
// not a signed decimal integer, and for a value that does not fit 64 bits.
std::optional<std::int64_t> parse_github_timestamp(std::string_view text);

}  // namespace tess::requests
