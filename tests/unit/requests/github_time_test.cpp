// Reading GitHub's timestamps into seconds since the epoch.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "requests/github_time.hpp"

namespace tess::requests {
namespace {

TEST(GithubTimestamp, ReadsTheTimestampForm) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-03-01T00:00:00Z", 1709251200},
      {"2000-02-29T12:34:56Z", 951827696},
      {"1969-12-31T23:59:59Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200},
      // Only month and day are range-checked.
      {"2024-02-31T00:00:00Z", 1709337600},
      {"2024-03-01T25:00:00Z", 1709251200 + 25 * 3600},
      {"2024-03-01T00:61:75Z", 1709251200 + 61 * 60 + 75},
      {"2024-03-01T-1:00:00Z", 1709251200 - 3600},
      {"1970-01-01T00:00:-9223372036854775808Z", std::numeric_limits<std::int64_t>::min()},
      // A fraction is ignored; a leading '+' is a sign.
      {"2024-03-01T00:00:00.123Z", 1709251200},
      {"2024-03-01T00:00:00.Z", 1709251200},
      {"+2024-03-01T00:00:00Z", 1709251200},
      {"2024-+3-01T00:00:00Z", 1709251200},
      // Text after the third date or time field is not examined.
      {"2024-03-01-junk T00:00:00:junkZ", 1709251200},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_github_timestamp(c.text), std::optional(c.seconds)) << c.text;
}

TEST(GithubTimestamp, RefusesOtherShapes) {
  const std::vector<std::string> cases = {
      "",
      "Z",
      "2024-03-01T00:00:00",   // no Z
      "2024-03-01 00:00:00Z",  // no T
      "2024-13-01T00:00:00Z",  // month 13
      "2024-00-01T00:00:00Z",
      "2024-03-00T00:00:00Z",  // day 0
      "2024-03-32T00:00:00Z",
      "2024-03-01T00:00Z",  // no seconds field
      "2024-03T00:00:00Z",
      "2024-03-01T00:00:xxZ",
      "2024-03-01T00:00:+Z",  // a lone sign
      "2024-03-01T00:00:+-1Z",
      "2024-03-01T00:00: 1Z",
      "2024-03-01T00:00:00z",
      "2024--03-01T00:00:00Z",
      "99999999999999999999-01-01T00:00:00Z",  // the field overflows
      // The fields fit but the total does not.
      "9223372036854775807-01-01T00:00:00Z",
      "2024-03-01T9223372036854775807:00:00Z",
      "2024-03-01T00:00:9223372036854775807Z",
  };
  for (const auto& text : cases) EXPECT_EQ(parse_github_timestamp(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tess::requests
