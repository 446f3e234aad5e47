#pragma once

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"

// Typed reading of records from a parsed document, whatever its format (JSON,
// TOML, the bag index's own tree). A record type is described once, by a
// table naming each field's key and member; reading fails with the system's
// own texts:
//   "missing field `{}`", "duplicate field `{}`",
//   "invalid type: {}, expected {}", "invalid value: {}, expected {}",
//   "invalid length {}, expected {}".
//
//   constexpr auto kLabel = records::record<Label>("Label",
//       records::field<&Label::name>("name"),
//       records::field<&Label::color>("color").optional());
//   Result<Label> label = kLabel.read(value);
//
// Members of type u64, u32, string, bool, and optionals, vectors and
// string-keyed maps of these, are read without further ado. A field may name
// how its innermost values are read instead: another record's table (for
// nested records, also inside vectors and maps), or a function object taking
// (const V&, T&) and returning Status; one that takes the member's own type
// is given the member whole.
namespace tess::records {

// A document format takes part by specialising Source for its value type V:
//   static std::string describe(const V&);            how a value is named in messages
//   static bool is_null(const V&);
//   static std::optional<bool> as_bool(const V&);
//   static const std::string* as_string(const V&);
//   static bool is_integer(const V&);
//   static std::optional<std::uint64_t> as_unsigned(const V&);  // a non-negative integer
//   static const std::vector<V>* as_array(const V&);
//   static bool is_object(const V&);
//   template <class F> static Status each_member(const V&, F&& f);
//       calls f(std::string_view key, const V& value) -> Status for every member in
//       the format's own order, repeated keys included, stopping at the first failure
//   static Error locate(Error, const V& where);       marks where a failure was found
//   static Error in_field(Error, std::string_view key, const V& value);
//       a failure while reading the value of a record's field
template <class V>
struct Source;

template <class V>
concept SourceValue = requires(const V& v) {
  { Source<V>::describe(v) } -> std::convertible_to<std::string>;
};

// Messages that name no value.
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_length(std::size_t length, std::string_view expected);

template <SourceValue V>
Error invalid_type(const V& found, std::string_view expected) {
  return Source<V>::locate(Error(fmt::format("invalid type: {}, expected {}", Source<V>::describe(found), expected)),
                           found);
}

template <SourceValue V>
Error invalid_value(const V& found, std::string_view expected) {
  return Source<V>::locate(Error(fmt::format("invalid value: {}, expected {}", Source<V>::describe(found), expected)),
                           found);
}

// The built-in way to read a value (see read_into).
struct Plain {};

// Scalars. An unsigned integer takes an integer from 0 up to the type's
// limit; a negative or too large integer is an invalid value, anything else
// an invalid type.
template <SourceValue V>
Status read_plain(const V& v, std::uint64_t& out) {
  if (const auto u = Source<V>::as_unsigned(v)) {
    out = *u;
    return {};
  }
  if (Source<V>::is_integer(v)) return fail(invalid_value(v, "u64"));
  return fail(invalid_type(v, "u64"));
}

template <SourceValue V>
Status read_plain(const V& v, std::uint32_t& out) {
  const auto u = Source<V>::as_unsigned(v);
  if (u && *u <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(*u);
    return {};
  }
  if (Source<V>::is_integer(v)) return fail(invalid_value(v, "u32"));
  return fail(invalid_type(v, "u32"));
}

template <SourceValue V>
Status read_plain(const V& v, std::string& out) {
  const std::string* s = Source<V>::as_string(v);
  if (!s) return fail(invalid_type(v, "a string"));
  out = *s;
  return {};
}

template <SourceValue V>
Status read_plain(const V& v, bool& out) {
  const auto b = Source<V>::as_bool(v);
  if (!b) return fail(invalid_type(v, "a boolean"));
  out = *b;
  return {};
}

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <class T>
inline constexpr bool kIsStringMap = false;
template <class T>
inline constexpr bool kIsStringMap<std::map<std::string, T>> = true;
}  // namespace detail

