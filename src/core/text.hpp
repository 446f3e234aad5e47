#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers. All text is UTF-8. "Trimmed" removes leading and
// trailing Unicode White_Space; tokens are cut at runs of White_Space with no
// quoting; casing is the full, locale-independent Unicode mapping.
namespace tess::text {

inline constexpr char32_t kReplacement = 0xFFFD;

bool is_white_space(char32_t c);

// Decodes the scalar starting at `pos` of valid UTF-8; returns its length in
// bytes, or 0 when the bytes there are not a well-formed sequence.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out);
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s);

// Replaces every ill-formed sequence by U+FFFD, one per maximal subpart.
std::string decode_utf8_lossy(std::string_view bytes);

// Bytes taken in pairs, low byte first; a last odd byte is dropped and unpaired
// surrogates become U+FFFD.
std::string decode_utf16le_lossy(std::string_view bytes);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::vector<std::string_view> split_tokens(std::string_view s);
// The pieces of `s` between occurrences of `separator` (not empty), empty
// pieces included: "" gives one empty piece, "a,,b" three.
std::vector<std::string_view> split(std::string_view s, std::string_view separator);
// A written list such as "a, b,,c": the pieces between separators, each
// trimmed, the empty ones dropped.
std::vector<std::string_view> split_list(std::string_view s, char separator = ',');

std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// ASCII-only folding (A-Z to a-z); every other byte is kept.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Number of Unicode scalar values (for invalid input, lossy-decoded scalars).
std::size_t scalar_count(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);

// The text when it has at most `max_bytes` bytes; else its longest start of
// at most `max_bytes` bytes that does not end inside a UTF-8 sequence,
// followed by "…". For texts from elsewhere that must stay short, such as
// the bodies of refused requests.
std::string shorten_bytes(std::string_view s, std::size_t max_bytes);

}  // namespace tess::text
