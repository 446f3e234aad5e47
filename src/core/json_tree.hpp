#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/record_reader.hpp"

// JSON text read into a tree that keeps what core/json's value drops: every
// member of an object, repeated keys included, in text order (so a reader
// can refuse a repeated field), and the place where each value ended (so a
// failure can say where reading stopped). Records are read from the tree
// with core/record_reader.hpp tables; every failure then ends with the place.
namespace tess::json {

// A place in the text, as messages give it: the line (from 1) and the number
// of bytes read on that line.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// " at line {line} column {column}", as messages end.
std::string at_text(TextPosition p);

struct Member;

// One value of the text.
struct Node {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<Member> members;  // every member, repeated keys included, in text order
  TextPosition end;             // where the value was complete
};

struct Member {
  std::string key;
  Node value;
};

// Deeper nesting than this is refused, so a hostile file cannot exhaust the stack.
inline constexpr std::size_t kMaxTreeDepth = 128;

// The tree of `text`. Fails with the parser's complaint (bytes it quotes
// that are not UTF-8 replaced), "recursion limit exceeded" for nesting deeper
// than kMaxTreeDepth, or "malformed JSON", each followed by at_text of where
// reading stopped.
Result<Node> parse_tree(std::string_view text);

// How a value is named in a reading failure's message, as json::describe
// names a value of core/json.
std::string describe(const Node& n);

}  // namespace tess::json

namespace tess::records {

// The tree as a record source. Every failure ends with the place where the
// value it is about ended.
template <>
struct Source<json::Node> {
  using Node = json::Node;
  static std::string describe(const Node& n) { return json::describe(n); }
  static bool is_null(const Node& n) { return n.kind == Node::Kind::Null; }
  static std::optional<bool> as_bool(const Node& n) {
    if (n.kind != Node::Kind::Bool) return std::nullopt;
    return n.boolean;
  }
  static const std::string* as_string(const Node& n) { return n.kind == Node::Kind::String ? &n.text : nullptr; }
  static bool is_integer(const Node& n) { return n.kind == Node::Kind::Unsigned || n.kind == Node::Kind::Signed; }
  static std::optional<std::uint64_t> as_unsigned(const Node& n) {
    if (n.kind == Node::Kind::Unsigned) return n.unsigned_value;
    if (n.kind == Node::Kind::Signed && n.signed_value >= 0) return static_cast<std::uint64_t>(n.signed_value);
    return std::nullopt;
  }
  static const std::vector<Node>* as_array(const Node& n) { return n.kind == Node::Kind::Array ? &n.items : nullptr; }
  static bool is_object(const Node& n) { return n.kind == Node::Kind::Object; }
  template <class F>
  static Status each_member(const Node& n, F&& f) {
    for (const json::Member& member : n.members) TRY(f(member.key, member.value));
    return {};
  }
  static Error locate(const Error& e, const Node& where) { return Error(e.full() + json::at_text(where.end)); }
  static Error in_field(Error e, std::string_view, const Node&) { return e; }
};

}  // namespace tess::records
