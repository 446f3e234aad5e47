#include "board/bag_index.hpp"


#include <fmt/format.h>

#include <array>
#include <cmath>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "config/config_dir.hpp"
#include "config/file_io.hpp"
#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace tess::board {
namespace {

// ---------------------------------------------------------------------------
// Reading. The file is parsed into a small tree that keeps every member of an
// object (so a repeated field can be refused) and the offset at which each
// value ended (so a failure can say where reading stopped).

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
  std::size_t end = 0;          // bytes consumed when the value was complete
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

  CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *cursor_ = at_;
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
  const char** cursor_;
};

struct Failure {
  std::string message;
  std::size_t at = 0;  // byte offset where reading stopped
};

template <class T>
using Read = tl::expected<T, Failure>;

tl::unexpected<Failure> failure(std::string message, std::size_t at) {
  return tl::unexpected<Failure>(Failure{std::move(message), at});
}

// Builds the tree from the parser's events.
class TreeBuilder {
 public:
  TreeBuilder(const char* base, const char* const* cursor) : base_(base), cursor_(cursor) {}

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
    failure_ = Failure{std::move(message), consumed()};
    return false;
  }

  std::optional<Failure> failure() const { return failure_; }
  Node take_root() { return std::move(root_); }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(*cursor_ - base_); }

  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      failure_ = Failure{"recursion limit exceeded", consumed()};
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
    n.end = consumed();
    if (stack_.empty()) {
      root_ = std::move(n);
    } else if (stack_.back().kind == Node::Kind::Array) {
      stack_.back().items.push_back(std::move(n));
    } else {
      stack_.back().members.push_back(Member{keys_.back(), std::move(n)});
    }
    return true;
  }

  const char* base_;
  const char* const* cursor_;
  std::vector<Node> stack_;
  std::vector<std::string> keys_;  // the pending key of each open object
  Node root_;
  std::optional<Failure> failure_;
};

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
      return fmt::format("floating point `{}`", json::float_text(n.float_value));
    case Node::Kind::String:
      return json::describe(json::Value(n.text));
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "unknown value";
}

tl::unexpected<Failure> invalid_type(const Node& n, std::string_view expected) {
  return failure(fmt::format("invalid type: {}, expected {}", describe(n), expected), n.end);
}

Read<std::uint64_t> read_u64(const Node& n) {
  if (n.kind == Node::Kind::Unsigned) return n.unsigned_value;
  if (n.kind == Node::Kind::Signed) return failure(fmt::format("invalid value: {}, expected u64", describe(n)), n.end);
  return invalid_type(n, "u64");
}

Read<std::string> read_string(const Node& n) {
  if (n.kind == Node::Kind::String) return n.text;
  return invalid_type(n, "a string");
}

template <class T>
Read<std::vector<T>> read_list(const Node& n, Read<T> (*element)(const Node&)) {
  if (n.kind != Node::Kind::Array) return invalid_type(n, "a sequence");
  std::vector<T> out;
  out.reserve(n.items.size());
  for (const auto& item : n.items) {
    auto value = element(item);
    if (!value) return tl::unexpected(std::move(value).error());
    out.push_back(std::move(*value));
  }
  return out;
}

template <class R>
struct FieldSpec {
  std::string_view key;
  std::optional<Failure> (*read)(const Node& value, R& record);
};

// A record given as an object (every field required, none repeated, unknown
// members skipped) or as an array of its field values in field order.
template <class R, std::size_t N>
Read<R> read_record(const Node& n, const std::array<FieldSpec<R>, N>& fields, std::string_view name) {
  R record{};
  if (n.kind == Node::Kind::Object) {
    std::array<bool, N> seen{};
    for (const auto& [key, value] : n.members) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != key) continue;
        if (seen[i]) return failure(fmt::format("duplicate field `{}`", key), value.end);
        seen[i] = true;
        if (auto f = fields[i].read(value, record)) return tl::unexpected(std::move(*f));
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i)
      if (!seen[i]) return failure(fmt::format("missing field `{}`", fields[i].key), n.end);
    return record;
  }
  if (n.kind == Node::Kind::Array) {
    const std::size_t given = n.items.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= given)
        return failure(fmt::format("invalid length {}, expected struct {} with {} elements", given, name, N), n.end);
      if (auto f = fields[i].read(n.items[i], record)) return tl::unexpected(std::move(*f));
    }
    if (given > N) return failure(fmt::format("invalid length {}, expected fewer elements in array", given), n.end);
    return record;
  }
  return invalid_type(n, fmt::format("struct {}", name));
}

