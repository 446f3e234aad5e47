#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The generic JSON value (objects keep each key once, in ascending byte order)
// and typed reading of records from it. Reading failures carry the texts
// "missing field `{}`", "invalid type: {}, expected {}", "invalid value: {},
// expected {}" and "invalid length {}, expected {}".
namespace tess::json {

using Value = nlohmann::json;

// Parses JSON text; a failure carries the parser's description.
Result<Value> parse(std::string_view text);
// Compact text (object members in byte order of their keys).
std::string dump_compact(const Value& value);
// Two-space indented text with no trailing newline.
std::string dump_pretty(const Value& value);

// How an unexpected value is named in an "invalid type" message.
std::string describe(const Value& value);
// A string as such messages show it: in double quotes, with quotes,
// backslashes and control characters escaped by a backslash.
std::string debug_quoted(std::string_view s);
// A floating-point number as such messages show it (always with a '.' or an exponent).
std::string float_text(double d);

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);

Result<std::uint64_t> read_u64(const Value& v);
Result<std::string> read_string(const Value& v);
Result<std::optional<std::string>> read_optional_string(const Value& v);
Result<bool> read_bool(const Value& v);

template <class T>
using Reader = std::function<Result<T>(const Value&)>;

template <class T>
Result<std::vector<T>> read_sequence(const Value& v, const Reader<T>& element) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = element(item);
    if (!r) return fail(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

// One field of a record: its JSON key, whether absence fails the read, and
// how a present value is stored into the record.
template <class R>
struct Field {
  std::string_view key;
  bool required;
  Status (*read)(const Value& v, R& record);
};

// Reads a record from an object (by key, keys taken in byte order, unknown keys
// skipped) or an array (by position). Fields absent from the input keep the
// value a default-constructed record gives them.
template <class R>
Result<R> read_record(const Value& v, std::span<const Field<R>> fields, std::string_view expected,
                      std::string_view positional) {
  R record{};
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        TRY(fields[i].read(value, record));
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].key));
    return record;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < fields.size() && i < n; ++i) TRY(fields[i].read(v[i], record));
    for (std::size_t i = n; i < fields.size(); ++i)
      if (fields[i].required) return fail(invalid_length(i, positional));
    if (n > fields.size()) return fail(invalid_length(n, "fewer elements in array"));
    return record;
  }
  return fail(invalid_type(v, expected));
}

}  // namespace tess::json
