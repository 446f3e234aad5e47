#pragma once

#include <string>
#include <string_view>

// Text written between quotes with its special characters escaped by a
// backslash: in error messages, in TOML basic strings, in lines for a
// terminal. Every form escapes its quote character, the backslash, and tab,
// line feed and carriage return as \t, \n and \r; the rules say the rest.
namespace tess::text {

struct EscapeRules {
  // How a control character without a short escape is written.
  enum class Code {
    Braced,   // "\u{1b}": lowercase hexadecimal, no padding
    FourHex,  // "\u001B": four uppercase hexadecimal digits
  };

  char quote = '"';  // the delimiter, written before and after the text and escaped inside it
  Code code = Code::Braced;
  bool nul_as_zero = false;          // NUL as "\0" rather than by its code
  bool backspace_form_feed = false;  // backspace and form feed as "\b" and "\f"
  bool c1_controls = false;      // U+0080 to U+009F are control characters too (U+0000 to U+001F and DEL always are)
  bool line_separators = false;  // U+2028 and U+2029 are written by their code too
  bool invalid_bytes = false;    // a byte of no well-formed UTF-8 sequence as "\x9b"; else it is kept as it is
};

// `text` between two `rules.quote`, escaped by `rules`. Every character the
// rules do not name is kept as it is.
std::string quoted(std::string_view text, const EscapeRules& rules);

}  // namespace tess::text