// Stores a successful read into the record, or hands back its failure.
template <class T, class Target>
std::optional<Failure> store(Read<T> value, Target& target) {
  if (!value) return std::move(value).error();
  target = std::move(*value);
  return std::nullopt;
}

Read<Tessarist> read_tessarist(const Node& n) {
  static constexpr std::array<FieldSpec<Tessarist>, 2> kFields{{
      {"id", [](const Node& v, Tessarist& r) { return store(read_u64(v), r.id); }},
      {"name", [](const Node& v, Tessarist& r) { return store(read_string(v), r.name); }},
  }};
  return read_record(n, kFields, "Tessarist");
}

Read<IndexEntry> read_entry(const Node& n) {
  static constexpr std::array<FieldSpec<IndexEntry>, 5> kFields{{
      {"number", [](const Node& v, IndexEntry& r) { return store(read_u64(v), r.number); }},
      {"title", [](const Node& v, IndexEntry& r) { return store(read_string(v), r.title); }},
      {"state", [](const Node& v, IndexEntry& r) { return store(read_string(v), r.state); }},
      {"issue_url", [](const Node& v, IndexEntry& r) { return store(read_string(v), r.issue_url); }},
      {"tessarists", [](const Node& v, IndexEntry& r) { return store(read_list(v, read_tessarist), r.tessarists); }},
  }};
  return read_record(n, kFields, "IndexEntry");
}

// Project -> entries; a Project given twice keeps its later list.
Read<std::map<std::string, std::vector<IndexEntry>>> read_projects(const Node& n) {
  if (n.kind != Node::Kind::Object) return invalid_type(n, "a map");
  std::map<std::string, std::vector<IndexEntry>> projects;
  for (const auto& [key, value] : n.members) {
    auto entries = read_list(value, read_entry);
    if (!entries) return tl::unexpected(std::move(entries).error());
    projects[key] = std::move(*entries);
  }
  return projects;
}

Read<BagIndex> read_index(const Node& n) {
  static constexpr std::array<FieldSpec<BagIndex>, 2> kFields{{
      {"as_of_ms", [](const Node& v, BagIndex& r) { return store(read_u64(v), r.as_of_ms); }},
      {"projects", [](const Node& v, BagIndex& r) { return store(read_projects(v), r.projects); }},
  }};
  return read_record(n, kFields, "BagIndex");
}

// " at line L column C" for the byte offset where reading stopped.
std::string position_text(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, at - line_start);
}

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

// The Project's list as the JSON answer shows it; keys in byte order.
json::Value entries_value(const std::vector<IndexEntry>& entries) {
  json::Value list = json::Value::array();
  for (const auto& e : entries) {
    json::Value holders = json::Value::array();
    for (const auto& t : e.tessarists) holders.push_back({{"id", t.id}, {"name", t.name}});
    list.push_back({{"number", e.number},
                    {"title", e.title},
                    {"state", e.state},
                    {"issue_url", e.issue_url},
                    {"tessarists", std::move(holders)}});
  }
  return list;
}

template <class J>
Result<std::string> dump_strict(const J& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

std::mutex& write_mutex() {
  static std::mutex m;
  return m;
}

// Days since 1970-01-01 to a proleptic Gregorian (year, month, day).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string entry_line(std::string_view indent, const IndexEntry& e) {
  return fmt::format("\n{}#{} {} — {}", indent, e.number, e.title, e.issue_url);
}

}  // namespace

std::filesystem::path bag_index_path(const std::filesystem::path& config_dir) {
  return config::file_in(config_dir, kBagIndexFile);
}

Result<std::string> bag_index_text(const BagIndex& index) {
  return context(dump_strict(file_value(index)), "serialize bag index");
}

Result<BagIndex> parse_bag_index(std::string_view text) {
  const char* cursor = text.data();
  TreeBuilder builder(text.data(), &cursor);
  const bool parsed =
      Ordered::sax_parse(CountingIterator(text.data(), &cursor), CountingIterator(text.data() + text.size(), &cursor),
                         &builder, nlohmann::json::input_format_t::json, true);
  if (!parsed || builder.failure()) {
    const Failure f =
        builder.failure().value_or(Failure{"malformed JSON", static_cast<std::size_t>(cursor - text.data())});
    // The parser quotes what it last read, which may be any bytes of the file.
    return fail(text::decode_utf8_lossy(f.message) + position_text(text, f.at));
  }
  const Node root = builder.take_root();
  auto index = read_index(root);
  if (!index) return fail(index.error().message + position_text(text, index.error().at));
  return std::move(*index);
}

