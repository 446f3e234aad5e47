#include "core/civil_date.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tess {
namespace {

TEST(CivilDate, DaysAndDatesConvertBothWays) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  };
  const std::vector<Case> cases = {
      {0, {1970, 1, 1}},       {-1, {1969, 12, 31}},     {59, {1970, 3, 1}},  // 1970 is no leap year
      {11016, {2000, 2, 29}},                                                 // a year divisible by 400 is one
      {47541, {2100, 3, 1}},                                                  // one divisible by 100 alone is not
      {19675, {2023, 11, 14}}, {2932897, {10000, 1, 1}}, {-719468, {0, 3, 1}},
      {-719469, {0, 2, 29}},  // year 0 is a leap year
      {-719529, {-1, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
  }
}

TEST(CivilDate, TheWholeRangeConvertsWithoutOverflow) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t days : {kMin, kMin + 1, kMax - 1, kMax}) {
    const CivilDate date = civil_from_days(days);
    EXPECT_EQ(days_from_civil(date.year, date.month, date.day), days) << days;
  }
  // Dates whose day count does not fit, and months that do not exist, give none.
  EXPECT_EQ(days_from_civil(kMax, 12, 31), std::nullopt);
  EXPECT_EQ(days_from_civil(kMin, 1, 1), std::nullopt);
  EXPECT_EQ(days_from_civil(2000, 1, kMax), std::nullopt);
  EXPECT_EQ(days_from_civil(2000, 0, 1), std::nullopt);
  EXPECT_EQ(days_from_civil(2000, 13, 1), std::nullopt);
}

}  // namespace
}  // namespace tess
