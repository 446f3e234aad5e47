#include "board/bag_index.hpp"

#include <fmt/format.h>

#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "config/config_dir.hpp"
#include "config/file_io.hpp"
#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"

namespace tess::board {
namespace {

// ---------------------------------------------------------------------------
// Reading. The file is parsed into a small tree that keeps every member of an
// object (so a repeated field can be refused) and the place where each value
// ended (so a failure can say where reading stopped); the records are then
// read from the tree with core/record_reader.hpp tables.

// A place in the text, as messages give it: the line (from 1) and the number
// of bytes read on that line.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Follows the parser through the text and tells where it has got to.
class Progress {
 public:
  explicit Progress(std::string_view text) : text_(text) {}

  const char* begin() const { return text_.data(); }
  const char* end() const { return text_.data() + text_.size(); }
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

std::string at_text(TextPosition p) { return fmt::format(" at line {} column {}", p.line, p.column); }

struct Member;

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
constexpr std::size_t kMaxDepth = 128;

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
    keys_.back() = std::move(name);
    return true;
  }
  bool end_object() {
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
    return false;
  }

  // The parser's complaint, with where it stopped.
  const std::optional<std::string>& failure() const { return failure_; }
  Node take_root() { return std::move(root_); }

 private:
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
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
}  // namespace tess::board

namespace tess::records {

// The tree as a record source. Every failure ends with the place where the
// value it is about ended.
template <>
struct Source<board::Node> {
  using Node = board::Node;
  static std::string describe(const Node& n) {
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
        return fmt::format("floating point `{}`", json::float_text(n.float_value));
      case Node::Kind::String:
        return "string " + json::debug_quoted(n.text);
      case Node::Kind::Array:
        return "sequence";
      case Node::Kind::Object:
        return "map";
    }
    return "unknown value";
  }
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
    for (const board::Member& member : n.members) TRY(f(member.key, member.value));
    return {};
  }
  static Error locate(const Error& e, const Node& where) { return Error(e.full() + board::at_text(where.end)); }
  static Error in_field(Error e, std::string_view, const Node&) { return e; }
};

}  // namespace tess::records

namespace tess::board {
namespace {

using records::field;
using records::record;

// Every field is required.
// clang-format off
constexpr auto kTessarist = record<Tessarist>("Tessarist",
    field<&Tessarist::id>("id"),
    field<&Tessarist::name>("name"));

constexpr auto kIndexEntry = record<IndexEntry>("IndexEntry",
    field<&IndexEntry::number>("number"),
    field<&IndexEntry::title>("title"),
    field<&IndexEntry::state>("state"),
    field<&IndexEntry::issue_url>("issue_url"),
    field<&IndexEntry::tessarists>("tessarists", kTessarist));

// `projects` maps each Project to its entries; a Project given twice keeps its later list.
constexpr auto kBagIndex = record<BagIndex>("BagIndex",
    field<&BagIndex::as_of_ms>("as_of_ms"),
    field<&BagIndex::projects>("projects", kIndexEntry));
// clang-format on

// ---------------------------------------------------------------------------
// Writing.

using Ordered = nlohmann::ordered_json;

Ordered file_value(const BagIndex& index) {
  Ordered projects = Ordered::object();
  for (const auto& [project, entries] : index.projects) {
    Ordered list = Ordered::array();
    for (const auto& e : entries) {
      Ordered holders = Ordered::array();
      for (const auto& t : e.tessarists) holders.push_back(Ordered{{"id", t.id}, {"name", t.name}});
      list.push_back(Ordered{{"number", e.number},
                             {"title", e.title},
                             {"state", e.state},
                             {"issue_url", e.issue_url},
                             {"tessarists", std::move(holders)}});
    }
    projects[project] = std::move(list);
  }
  return Ordered{{"as_of_ms", index.as_of_ms}, {"projects", std::move(projects)}};
}

}  // namespace

std::filesystem::path bag_index_path(const std::filesystem::path& config_dir) {
  return config::file_in(config_dir, kBagIndexFile);
}

Result<std::string> bag_index_text(const BagIndex& index) {
  return context(json::dump_pretty_strict(file_value(index)), "serialize bag index");
}

Result<BagIndex> parse_bag_index(std::string_view text) {
  Progress progress(text);
  TreeBuilder builder(progress);
  const bool parsed =
      Ordered::sax_parse(CountingIterator(progress.begin(), &progress), CountingIterator(progress.end(), &progress),
                         &builder, nlohmann::json::input_format_t::json, true);
  if (builder.failure()) return fail(*builder.failure());
  if (!parsed) return fail("malformed JSON" + at_text(progress.now()));
  return kBagIndex.read(builder.take_root());
}

Result<std::optional<BagIndex>> read_bag_index(const std::filesystem::path& config_dir) {
  const auto path = bag_index_path(config_dir);
  TRY_ASSIGN(const auto bytes, config::read_file_bytes(path));
  if (!bytes) return std::optional<BagIndex>{};
  TRY_ASSIGN(BagIndex index, context(parse_bag_index(*bytes), "parse bag index"));
  return std::optional<BagIndex>(std::move(index));
}

Status BagIndexWriter::write(const std::filesystem::path& config_dir, std::string project,
                             std::vector<IndexEntry> entries, std::uint64_t as_of_ms) {
  std::lock_guard lock(mutex_);

  BagIndex index;
  if (auto existing = read_bag_index(config_dir); existing && *existing)
    index.projects = std::move((*existing)->projects);
  index.as_of_ms = as_of_ms;
  index.projects[std::move(project)] = std::move(entries);
  TRY_ASSIGN(const std::string text, bag_index_text(index));

  // A failed rename is the system's message alone, and takes its temporary
  // file with it: nothing is left behind beside `bag.json`.
  const std::filesystem::path path = bag_index_path(config_dir);
  return replace_file(path, text, ReplacePhrases{"write " + temporary_path(path).string(), "", true});
}

}  // namespace tess::board