Result<std::optional<BagIndex>> read_bag_index(const std::filesystem::path& config_dir) {
  const auto path = bag_index_path(config_dir);
  TRY_ASSIGN(const auto bytes, config::read_file_bytes(path));
  if (!bytes) return std::optional<BagIndex>{};
  TRY_ASSIGN(BagIndex index, context(parse_bag_index(*bytes), "parse bag index"));
  return std::optional<BagIndex>(std::move(index));
}

Status write_bag_index(const std::filesystem::path& config_dir, std::string project, std::vector<IndexEntry> entries,
                       std::uint64_t as_of_ms) {
  // The daemon may run two cycles at once; without this, both could read the
  // same old file and the later rename would drop the other Project's list,
  // or one could rename the temporary file while the other is still writing it.
  std::lock_guard lock(write_mutex());

  BagIndex index;
  if (auto existing = read_bag_index(config_dir); existing && *existing)
    index.projects = std::move((*existing)->projects);
  index.as_of_ms = as_of_ms;
  index.projects[std::move(project)] = std::move(entries);
  TRY_ASSIGN(const std::string text, bag_index_text(index));

  return replace_file(bag_index_path(config_dir), text);
}

std::string format_as_of(std::uint64_t as_of_ms) {
  const std::uint64_t seconds = as_of_ms / 1000;
  const std::uint64_t of_day = seconds % 86400;
  const CivilDate date = civil_from_days(static_cast<std::int64_t>(seconds / 86400));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

std::string render_bag_index(const BagIndex& index, std::string_view project, bool json) {
  static const std::vector<IndexEntry> kNone;
  const auto found = index.projects.find(std::string(project));
  const std::vector<IndexEntry>& entries = found == index.projects.end() ? kNone : found->second;
  const std::string as_of = format_as_of(index.as_of_ms);

  if (json) {
    const json::Value value = {{"as_of", as_of},
                               {"as_of_ms", index.as_of_ms},
                               {"bagged", entries_value(entries)},
                               {"live", false},
                               {"project", std::string(project)}};
    auto text = dump_strict(value);
    return text ? std::move(*text) : text.error().full();
  }

  if (entries.empty())
    return fmt::format("Bagged Requests in {} — none, as of {} (the daemon's last cycle; not live)", project, as_of);

  struct Holding {
    const Tessarist* holder;
    const IndexEntry* entry;
  };
  std::vector<Holding> holdings;
  for (const auto& e : entries)
    for (const auto& t : e.tessarists) holdings.push_back({&t, &e});

  std::string out = fmt::format("Bagged Requests in {}\n{} bagged, as of {} (the daemon's last cycle; not live)",
                                project, holdings.size(), as_of);
  if (holdings.empty()) return out + "\nno entry names a holder";

  bool one_holder = true;
  bool one_state = true;
  for (const auto& h : holdings) {
    one_holder = one_holder && h.holder->id == holdings.front().holder->id;
    one_state = one_state && h.entry->state == holdings.front().entry->state;
  }
  if (one_holder) out += "\nall bagged by " + holdings.front().holder->name;
  if (one_state) out += "\nall in " + holdings.front().entry->state;
  if (one_holder && one_state) {
    for (const auto& h : holdings) out += entry_line("  ", *h.entry);
    return out;
  }

  // Holders in order of first appearance, each shown with its first name.
  std::vector<const Tessarist*> holders;
  for (const auto& h : holdings) {
    bool known = false;
    for (const auto* seen : holders) known = known || seen->id == h.holder->id;
    if (!known) holders.push_back(h.holder);
  }
  for (const auto* holder : holders) {
    if (!one_holder) out += "\n" + holder->name;
    std::vector<const IndexEntry*> held;
    for (const auto& h : holdings)
      if (h.holder->id == holder->id) held.push_back(h.entry);
    if (one_state) {
      for (const auto* e : held) out += entry_line("  ", *e);
      continue;
    }
    std::vector<const std::string*> states;
    for (const auto* e : held) {
      bool known = false;
      for (const auto* s : states) known = known || *s == e->state;
      if (!known) states.push_back(&e->state);
    }
    for (const auto* state : states) {
      out += "\n  " + *state;
      for (const auto* e : held)
        if (e->state == *state) out += entry_line("    ", *e);
    }
  }
  return out;
}

}  // namespace tess::board
