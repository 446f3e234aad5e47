/*
 * Rewrites Discord custom emoji tokens as ":name:" text. It scans for each "<" and tries to read a
 * token there with token_at. When no token matches, it copies the "<" and resumes one byte later,
 * so "<<:a:1>" still finds the token at the second "<". Text after the last "<" is copied as it
 * is.
 */
#include "board/custom_emoji.hpp"

#include <optional>

namespace tess::board {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '~';
}

struct Token {
  std::string_view name;
  std::size_t length = 0;  // bytes from the "<" through the ">"
};

// The custom emoji token starting at text[0] == '<', if one does.
std::optional<Token> token_at(std::string_view text) {
  // In "<a:wave:123>", the "a" is skipped, the name is "wave", and length is 12: the whole token
  // from "<" through ">".
  std::size_t pos = 1;
  if (pos < text.size() && text[pos] == 'a') ++pos;
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;
  const std::size_t name_start = ++pos;
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  // An empty name, an empty id, or running off the end of the text all give none. That makes
  // "<::1>" and a truncated "<:a:1" plain text.
  if (pos == name_start || pos >= text.size() || text[pos] != ':') return std::nullopt;
  const std::string_view name = text.substr(name_start, pos - name_start);
  const std::size_t id_start = ++pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == id_start || pos >= text.size() || text[pos] != '>') return std::nullopt;
  return Token{name, pos + 1};
}

}  // namespace

std::string flatten_custom_emoji(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    out += text.substr(pos, open - pos);
    if (const auto token = token_at(text.substr(open))) {
      out += ':';
      out += token->name;
      out += ':';
      pos = open + token->length;
    } else {
      out += '<';
      pos = open + 1;
    }
  }
  out += text.substr(pos);
  return out;
}

}  // namespace tess::board
