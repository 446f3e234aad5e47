#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/crypto.hpp"
#include "core/json.hpp"

// The lines the platform hands a shell instance: signed frames (work sent by
// other endpoints) and unsigned activity reports about the owning agent.
namespace tess::host {

// SHA-256 of the link text: the key every frame is signed with. Kept in memory only.
using FrameKey = crypto::Digest256;
FrameKey link_key(std::string_view link);

struct ShellCommand {
  std::string from;
  std::string op;
  json::Value args;  // always a JSON object
};
struct ShellText {
  std::string from;
  std::string body;
};
struct ShellFile {
  std::string from;
  std::string xfer_id;
  std::string path;
  std::string body;  // the file's name as the sender gave it
};
struct ShellClose {
  std::string from;
  std::string body;
};
using ShellFrame = std::variant<ShellCommand, ShellText, ShellFile, ShellClose>;

// The sending endpoint of any frame.
const std::string& frame_sender(const ShellFrame& frame);

struct ActivityEvent {
  std::string from;
  std::uint64_t since = 0;
  bool idle = false;
  bool operator==(const ActivityEvent&) const = default;
};

// "SIGNATURE <EVENT attrs>body</EVENT>": the frame when the signature is the
// HMAC-SHA-256 (hex, either case) of the trimmed text after the first space,
// and the element is of a known type with its required attributes. Anything
// else is none; a forged or damaged line looks exactly like an unknown one.
std::optional<ShellFrame> parse_frame(std::string_view line, const FrameKey& key);

// "<EVENT type="activity" state="busy|idle" from="..." since="N">": the event, or none.
std::optional<ActivityEvent> parse_activity(std::string_view line);

// The first ` name="value"` of an attribute text, entity-unescaped; none when
// absent or unterminated.
std::optional<std::string> frame_attr(std::string_view attrs, std::string_view name);

// `<br>` to a newline, then &lt; &gt; &quot; &amp; — each over the whole text, in that order.
std::string unescape_body(std::string_view body);

// An unsigned decimal with an optional leading "+"; 0 for anything else
// (absent, empty, signed negative, non-digits, above 2^64 - 1).
std::uint64_t parse_since(const std::optional<std::string>& text);

}  // namespace tess::host
