#include "requests/vocabulary.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"

namespace tess::requests {

bool is_state(std::string_view word) { return find_state(word) != nullptr; }

bool is_cascade_state(std::string_view word) {
  const StateRow* row = find_state(word);
  return row != nullptr && row->cascades;
}

bool is_terminal_state(std::string_view word) {
  const StateRow* row = find_state(word);
  return row != nullptr && row->terminal;
}

bool is_before_greenlight(std::string_view name) {
  for (const auto& row : kStateTable)
    if (row.before_greenlight && text::ascii_iequals(name, row.word)) return true;
  return false;
}

bool is_before_greenlight_label(std::string_view label) {
  // How the reserved State labels spell their namespace: "state: " and the word in capitals.
  constexpr std::string_view kLabelStart = "state: ";
  return label.size() > kLabelStart.size() && text::ascii_iequals(label.substr(0, kLabelStart.size()), kLabelStart) &&
         is_before_greenlight(label.substr(kLabelStart.size()));
}

std::optional<int> state_rank(std::string_view word) {
  if (const auto place = parse_onpath_state(word)) return place;
  if (is_state(word)) return kOffPathRank;
  return std::nullopt;
}

Status validate_state_list(const std::vector<std::string>& states) {
  for (const auto& state : states)
    if (!is_state(state)) return failf("unknown state '{}' — one of {}", state, fmt::join(kStates, ", "));
  return {};
}

}  // namespace tess::requests
