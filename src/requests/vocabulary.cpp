#include "requests/vocabulary.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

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
