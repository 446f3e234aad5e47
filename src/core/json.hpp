#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/record_reader.hpp"

// The generic JSON value (objects keep each key once, in ascending byte order).
// Records are read from it with core/record_reader.hpp: objects by key in
// byte order, arrays by position, null as an absent optional.
namespace tess::json {

using Value = nlohmann::json;

// Parses JSON text; a failure carries the parser's description.
Result<Value> parse(std::string_view text);
// Compact text (object members in byte order of their keys).
std::string dump_compact(const Value& value);
// Two-space indented text with no trailing newline.
std::string dump_pretty(const Value& value);

// How a value is named in a reading failure's message.
std::string describe(const Value& value);
// A string as such messages show it: in double quotes, with quotes,
// backslashes and control characters escaped by a backslash.
std::string debug_quoted(std::string_view s);
// A floating-point number as such messages show it (always with a '.' or an exponent).
std::string float_text(double d);

// Two-space indented text with no trailing newline; fails on text that is not
// valid UTF-8 (with the JSON library's description) instead of replacing it.
template <class J>
Result<std::string> dump_pretty_strict(const J& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tess::json

namespace tess::records {

template <>
struct Source<json::Value> {
  using Value = json::Value;
  static std::string describe(const Value& v) { return json::describe(v); }
  static bool is_null(const Value& v) { return v.is_null(); }
  static std::optional<bool> as_bool(const Value& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
  }
  static const std::string* as_string(const Value& v) { return v.get_ptr<const Value::string_t*>(); }
  static bool is_integer(const Value& v) { return v.is_number_integer(); }
  static std::optional<std::uint64_t> as_unsigned(const Value& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
  }
  static const std::vector<Value>* as_array(const Value& v) { return v.get_ptr<const Value::array_t*>(); }
  static bool is_object(const Value& v) { return v.is_object(); }
  template <class F>
  static Status each_member(const Value& v, F&& f) {
    for (const auto& [key, value] : v.items()) TRY(f(key, value));
    return {};
  }
  static Error locate(Error e, const Value&) { return e; }
  static Error in_field(Error e, std::string_view, const Value&) { return e; }
};

}  // namespace tess::records
