/*
 * Parses a GitHub UTC timestamp into Unix seconds. The text is cut into date and time fields, and
 * each field is read as a signed 64-bit decimal. The date becomes a day count through
 * days_from_civil. The parts are summed with overflow-checked multiply and add, so any overflow
 * yields none rather than a wrapped value.
 */
#include "requests/github_time.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "core/civil_date.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"

namespace tess::requests {
namespace {

// An optional single sign, then one or more ASCII digits and nothing else.
std::optional<std::int64_t> parse_field(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  // The magnitude is read unsigned so that the most negative value still fits.
  const auto magnitude = parse_decimal(field);
  // The limit is 2^63−1, plus one when the sign is negative, because -9223372036854775808 fits
  // int64 even though its magnitude does not.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (!magnitude || *magnitude > limit) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  if (*magnitude == 0) return 0;
  // Negating magnitude−1 and then subtracting 1 stays in range. For magnitude 2^63 it gives
  // −(2^63−1)−1, the most negative int64, whereas negating 2^63 directly would overflow.
  return -static_cast<std::int64_t>(*magnitude - 1) - 1;
}

// The first `N` pieces of `text` cut at `separator`; none when there are fewer.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> first_fields(std::string_view text, std::string_view separator) {
  const std::vector<std::string_view> pieces = text::split(text, separator);
  if (pieces.size() < N) return std::nullopt;
  std::array<std::string_view, N> fields;
  std::copy_n(pieces.begin(), N, fields.begin());
  return fields;
}

bool mul(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

}  // namespace

std::optional<std::int64_t> parse_github_timestamp(std::string_view text) {
  if (text.empty() || text.back() != 'Z') return std::nullopt;
  text.remove_suffix(1);
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;

  const auto date = first_fields<3>(text.substr(0, t), "-");
  const auto time = first_fields<3>(text.substr(t + 1), ":");
  if (!date || !time) return std::nullopt;
  // The seconds field is cut at its first dot, so "45.123" reads as 45; without a dot, find
  // returns npos and substr keeps the whole field.
  const std::string_view seconds_text = (*time)[2].substr(0, (*time)[2].find('.'));

  const auto year = parse_field((*date)[0]);
  const auto month = parse_field((*date)[1]);
  const auto day = parse_field((*date)[2]);
  const auto hour = parse_field((*time)[0]);
  const auto minute = parse_field((*time)[1]);
  const auto second = parse_field(seconds_text);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

  const auto days = days_from_civil(*year, *month, *day);
  if (!days) return std::nullopt;
  std::int64_t total = 0;
  std::int64_t part = 0;
  // As an example, 1970-01-02T00:00:01Z gives 1 day, so the total is 86400 + 0 + 0 + 1 = 86401.
  if (!mul(*days, 86400, total)) return std::nullopt;
  if (!mul(*hour, 3600, part) || !add(total, part, total)) return std::nullopt;
  if (!mul(*minute, 60, part) || !add(total, part, total)) return std::nullopt;
  if (!add(total, *second, total)) return std::nullopt;
  return total;
}

}  // namespace tess::requests
