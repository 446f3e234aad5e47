#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// TOML writing in one fixed form: one `key = value` line per call, in call
// order, with no table header, comment or blank line.
namespace tess::toml {

// How a list of text is laid out.
// MultiLine: zero or one element inline ("[]", `["a"]`); two or more with the
// opening bracket on the key's line, each element on its own line indented by
// four spaces and followed by a comma, and the closing bracket alone.
// Inline: every element on the key's line, separated by ", ".
enum class ListStyle { MultiLine, Inline };

// Text as a TOML string that reads back unchanged: between double quotes when
// it holds no double quote, backslash or control character; else between
// single quotes when it holds no single quote or control character; else as an
// escaped basic string. Fails for text that is not valid UTF-8.
Result<std::string> quote(std::string_view text);

class Writer {
 public:
  explicit Writer(ListStyle style) : style_(style) {}

  void text(std::string_view key, std::string_view value);
  // Values above 2^63 - 1 cannot be written as a TOML integer: the writer fails.
  void integer(std::string_view key, std::uint64_t value);
  void boolean(std::string_view key, bool value);
  void text_list(std::string_view key, const std::vector<std::string>& values);

  // The document, or the first failure of any call.
  Result<std::string> finish() &&;

 private:
  void line(std::string_view key, std::string_view value);
  Result<std::string> key_text(std::string_view key);

  ListStyle style_;
  std::string out_;
  std::optional<Error> error_;
};

}  // namespace tess::toml
