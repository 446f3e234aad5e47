/*
 * Answers questions about State and Type words by finding their rows in the vocabulary tables and
 * reading one field, so a word with no row gives false or none. Every lookup compares bytes
 * exactly, except the before-greenlight label test, which ignores ASCII case. validate_state
 * refuses an unknown word with a message that lists every State word in table order.
 */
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

bool type_needs_operator(std::string_view type) {
  const TypeRow* row = find_type(type);
  return row != nullptr && row->needs_operator;
}

// Scans the rows itself instead of calling find_state, because the label may differ in case from
// the table's: "State: backlog" matches the backlog row and returns true.
bool is_before_greenlight_label(std::string_view label) {
  for (const auto& row : kStateTable)
    if (row.before_greenlight && text::ascii_iequals(label, row.label)) return true;
  return false;
}

bool is_before_greenlight_thread(std::string_view thread_name) {
  const StateRow* row = find_state_by_thread(thread_name);
  return row != nullptr && row->before_greenlight;
}

std::optional<int> state_rank(std::string_view word) {
  const StateRow* row = find_state(word);
  if (row == nullptr) return std::nullopt;
  return row->rank;
}

Status validate_state(std::string_view word) {
  if (!is_state(word)) return failf("unknown state '{}' — one of {}", word, fmt::join(kStates, ", "));
  return {};
}

Status validate_state_list(const std::vector<std::string>& states) {
  // Returns the refusal for the first unknown entry and checks none after it; an empty list
  // passes.
  for (const auto& state : states) TRY(validate_state(state));
  return {};
}

const StateRow* find_state_by_thread(std::string_view thread_name) {
  for (const auto& row : kStateTable)
    if (row.thread == thread_name) return &row;
  return nullptr;
}

}  // namespace tess::requests