// Reads `v` into `out`. An optional is none for a null value; a vector takes
// a sequence ("a sequence"), element by element; a map takes a map ("a map"),
// a key given twice keeping its later value. The first failure fails the
// whole read; `out` is then left part-way and should be dropped.
template <SourceValue V, class T, class Leaf = Plain>
Status read_into(const V& v, T& out, const Leaf& leaf = {}) {
  if constexpr (!std::is_same_v<Leaf, Plain> && std::is_invocable_r_v<Status, const Leaf&, const V&, T&>) {
    return leaf(v, out);
  } else if constexpr (detail::kIsOptional<T>) {
    if (Source<V>::is_null(v)) {
      out.reset();
      return {};
    }
    return read_into(v, out.emplace(), leaf);
  } else if constexpr (detail::kIsVector<T>) {
    const auto* items = Source<V>::as_array(v);
    if (!items) return fail(invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(items->size());
    for (const V& item : *items) TRY(read_into(item, out.emplace_back(), leaf));
    return {};
  } else if constexpr (detail::kIsStringMap<T>) {
    if (!Source<V>::is_object(v)) return fail(invalid_type(v, "a map"));
    out.clear();
    return Source<V>::each_member(v, [&](std::string_view key, const V& value) -> Status {
      typename T::mapped_type element{};
      TRY(read_into(value, element, leaf));
      out.insert_or_assign(std::string(key), std::move(element));
      return {};
    });
  } else {
    static_assert(std::is_same_v<Leaf, Plain>, "this field's reader does not read its member's type");
    return read_plain(v, out);
  }
}

// A value of type T read the built-in way.
template <class T, SourceValue V>
Result<T> read(const V& v) {
  T out{};
  TRY(read_into(v, out));
  return out;
}

namespace detail {
template <auto Member>
struct MemberOf;
template <class R, class T, T R::*Member>
struct MemberOf<Member> {
  using Record = R;
  using Type = T;
};
}  // namespace detail

// One field of a record: its key, the member it fills and how its values are
// read. Required unless made optional.
template <auto Member, class Leaf = Plain>
struct Field {
  using Record = typename detail::MemberOf<Member>::Record;

  std::string_view key;
  Leaf leaf;
  bool required = true;
  bool positional = true;

  // Absent from the input, the member keeps the value a default-constructed
  // record gives it.
  constexpr Field optional() const {
    Field f = *this;
    f.required = false;
    return f;
  }
  // Read only from the keyed form; the positional form has no place for it.
  // Such fields come after every positional one in the table.
  constexpr Field keyed_only() const {
    Field f = optional();
    f.positional = false;
    return f;
  }

  template <SourceValue V>
  Status read(const V& v, Record& record) const {
    return read_into(v, record.*Member, leaf);
  }
};

template <auto Member, class Leaf = Plain>
constexpr Field<Member, Leaf> field(std::string_view key, Leaf leaf = {}) {
  return Field<Member, Leaf>{key, leaf};
}

// A record's table. Its input is either keyed (a map: by key, in the
// format's order, unknown keys skipped, a repeated field refused, then the
// first missing required field in table order) or positional (a sequence of
// the positional fields' values in table order: every element read first,
// then "invalid length {index of the first missing required field}, expected
// struct {name} with {n} elements", then "invalid length {n}, expected fewer
// elements in array" for a longer one). Anything else is an
// "invalid type: ..., expected struct {name}".
template <class R, class... Fields>
class Record {
 public:
  static constexpr std::size_t kFields = sizeof...(Fields);

  constexpr Record(std::string_view name, Fields... fields) : name_(name), fields_(fields...) {
    std::size_t i = 0;
    ((keys_[i] = fields.key, required_[i] = fields.required, positional_ += fields.positional ? 1U : 0U, ++i), ...);
  }

  template <SourceValue V>
  Result<R> read(const V& v) const {
    R record{};
    TRY((*this)(v, record));
    return record;
  }

  // Fills `record` from `v`; this is how a record nested in another is read.
  template <SourceValue V>
  Status operator()(const V& v, R& record) const {
    if (Source<V>::is_object(v)) return read_keyed(v, record);
    if (const auto* items = Source<V>::as_array(v)) return read_positional(v, *items, record);
    return fail(invalid_type(v, fmt::format("struct {}", name_)));
  }

 private:
  template <class V>
  Status read_keyed(const V& v, R& record) const {
    std::array<bool, kFields> seen{};
    TRY(Source<V>::each_member(v, [&](std::string_view key, const V& value) -> Status {
      std::size_t i = 0;
      while (i < kFields && keys_[i] != key) ++i;
      if (i == kFields) return {};
      if (seen[i]) return fail(Source<V>::locate(duplicate_field(key), value));
      seen[i] = true;
      if (auto r = read_field(i, value, record); !r) return fail(Source<V>::in_field(std::move(r).error(), key, value));
      return {};
    }));
    for (std::size_t i = 0; i < kFields; ++i)
      if (required_[i] && !seen[i]) return fail(Source<V>::locate(missing_field(keys_[i]), v));
    return {};
  }

  template <class V>
  Status read_positional(const V& v, const std::vector<V>& items, R& record) const {
    const std::size_t given = items.size();
    for (std::size_t i = 0; i < positional_ && i < given; ++i) TRY(read_field(i, items[i], record));
    for (std::size_t i = given; i < positional_; ++i) {
      if (!required_[i]) continue;
      const std::string expected =
          fmt::format("struct {} with {} element{}", name_, positional_, positional_ == 1 ? "" : "s");
      return fail(Source<V>::locate(invalid_length(i, expected), v));
    }
    if (given > positional_) return fail(Source<V>::locate(invalid_length(given, "fewer elements in array"), v));
    return {};
  }

  template <class V>
  Status read_field(std::size_t index, const V& value, R& record) const {
    return read_field_at(index, value, record, std::index_sequence_for<Fields...>{});
  }

  template <class V, std::size_t... I>
  Status read_field_at(std::size_t index, const V& value, R& record, std::index_sequence<I...>) const {
    Status result;
    ((index == I ? (void)(result = std::get<I>(fields_).read(value, record)) : (void)0), ...);
    return result;
  }

  std::string_view name_;
  std::tuple<Fields...> fields_;
  std::array<std::string_view, kFields> keys_{};
  std::array<bool, kFields> required_{};
  std::size_t positional_ = 0;
};

// A record's table, named as messages name it ("struct {name}").
template <class R, class... Fields>
constexpr Record<R, Fields...> record(std::string_view name, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::Record, R> && ...), "every field must be a member of the record");
  return Record<R, Fields...>(name, fields...);
}

}  // namespace tess::records
