/*
 * Checks and decodes the lines a shell instance receives: signed frames, verified by HMAC over the
 * link-derived key, and unsigned activity reports. parse_frame splits the signature from the
 * signed text and compares it in constant time before reading anything else. It then uses
 * element_attrs to split the tag's attribute text from the body, frame_attr to read quoted
 * attributes and unescape_body to decode the body, picking the ShellFrame alternative from the
 * `type` attribute. parse_activity reuses element_attrs and frame_attr with no signature at all.
 */
#include "host/frames.hpp"

#include "core/decimal.hpp"
#include "core/text.hpp"

namespace tess::host {
namespace {

constexpr std::string_view kOpen = "<EVENT";
constexpr std::string_view kClose = "</EVENT>";

// Scans left to right and resumes after each replacement, so replaced text is never rescanned;
// replacing "aa" with "b" in "aaa" gives "ba".
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// `&amp;` goes last so an escaped entity stays literal: "&amp;lt;" has no "&lt;" in it on the
// first pass and ends as "&lt;", not "<".
std::string unescape_entities(std::string_view s) {
  std::string out = replace_all(s, "&lt;", "<");
  out = replace_all(out, "&gt;", ">");
  out = replace_all(out, "&quot;", "\"");
  return replace_all(out, "&amp;", "&");
}

// The attribute text of an element that begins with `<EVENT`, up to the first
// `>`; none when the line is not such an element. `rest` gets what follows the `>`.
std::optional<std::string_view> element_attrs(std::string_view element, std::string_view* rest) {
  // The attribute text starts right after `<EVENT`, so it keeps its leading space, which
  // frame_attr's ` name="` needle depends on. The first '>' ends the tag, so a '>' inside a value
  // has to arrive as &gt;.
  if (!element.starts_with(kOpen)) return std::nullopt;
  const std::size_t close = element.find('>', kOpen.size());
  if (close == std::string_view::npos) return std::nullopt;
  if (rest != nullptr) *rest = element.substr(close + 1);
  return element.substr(kOpen.size(), close - kOpen.size());
}

}  // namespace

FrameKey link_key(std::string_view link) { return crypto::sha256(link); }

const std::string& frame_sender(const ShellFrame& frame) {
  return std::visit([](const auto& f) -> const std::string& { return f.from; }, frame);
}

// The leading space in the needle keeps a name from matching the tail of a longer one: looking up
// `id` will not hit ` xfer-id="…"`. A value ends at the next '"', so a quote inside it has to
// arrive as &quot;.
std::optional<std::string> frame_attr(std::string_view attrs, std::string_view name) {
  std::string needle;
  needle.reserve(name.size() + 3);
  needle.append(" ").append(name).append("=\"");
  const std::size_t at = attrs.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + needle.size();
  const std::size_t end = attrs.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return unescape_entities(attrs.substr(start, end - start));
}

// `<br>` is replaced before the entities are decoded, so a body holding "&lt;br&gt;" ends as the
// literal text "<br>", not a newline.
std::string unescape_body(std::string_view body) { return unescape_entities(replace_all(body, "<br>", "\n")); }

std::uint64_t parse_since(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view digits = *text;
  // Only one leading '+' is dropped: "+42" gives 42, and "-5" reaches parse_decimal unchanged and
  // falls back to 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  return parse_decimal(digits).value_or(0);
}

// The whole line is trimmed first, then the text after the first space is trimmed again. The HMAC
// is taken over exactly that inner trimmed text, so padding around either part does not break the
// check.
std::optional<ShellFrame> parse_frame(std::string_view line, const FrameKey& key) {
  const std::string_view trimmed = text::trim(line);
  const std::size_t space = trimmed.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view signature = trimmed.substr(0, space);
  const std::string_view signed_text = text::trim(trimmed.substr(space + 1));

  const std::string expected = crypto::hex_lower(
      crypto::hmac_sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), signed_text));
  // The signature is lowercased before the comparison, so uppercase hex passes; the comparison
  // runs before any parsing of the untrusted element.
  if (!crypto::constant_time_equal(text::ascii_lower(signature), expected)) return std::nullopt;

  std::string_view rest;
  const auto attrs = element_attrs(signed_text, &rest);
  if (!attrs) return std::nullopt;
  if (rest.size() < kClose.size() || !rest.ends_with(kClose)) return std::nullopt;
  const std::string_view body = rest.substr(0, rest.size() - kClose.size());

  auto from = frame_attr(*attrs, "from");
  const auto type = frame_attr(*attrs, "type");
  // Every frame type needs both `from` and `type`; a line missing either is dropped like a forged
  // one.
  if (!from || !type) return std::nullopt;

  if (*type == "shell_text") return ShellText{std::move(*from), unescape_body(body)};
  if (*type == "shell_close") return ShellClose{std::move(*from), unescape_body(body)};
  if (*type == "shell_file") {
    auto xfer_id = frame_attr(*attrs, "xfer-id");
    auto path = frame_attr(*attrs, "path");
    if (!xfer_id || !path) return std::nullopt;
    return ShellFile{std::move(*from), std::move(*xfer_id), std::move(*path), unescape_body(body)};
  }
  if (*type == "shell_command") {
    auto op = frame_attr(*attrs, "op");
    if (!op) return std::nullopt;
    // The command body is entity-decoded and then parsed as JSON; anything that is not a JSON
    // object is refused, which keeps ShellCommand::args an object.
    auto args = json::parse(unescape_body(body));
    if (!args || !args->is_object()) return std::nullopt;
    return ShellCommand{std::move(*from), std::move(*op), std::move(*args)};
  }
  return std::nullopt;
}

// Only the tag is examined, and the body is ignored. A missing `type` or `state` compares unequal
// to every literal, so the line is refused; a missing `since` becomes 0.
std::optional<ActivityEvent> parse_activity(std::string_view line) {
  const auto attrs = element_attrs(text::trim(line), nullptr);
  if (!attrs) return std::nullopt;
  if (frame_attr(*attrs, "type") != "activity") return std::nullopt;
  const auto state = frame_attr(*attrs, "state");
  if (state != "busy" && state != "idle") return std::nullopt;
  auto from = frame_attr(*attrs, "from");
  if (!from) return std::nullopt;
  return ActivityEvent{std::move(*from), parse_since(frame_attr(*attrs, "since")), *state == "idle"};
}

}  // namespace tess::host
