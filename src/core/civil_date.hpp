#pragma once

#include <cstdint>
#include <optional>

// Dates in the proleptic Gregorian calendar, counted in days from 1970-01-01.
namespace tess {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

// Days from 1970-01-01 to the given date (negative before it). The month is
// 1..12; the day is taken as given, so day 0 or 31 of a short month count on
// from the month's first day. None when the count does not fit.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// The date `days` days after 1970-01-01 (before it, for a negative count).
CivilDate civil_from_days(std::int64_t days);

}  // namespace tess
