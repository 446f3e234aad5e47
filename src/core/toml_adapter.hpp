#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/record_reader.hpp"

// TOML reading: the one place that talks to the TOML parser. A document comes
// back as the top-level table's entries in the order they were written, with
// plain values. Records are read from a document with core/record_reader.hpp
// tables (see `read_record`).
namespace tess::toml {

struct Position {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based
};

struct Entry;

struct Value {
  enum class Kind { String, Integer, Float, Boolean, Date, Time, DateTime, Array, Table };

  Kind kind = Kind::String;
  std::string text;            // String: its content; Float and the date kinds: as written back
  std::int64_t integer = 0;    // Integer
  bool boolean = false;        // Boolean
  std::vector<Value> items;    // Array at the top level: its elements (their own contents are not kept)
  std::vector<Entry> members;  // Table: the whole document's entries (a nested table's are not kept)
  Position position;           // where the value starts
};

struct Entry {
  std::string key;
  Value value;
};

// The top-level table of a document, in document order.
using Document = std::vector<Entry>;

// Parses TOML text (a leading byte-order mark is skipped). A failure carries
// the parser's description with the line and column, e.g.
// "Error while parsing key-value pair: cannot redefine existing integer 'a' at line 2 column 5".
// Invalid UTF-8 and duplicate keys are parse failures, and so is a key nested
// more than 33 levels deep (refused before parsing: the parser would follow it
// until the stack overflows).
Result<Document> parse(std::string_view text);

// How a value is named in messages: `string "x"`, "integer `5`", "sequence", "map", ...
std::string describe(const Value& value);

// A failed field read, named by key and place:
// "{cause} for key `{key}` at line {line} column {column}".
Error at_key(const Error& cause, std::string_view key, const Value& value);

// Reads a record from TOML text with its table. Keys are matched exactly;
// undeclared keys are skipped whatever their value; the first declared key (in
// document order) whose value does not fit fails the read, named by
// `at_key`; then missing required fields fail in table order. Absent optional
// fields keep the value a default-constructed record gives them. TOML has no
// null, so an optional member is none only when its key is absent.
template <class R, class... Fields>
Result<R> read_record(std::string_view text, const records::Record<R, Fields...>& record) {
  TRY_ASSIGN(Document document, parse(text));
  Value table;
  table.kind = Value::Kind::Table;
  table.members = std::move(document);
  return record.read(table);
}

}  // namespace tess::toml

namespace tess::records {

template <>
struct Source<toml::Value> {
  using Value = toml::Value;
  static std::string describe(const Value& v) { return toml::describe(v); }
  static bool is_null(const Value&) { return false; }
  static std::optional<bool> as_bool(const Value& v) {
    if (v.kind != Value::Kind::Boolean) return std::nullopt;
    return v.boolean;
  }
  static const std::string* as_string(const Value& v) { return v.kind == Value::Kind::String ? &v.text : nullptr; }
  static bool is_integer(const Value& v) { return v.kind == Value::Kind::Integer; }
  static std::optional<std::uint64_t> as_unsigned(const Value& v) {
    if (v.kind != Value::Kind::Integer || v.integer < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.integer);
  }
  static const std::vector<Value>* as_array(const Value& v) {
    return v.kind == Value::Kind::Array ? &v.items : nullptr;
  }
  static bool is_object(const Value& v) { return v.kind == Value::Kind::Table; }
  template <class F>
  static Status each_member(const Value& v, F&& f) {
    for (const toml::Entry& entry : v.members) TRY(f(entry.key, entry.value));
    return {};
  }
  static Error locate(Error e, const Value&) { return e; }
  static Error in_field(const Error& e, std::string_view key, const Value& value) {
    return toml::at_key(e, key, value);
  }
};

}  // namespace tess::records
