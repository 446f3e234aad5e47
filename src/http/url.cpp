/*
 * Encodes URL parts byte by byte: form encoding, path-segment percent-encoding, and query
 * appending that keeps a fragment last. It also strips user information from an authority.
 * Multibyte UTF-8 is escaped one byte at a time.
 */
#include "http/url.hpp"

#include <algorithm>

namespace tess::http {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// ASCII only and independent of locale, unlike std::isalnum.
bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  // High nibble first, then low nibble; '/' (0x2F) becomes "%2F".
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // For example, "a b&c" becomes "a+b%26c".
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      append_escaped(out, c);
  }
  return out;
}

std::string percent_encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      append_escaped(out, c);
  }
  return out;
}

std::optional<std::string> path_segment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  return percent_encode_segment(text);
}

std::string with_query(std::string url, const Query& query) {
  if (query.empty()) return url;
  std::string fragment;
  if (const auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  // A URL already ending in '?' or '&' gets no second separator; "h/p?" with {q, 1} gives
  // "h/p?q=1".
  if (!url.empty() && (url.back() == '?' || url.back() == '&')) separator = '\0';
  for (const auto& [key, value] : query) {
    if (separator != '\0') url += separator;
    url += form_encode(key);
    url += '=';
    url += form_encode(value);
    separator = '&';
  }
  return url + fragment;
}

std::string without_user_info(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme_end + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += url.substr(start + at + 1);
  return out;
}

}  // namespace tess::http
