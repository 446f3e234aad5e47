#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// TOML reading: the one place that talks to the TOML parser. A document comes
// back as the top-level table's entries in the order they were written, with
// plain values; typed reading of records from it produces the system's texts
// "missing field `{}`", "invalid type: {}, expected {}" and
// "invalid value: {}, expected {}".
namespace tess::toml {

struct Position {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based
};

struct Value {
  enum class Kind { String, Integer, Float, Boolean, Date, Time, DateTime, Array, Table };

  Kind kind = Kind::String;
  std::string text;          // String: its content; Float and the date kinds: as written back
  std::int64_t integer = 0;  // Integer
  bool boolean = false;      // Boolean
  std::vector<Value> items;  // Array at the top level: its elements (their own contents are not kept)
  Position position;         // where the value starts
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

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error missing_field(std::string_view key);

// Unsigned integers take a TOML integer from 0 up to the type's limit; a
// negative or too large integer is an invalid value, anything else an invalid type.
Result<std::uint64_t> read_u64(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::vector<std::string>> read_string_list(const Value& v);

// One field of a record: its key, whether absence fails the read, and how a
// present value is stored into the record.
template <class R>
struct Field {
  std::string_view key;
  bool required;
  Status (*read)(const Value& v, R& record);
};

// A failed field read, named by key and place:
// "{cause} for key `{key}` at line {line} column {column}".
Error at_key(const Error& cause, const Entry& entry);

// Reads a record from TOML text. Keys are matched exactly; undeclared keys are
// skipped whatever their value; the first declared key (in document order)
// whose value does not fit fails the read; then missing required fields fail
// in declaration order. Absent optional fields keep the value a
// default-constructed record gives them.
template <class R>
Result<R> read_record(std::string_view text, std::span<const Field<R>> fields) {
  TRY_ASSIGN(const Document document, parse(text));
  R record{};
  std::vector<bool> seen(fields.size(), false);
  for (const Entry& entry : document) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != entry.key) continue;
      if (auto r = fields[i].read(entry.value, record); !r) return fail(at_key(r.error(), entry));
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].key));
  return record;
}

}  // namespace tess::toml
