#include "core/toml_adapter.hpp"

#include "core/json.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

namespace tess::toml {
namespace {

Position position_of(const ::toml::node& node) {
  const auto& begin = node.source().begin;
  return Position{begin.line, begin.column};
}

template <class T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Converts one node. Array elements are kept only for a top-level value: the
// records hold flat lists, and anything deeper is only ever skipped or named.
Value convert(const ::toml::node& node, bool keep_items) {
  Value v;
  v.position = position_of(node);
  switch (node.type()) {
    case ::toml::node_type::string:
      v.kind = Value::Kind::String;
      v.text = node.as_string()->get();
      break;
    case ::toml::node_type::integer:
      v.kind = Value::Kind::Integer;
      v.integer = node.as_integer()->get();
      break;
    case ::toml::node_type::floating_point:
      v.kind = Value::Kind::Float;
      v.text = json::float_text(node.as_floating_point()->get());
      break;
    case ::toml::node_type::boolean:
      v.kind = Value::Kind::Boolean;
      v.boolean = node.as_boolean()->get();
      break;
    case ::toml::node_type::date:
      v.kind = Value::Kind::Date;
      v.text = streamed(node.as_date()->get());
      break;
    case ::toml::node_type::time:
      v.kind = Value::Kind::Time;
      v.text = streamed(node.as_time()->get());
      break;
    case ::toml::node_type::date_time:
      v.kind = Value::Kind::DateTime;
      v.text = streamed(node.as_date_time()->get());
      break;
    case ::toml::node_type::array:
      v.kind = Value::Kind::Array;
      if (keep_items)
        for (const ::toml::node& item : *node.as_array()) v.items.push_back(convert(item, false));
      break;
    case ::toml::node_type::table:
    case ::toml::node_type::none:
      v.kind = Value::Kind::Table;
      break;
  }
  return v;
}

// The parser recurses once per level of a dotted key or table header and has
// no limit of its own there, so a key tens of thousands of levels deep
// overflows the stack. Real files never nest keys more than a few levels.
constexpr std::size_t kMaxKeyDots = 32;

// Where a run of text outside strings and comments, between two of
// "=[]{},", or a line break, first holds more than kMaxKeyDots dots. Such a
// run is a key (floats and times hold one dot each), so this bounds key depth.
std::optional<Position> too_deep_key(std::string_view t) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  std::size_t dots = 0;
  std::size_t i = 0;
  const auto skip_to = [&](std::string_view close, bool escapes, bool multiline) {
    while (i < t.size()) {
      if (escapes && t[i] == '\\') {
        ++i;  // the escaped character is never a delimiter
        if (i < t.size() && t[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
        ++i;
        continue;
      }
      if (t.compare(i, close.size(), close) == 0) {
        i += close.size();
        return;
      }
      if (t[i] == '\n') {
        if (!multiline) return;  // unterminated: the parser reports it
        ++line;
        line_start = i + 1;
      }
      ++i;
    }
  };
  while (i < t.size()) {
    const char c = t[i];
    if (t.compare(i, 3, "\"\"\"") == 0) {
      i += 3;
      skip_to("\"\"\"", true, true);
    } else if (t.compare(i, 3, "'''") == 0) {
      i += 3;
      skip_to("'''", false, true);
    } else if (c == '"') {
      ++i;
      skip_to("\"", true, false);
    } else if (c == '\'') {
      ++i;
      skip_to("'", false, false);
    } else if (c == '#') {
      while (i < t.size() && t[i] != '\n') ++i;
    } else {
      if (c == '\n') {
        ++line;
        line_start = i + 1;
      }
      if (c == '.' && ++dots > kMaxKeyDots) return Position{line, i - line_start + 1};
      if (c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == '\n') dots = 0;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Document> parse(std::string_view text) {
  if (auto at = too_deep_key(text))
    return failf("key nested more than {} levels deep at line {} column {}", kMaxKeyDots + 1, at->line, at->column);
  try {
    const ::toml::table table = ::toml::parse(text);
    Document document;
    for (auto&& [key, node] : table) document.push_back(Entry{std::string(key.str()), convert(node, true)});
    // The parser's table is ordered by key; readers report the first bad key
    // as written, so restore the document's order.
    std::stable_sort(document.begin(), document.end(), [](const Entry& a, const Entry& b) {
      if (a.value.position.line != b.value.position.line) return a.value.position.line < b.value.position.line;
      return a.value.position.column < b.value.position.column;
    });
    return document;
  } catch (const ::toml::parse_error& e) {
    const auto& begin = e.source().begin;
    return failf("{} at line {} column {}", e.description(), begin.line, begin.column);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::String:
      return "string " + json::debug_quoted(value.text);
    case Value::Kind::Integer:
      return fmt::format("integer `{}`", value.integer);
    case Value::Kind::Float:
      return fmt::format("floating point `{}`", value.text);
    case Value::Kind::Boolean:
      return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case Value::Kind::Date:
      return fmt::format("date `{}`", value.text);
    case Value::Kind::Time:
      return fmt::format("time `{}`", value.text);
    case Value::Kind::DateTime:
      return fmt::format("datetime `{}`", value.text);
    case Value::Kind::Array:
      return "sequence";
    case Value::Kind::Table:
      return "map";
  }
  return "unknown value";
}

Error at_key(const Error& cause, std::string_view key, const Value& value) {
  return Error(fmt::format("{} for key `{}` at line {} column {}", cause.full(), key, value.position.line,
                           value.position.column));
}

}  // namespace tess::toml
