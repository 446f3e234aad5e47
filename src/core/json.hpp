#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// How deep arrays and objects may nest in text that parse() reads. Nothing
// the program reads nests more than a handful of levels; the bound keeps
// every walk over a parsed value (copies, dumps, record readers) to a few
// dozen frames of stack, whatever a peer sends.
inline constexpr std::size_t kMaxDepth = 64;

// Parses JSON text; a failure carries the parser's description. Text that
// nests arrays and objects deeper than kMaxDepth is refused with
// "JSON nesting deeper than 64 levels at byte {n}" ({n} counting from 1, the
// byte that opens the first array or object too deep).
Result<Value> parse(std::string_view text);
// Parses JSON text whatever its depth, keeping only the members of a
// top-level object that `keys` names; every other member is checked for
// well-formedness but never built. For reading the envelope of text that
// parse() refuses. Fails as parse() does on malformed text, and when the text
// is not an object.
Result<Value> parse_members(std::string_view text, std::initializer_list<std::string_view> keys);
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
