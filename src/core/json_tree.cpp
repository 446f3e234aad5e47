/*
 * Parses JSON text through nlohmann's SAX interface into a Node tree that keeps every object
 * member in text order and records where each value ended. CountingIterator feeds the parser byte
 * by byte and reports each advance to a shared Progress, which turns the offset into a line and
 * column only when asked. TreeBuilder keeps a stack of open containers and each open object's
 * pending key, stamps every finished value with Progress::now() and attaches it to its parent.
 * Parser complaints and the depth limit become messages ending with at_text of where reading
 * stopped.
 */
#include "core/json_tree.hpp"

#include <fmt/format.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json.hpp"
#include "core/text.hpp"

namespace tess::json {
namespace {

// Follows the parser through the text and tells where it has got to.
class Progress {
 public:
  explicit Progress(std::string_view text) : text_(text) {}

  const char* begin() const { return text_.data(); }
  const char* end() const { return text_.data() + text_.size(); }
  // Only records the offset; lines are counted lazily in now().
  void moved_to(const char* at) { at_ = static_cast<std::size_t>(at - text_.data()); }

  // Where the parser is now. Calls come in reading order, so the lines are
  // counted once in all.
  TextPosition now() {
    for (; counted_ < at_; ++counted_) {
      if (text_[counted_] == '\n') {
        ++line_;
        line_start_ = counted_ + 1;
      }
    }
    return TextPosition{line_, at_ - line_start_};
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t counted_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// A character iterator that reports how far the parser has read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, Progress* progress) : at_(at), progress_(progress) {}
  reference operator*() const { return *at_; }
  // Every advance reports the new address, so Progress always sits just past the last byte the
  // parser took.
  CountingIterator& operator++() {
    ++at_;
    progress_->moved_to(at_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the address is compared, so the end iterator built from progress.end() stops the parser.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  Progress* progress_;
};

// Builds the tree from the parser's events.
class TreeBuilder {
 public:
  explicit TreeBuilder(Progress& progress) : progress_(progress) {}

  bool null() { return add(Node{}); }
  bool boolean(bool value) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = value;
    return add(std::move(n));
  }
  bool number_integer(std::int64_t value) {
    Node n;
    n.kind = Node::Kind::Signed;
    n.signed_value = value;
    return add(std::move(n));
  }
  bool number_unsigned(std::uint64_t value) {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_value = value;
    return add(std::move(n));
  }
  bool number_float(double value, const std::string&) {
    Node n;
    n.kind = Node::Kind::Float;
    n.float_value = value;
    return add(std::move(n));
  }
  bool string(std::string& value) {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(value);
    return add(std::move(n));
  }
  bool binary(nlohmann::json::binary_t&) { return add(Node{}); }  // never produced by JSON text
  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool key(std::string& name) {
    // Overwrites the innermost object's pending key slot created by open; add copies it into the
    // member.
    keys_.back() = std::move(name);
    return true;
  }
  bool end_object() {
    // Drops this object's key slot before close, so add finds the enclosing object's key at
    // keys_.back().
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: <what>": keep <what>.
    std::string message = e.what();
    if (const auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
    // The parser quotes what it last read, which may be any bytes of the file.
    failure_ = text::decode_utf8_lossy(message) + at_text(progress_.now());
    // Returning false stops sax_parse; parse_tree then reports failure_ rather than the generic
    // message.
    return false;
  }

  // The parser's complaint, with where it stopped.
  const std::optional<std::string>& failure() const { return failure_; }
  Node take_root() { return std::move(root_); }

 private:
  bool open(Node::Kind kind) {
    // stack_ holds the open containers, so 128 may be nested and opening a 129th fails.
    if (stack_.size() >= kMaxTreeDepth) {
      failure_ = "recursion limit exceeded" + at_text(progress_.now());
      return false;
    }
    Node n;
    n.kind = kind;
    stack_.push_back(std::move(n));
    if (kind == Node::Kind::Object) keys_.emplace_back();
    return true;
  }

  bool close() {
    // The finished container leaves the stack first and is then attached to its parent like any
    // scalar.
    Node n = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(n));
  }

  bool add(Node n) {
    n.end = progress_.now();
    if (stack_.empty()) {
      root_ = std::move(n);
    } else if (stack_.back().kind == Node::Kind::Array) {
      stack_.back().items.push_back(std::move(n));
    } else {
      // A repeated key simply becomes another member; nothing here checks for repeats.
      stack_.back().members.push_back(Member{keys_.back(), std::move(n)});
    }
    return true;
  }

  Progress& progress_;
  std::vector<Node> stack_;
  std::vector<std::string> keys_;  // the pending key of each open object
  Node root_;
  std::optional<std::string> failure_;
};

}  // namespace

std::string at_text(TextPosition p) { return fmt::format(" at line {} column {}", p.line, p.column); }

Result<Node> parse_tree(std::string_view text) {
  Progress progress(text);
  TreeBuilder builder(progress);
  // The final true asks for a strict parse, so text after the top value is an error.
  const bool parsed = nlohmann::ordered_json::sax_parse(CountingIterator(progress.begin(), &progress),
                                                        CountingIterator(progress.end(), &progress), &builder,
                                                        nlohmann::json::input_format_t::json, true);
  // The builder's own message is more precise, so it wins over the parser's plain false.
  if (builder.failure()) return fail(*builder.failure());
  if (!parsed) return fail("malformed JSON" + at_text(progress.now()));
  return builder.take_root();
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return fmt::format("boolean `{}`", n.boolean ? "true" : "false");
    case Node::Kind::Unsigned:
      return fmt::format("integer `{}`", n.unsigned_value);
    case Node::Kind::Signed:
      return fmt::format("integer `{}`", n.signed_value);
    case Node::Kind::Float:
      return fmt::format("floating point `{}`", float_text(n.float_value));
    case Node::Kind::String:
      return "string " + debug_quoted(n.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  // Reached only for a kind outside the listed enumerators.
  return "unknown value";
}

}  // namespace tess::json
