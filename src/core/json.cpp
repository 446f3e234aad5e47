#include "core/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "core/escape.hpp"

namespace tess::json {
namespace {

// The offset of the bracket that opens the first array or object nested
// deeper than kMaxDepth, if any: one pass over the text, counting brackets
// outside strings. On malformed text the count may be off, but the parser
// then refuses the text in any case.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  // nlohmann's parser keeps its own stack on the heap, but copying, dumping
  // and reading a value recurse once per level: a value too deep is never made.
  if (const auto at = too_deep_at(text))
    return fail(fmt::format("JSON nesting deeper than {} levels at byte {}", kMaxDepth, *at + 1));
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Result<Value> parse_members(std::string_view text, std::initializer_list<std::string_view> keys) {
  // The parser asks before it stores each key; a member it is told to drop
  // is still parsed, but neither it nor anything inside it is built.
  const auto keep = [&keys](int depth, Value::parse_event_t event, Value& parsed) {
    if (event != Value::parse_event_t::key || depth != 1) return true;
    const std::string& key = parsed.get_ref<const std::string&>();
    for (const std::string_view wanted : keys)
      if (key == wanted) return true;
    return false;
  };
  try {
    Value value = Value::parse(text.begin(), text.end(), keep);
    if (!value.is_object()) return fail(fmt::format("expected a JSON object, found {}", describe(value)));
    return value;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

std::string dump_compact(const Value& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_pretty(const Value& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string debug_quoted(std::string_view s) {
  // Control characters of ASCII only; other text, and bytes of no UTF-8
  // sequence, as they are.
  static constexpr text::EscapeRules kRules{.nul_as_zero = true};
  return text::quoted(s, kRules);
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Value::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::discarded:
      return "discarded value";
  }
  return "unknown value";
}

}  // namespace tess::json
