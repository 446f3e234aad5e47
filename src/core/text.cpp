/*
 * Provides UTF-8 decoding, validation and lossy repair, UTF-16LE conversion, White_Space trimming
 * and splitting, and case mapping, with no shared state. decode_at judges well-formedness through
 * maximal_subpart. The lossy decoder and scalar_count both step past a bad sequence by one maximal
 * subpart, so each ill-formed run yields exactly one U+FFFD or one count. Trimming and tokenizing
 * treat undecodable bytes as non-space. Case mapping takes an ASCII shortcut and otherwise
 * round-trips through ICU with the root locale.
 */
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tess::text {

bool is_white_space(char32_t c) {
  // The Unicode White_Space property; the set is closed by Unicode's stability policy.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range U+2000 to U+200A holds the remaining White_Space characters, which the listed
      // cases leave out.
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Length of the maximal well-formed prefix of an ill-formed sequence at `pos`,
// following the Unicode "maximal subpart" rule (at least 1).
std::size_t maximal_subpart(std::string_view s, std::size_t pos) {
  // Precondition: pos < s.size(). Lead bytes C2–DF, E0–EF and F0–F4 expect 1, 2 or 3 continuation
  // bytes; any other byte (ASCII, a stray continuation, C0, C1, F5–FF) is a subpart of length 1.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // The second byte after E0 must be A0–BF (no overlongs), after ED 80–9F (no surrogates), after
    // F0 90–BF and after F4 80–8F (at most U+10FFFF).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  // Stops at the end of input, so a truncated sequence gives its shorter prefix: "E2 82" at the
  // end gives 2.
  for (std::size_t i = 0; i < need && pos + len < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + len]);
    if (b < lo || b > hi) break;
    // Only the first continuation byte has a narrowed range; the rest use 80–BF. Example: "E0 80"
    // fails at once since 80 < A0, giving 1.
    lo = 0x80;
    hi = 0xBF;
    ++len;
  }
  return len;
}

}  // namespace

std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out) {
  const std::size_t sub = maximal_subpart(s, pos);
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // Well-formed only when the subpart spans the whole length the lead byte implies. For "E2 82
  // AC": need 3, c = 0x2, then 0x82, then 0x20AC. A lone 0x80 gives sub 1 against need 2, so it
  // returns 0.
  if (sub != need) return 0;
  char32_t c = b0 & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < need; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  out = c;
  return need;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view s) {
  char32_t c = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = decode_at(s, pos, c);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t c = 0;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t n = decode_at(bytes, pos, c);
    if (n == 0) {
      append_utf8(out, kReplacement);
      // Skips one maximal subpart per replacement, so "E2 82 41" becomes U+FFFD followed by "A".
      pos += maximal_subpart(bytes, pos);
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

std::string decode_utf16le_lossy(std::string_view bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    // Any unpaired surrogate half becomes U+FFFD, including a high surrogate in the last unit.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<char32_t>(u));
  }
  return out;
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < s.size()) {
    const std::size_t n = decode_at(s, pos, c);
    if (n == 0 || !is_white_space(c)) break;
    pos += n;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last scalar (at most 4 bytes back).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    // When decoding from the candidate start does not end exactly at `end`, the bytes there are
    // ill-formed, and trimming stops so they are kept.
    if (decode_at(s, start, c) != end - start || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    // Each found separator ends a piece; at npos, substr yields the remainder as the last piece.
    const std::size_t at = s.find(separator);
    pieces.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + separator.size());
  }
}

std::vector<std::string_view> split_list(std::string_view s, char separator) {
  std::vector<std::string_view> items;
  // A one-byte view of the local `separator`, which outlives the loop.
  for (const std::string_view piece : split(s, std::string_view(&separator, 1)))
    if (const std::string_view item = trim(piece); !item.empty()) items.push_back(item);
  return items;
}

std::vector<std::string_view> split_tokens(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t token_start = std::string_view::npos;
  char32_t c = 0;
  while (pos < s.size()) {
    std::size_t n = decode_at(s, pos, c);
    const bool space = n != 0 && is_white_space(c);
    // An undecodable byte belongs to a token and advances by one byte.
    if (n == 0) n = 1;
    if (space) {
      if (token_start != std::string_view::npos) tokens.push_back(s.substr(token_start, pos - token_start));
      token_start = std::string_view::npos;
    } else if (token_start == std::string_view::npos) {
      token_start = pos;
    }
    pos += n;
  }
  if (token_start != std::string_view::npos) tokens.push_back(s.substr(token_start));
  return tokens;
}

namespace {

template <class Map>
std::string icu_case(std::string_view s, Map map) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  map(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_lower(std::string_view s) {
  // For ASCII input the full mapping equals the ASCII fold, so the ICU conversion is skipped.
  if (is_ascii(s)) return ascii_lower(s);
  return icu_case(s, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  return icu_case(s, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t count = 0;
  char32_t c = 0;
  for (std::size_t pos = 0; pos < s.size(); ++count) {
    const std::size_t n = decode_at(s, pos, c);
    // Each ill-formed subpart counts as one, matching the U+FFFD count decode_utf8_lossy produces.
    pos += n == 0 ? maximal_subpart(s, pos) : n;
  }
  return count;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string shorten_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0U) == 0x80U) --cut;
  std::string out(s.substr(0, cut));
  out += "…";
  return out;
}

}  // namespace tess::text
