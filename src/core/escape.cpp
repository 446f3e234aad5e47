/*
 * Walks the text one UTF-8 character at a time, writing each as the first that applies of its
 * quote escape, a short escape, a code escape or itself; an undecodable byte is handled alone.
 */
#include "core/escape.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "core/text.hpp"

namespace tess::text {
namespace {

bool is_control(char32_t c, const EscapeRules& rules) {
  if (c < 0x20 || c == 0x7F) return true;
  if (rules.c1_controls && c >= 0x80 && c <= 0x9F) return true;
  return rules.line_separators && (c == 0x2028 || c == 0x2029);
}

// The short escape of `c` under `rules`, if it has one.
const char* short_escape(char32_t c, const EscapeRules& rules) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\0':
      return rules.nul_as_zero ? "\\0" : nullptr;
    case '\b':
      return rules.backspace_form_feed ? "\\b" : nullptr;
    case '\f':
      return rules.backspace_form_feed ? "\\f" : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

std::string quoted(std::string_view text, const EscapeRules& rules) {
  std::string out;
  out.reserve(text.size() + 2);
  out += rules.quote;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t len = decode_at(text, pos, c);
    // A length of 0 marks a byte that starts no well-formed character; only that byte is consumed.
    if (len == 0) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (rules.invalid_bytes)
        out += fmt::format("\\x{:02x}", byte);
      else
        out += text[pos];
      ++pos;
      continue;
    }
    // Checked first, so the delimiter is always written as a backslash and itself, whatever other
    // rule would match it.
    if (c == static_cast<unsigned char>(rules.quote)) {
      out += '\\';
      out += rules.quote;
    } else if (const char* escape = short_escape(c, rules)) {
      out += escape;
    } else if (is_control(c, rules)) {
      const auto code = static_cast<std::uint32_t>(c);
      out +=
          rules.code == EscapeRules::Code::Braced ? fmt::format("\\u{{{:x}}}", code) : fmt::format("\\u{:04X}", code);
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  out += rules.quote;
  return out;
}

}  // namespace tess::text
