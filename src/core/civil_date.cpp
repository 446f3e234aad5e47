#include "core/civil_date.hpp"

namespace tess {
namespace {

// Both functions count in 400-year eras of 146097 days that begin on 1 March,
// so a leap day is the last day of its year and needs no special case.
constexpr std::int64_t kDaysPerEra = 146097;
constexpr std::int64_t kEpochFromMarchZero = 719468;  // days from 0000-03-01 to 1970-01-01

// a / b rounded down, for b > 0, without overflow anywhere in a's range.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : (a + 1) / b - 1; }

}  // namespace

std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (month < 1 || month > 12) return std::nullopt;
  std::int64_t y = year;
  if (month <= 2 && __builtin_sub_overflow(year, 1, &y)) return std::nullopt;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = (y % 400 + 400) % 400;
  const std::int64_t mp = month <= 2 ? month + 9 : month - 3;
  std::int64_t doy = 0;
  if (__builtin_add_overflow((153 * mp + 2) / 5 - 1, day, &doy)) return std::nullopt;
  std::int64_t doe = 0;
  if (__builtin_add_overflow(yoe * 365 + yoe / 4 - yoe / 100, doy, &doe)) return std::nullopt;
  // days = era * kDaysPerEra + doe - kEpochFromMarchZero, grouped so that no
  // partial sum overflows when the whole fits: for a later era five eras are
  // moved into the (then positive) day part.
  const std::int64_t eras = era > 0 ? era - 5 : era;
  const std::int64_t part = era > 0 ? doe + 5 * kDaysPerEra - kEpochFromMarchZero : doe - kEpochFromMarchZero;
  std::int64_t days = 0;
  if (__builtin_mul_overflow(eras, kDaysPerEra, &days) || __builtin_add_overflow(days, part, &days))
    return std::nullopt;
  return days;
}

CivilDate civil_from_days(std::int64_t days) {
  // Shifting the count to the March-based epoch first could overflow at the
  // ends of the range; split whole eras off the raw count instead.
  const std::int64_t whole_eras = floor_div(days, kDaysPerEra);
  std::int64_t rest = (days % kDaysPerEra + kDaysPerEra) % kDaysPerEra + kEpochFromMarchZero;
  const std::int64_t era = whole_eras + rest / kDaysPerEra;
  rest %= kDaysPerEra;
  const auto doe = static_cast<std::uint64_t>(rest);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

}  // namespace tess
