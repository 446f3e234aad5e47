/*
 * Builds a TOML document one key line at a time. Each public Writer call formats its value,
 * sending text through quote, then hands the key and value text to line. line quotes the key
 * unless it is bare and appends `key = value`. The first failure is kept in error_, and every
 * later call returns at once, so finish reports that failure instead of a partial document.
 */
#include "core/toml_writer.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "core/escape.hpp"
#include "core/text.hpp"

namespace tess::toml {
namespace {

// Covers C0 controls, DEL (0x7F) and C1 controls (0x80 to 0x9F); any one of them forces the
// escaped basic form in quote.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    // Only ASCII letters, digits, underscore and hyphen pass, so any other byte, including every
    // byte of a non-ASCII UTF-8 character, makes the key quoted.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A TOML basic string: every control character escaped, C1 included.
std::string escaped_basic(std::string_view text) {
  static constexpr text::EscapeRules kRules{
      .code = text::EscapeRules::Code::FourHex, .backspace_form_feed = true, .c1_controls = true};
  return text::quoted(text, kRules);
}

}  // namespace

Result<std::string> quote(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail("text is not valid UTF-8");
  bool has_control = false;
  bool has_double_or_backslash = false;
  bool has_single = false;
  std::size_t pos = 0;
  // Scans every code point without stopping early, so all three flags describe the whole text.
  while (pos < text.size()) {
    char32_t c = 0;
    pos += text::decode_at(text, pos, c);
    has_control = has_control || is_control(c);
    has_double_or_backslash = has_double_or_backslash || c == '"' || c == '\\';
    has_single = has_single || c == '\'';
  }
  // For `it's` there is no control, double quote or backslash, so it becomes "it's"; for a"b with
  // no single quote the next line gives 'a"b'.
  if (!has_control && !has_double_or_backslash) return fmt::format("\"{}\"", text);
  if (!has_control && !has_single) return fmt::format("'{}'", text);
  // Reached by text with any control character, or with both a single quote and a double quote or
  // backslash.
  return escaped_basic(text);
}

Result<std::string> Writer::key_text(std::string_view key) {
  if (is_bare_key(key)) return std::string(key);
  return quote(key);
}

void Writer::line(std::string_view key, std::string_view value) {
  if (error_) return;
  auto k = key_text(key);
  if (!k) {
    error_ = std::move(k).error();
    return;
  }
  out_ += *k;
  out_ += " = ";
  out_ += value;
  out_ += '\n';
}

void Writer::text(std::string_view key, std::string_view value) {
  if (error_) return;
  auto q = quote(value);
  if (!q) {
    error_ = std::move(q).error();
    return;
  }
  line(key, *q);
}

void Writer::integer(std::string_view key, std::uint64_t value) {
  if (error_) return;
  // This is 2^63 - 1, the largest signed 64-bit value; a larger uint64 is reported as an error
  // instead of wrapping to a negative number.
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (value > kLargest) {
    error_ = Error(
        fmt::format("integer {} for key `{}` is out of range (a TOML integer is at most {})", value, key, kLargest));
    return;
  }
  line(key, fmt::format("{}", value));
}

// There is no error_ check here because line itself returns early once a failure is recorded.
void Writer::boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }

void Writer::text_list(std::string_view key, const std::vector<std::string>& values) {
  if (error_) return;
  std::vector<std::string> quoted;
  quoted.reserve(values.size());
  for (const std::string& v : values) {
    auto q = quote(v);
    // One element that fails to quote fails the whole list, and no line is written for this key.
    if (!q) {
      error_ = std::move(q).error();
      return;
    }
    quoted.push_back(std::move(*q));
  }
  std::string value;
  // A list of zero or one element stays inline even in MultiLine style; {"a","b"} becomes "[",
  // then `    "a",` and `    "b",` on their own lines, then "]".
  if (style_ == ListStyle::MultiLine && quoted.size() >= 2) {
    value = "[\n";
    for (const std::string& q : quoted) value += fmt::format("    {},\n", q);
    value += "]";
  } else {
    value = "[";
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (i > 0) value += ", ";
      value += quoted[i];
    }
    value += "]";
  }
  line(key, value);
}

// Rvalue-qualified because the output is moved out, so the writer is spent after this call.
Result<std::string> Writer::finish() && {
  if (error_) return fail(std::move(*error_));
  return std::move(out_);
}

}  // namespace tess::toml
