#include "shell/payload.hpp"

#include <array>

#include "core/text.hpp"
#include "requests/lines.hpp"

namespace tess::shell {
namespace {

// Every row of the table sets exactly one of the two member pointers. parse_payload tests `sw`
// first, so a row with `sw` set is treated as a switch.
struct FlagDefinition {
  std::string_view name;
  std::optional<std::string> Payload::*value;  // null for a switch
  bool Payload::*sw;                           // null for a value flag
};

constexpr std::array<FlagDefinition, 12> kFlagDefinitions{{
    {"type", &Payload::type, nullptr},
    {"state", &Payload::state, nullptr},
    {"flag", &Payload::flag, nullptr},
    {"tag", &Payload::tag, nullptr},
    {"states", &Payload::states, nullptr},
    {"for", &Payload::for_endpoint, nullptr},
    {"needs-operator", nullptr, &Payload::needs_operator},
    {"needs-routing", nullptr, &Payload::needs_routing},
    {"all", nullptr, &Payload::all},
    {"json", nullptr, &Payload::json},
    {"persistent", nullptr, &Payload::persistent},
    {"attach", nullptr, &Payload::attach},
}};

// Linear search, compared byte for byte, so "--Type" is an unknown flag even though the verb
// itself is lower-cased.
const FlagDefinition* find_flag(std::string_view name) {
  for (const auto& f : kFlagDefinitions)
    if (f.name == name) return &f;
  return nullptr;
}

// Joins lines with "\n" and trims; none when nothing is left.
std::optional<std::string> joined_body(const std::vector<std::string_view>& lines, std::size_t from) {
  // Blank lines inside the body survive, and only the outer white space goes. For example, lines
  // {"create", "a", "", "b ", ""} joined from 1 give "a\n\nb". A `from` at or past the end gives
  // none.
  std::string joined;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += '\n';
    joined += lines[i];
  }
  const std::string_view trimmed = text::trim(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Result<Payload> parse_payload(std::string_view text) {
  const auto lines = requests::split_lines(text);
  const std::string_view first = lines.empty() ? std::string_view{} : text::trim(lines[0]);
  if (first.empty()) return fail("empty payload — line 1 must carry a verb");

  const auto tokens = text::split_tokens(first);
  Payload p;
  p.verb = text::to_lower(tokens[0]);

  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (!text::starts_with(token, "--")) {
      p.args.emplace_back(token);
      continue;
    }
    // "--type=bug" gives name "type" and inline value "bug". "--all" has no '=', so the whole rest
    // is the name and there is no inline value. "--=x" gives an empty name and is refused as
    // unknown.
    const std::string_view rest = token.substr(2);
    const std::size_t eq = rest.find('=');
    const std::string_view name = rest.substr(0, eq);
    const std::optional<std::string_view> inline_value =
        eq == std::string_view::npos ? std::nullopt : std::optional(rest.substr(eq + 1));

    const FlagDefinition* flag_def = find_flag(name);
    if (flag_def == nullptr) return failf("unknown flag --{}", name);
    if (flag_def->sw != nullptr) {
      // Any inline value is refused for a switch, even an empty one such as "--all=".
      if (inline_value) return failf("--{} takes no value", name);
      // A switch given twice is accepted: it is simply set to true again.
      p.*(flag_def->sw) = true;
      continue;
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else {
      // A following token that starts with "--" counts as a missing value. A value beginning with
      // "--" can only be given inline, as in "--tag=--x".
      if (i + 1 >= tokens.size() || text::starts_with(tokens[i + 1], "--")) return failf("--{} needs a value", name);
      value = tokens[++i];
    }
    // This catches an empty inline value such as "--type=".
    if (value.empty()) return failf("--{} needs a non-empty value", name);
    auto& field = p.*(flag_def->value);
    // Only value flags are checked for repeats.
    if (field) return failf("duplicate --{}", name);
    field = std::string(value);
  }

  if (p.verb == "comment") {
    p.body = joined_body(lines, 1);
  } else if (p.verb == "create") {
    const std::string_view title = lines.size() > 1 ? text::trim(lines[1]) : std::string_view{};
    if (title.empty()) return fail("create needs a title on line 2");
    p.title = std::string(title);
    p.body = joined_body(lines, 2);
  } else {
    // Blank extra lines are tolerated for single-line verbs; only a line with visible text is
    // refused.
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (!text::trim(lines[i]).empty()) return failf("{} is a single-line verb — unexpected extra lines", p.verb);
  }
  return p;
}

}  // namespace tess::shell
