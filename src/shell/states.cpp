/*
 * Implements the State vocabulary checks and the single call that moves an issue to a State.
 * apply_state derives the new labels and the GitHub open/closed state from the issue's current
 * label names through github::state_transition, sends them in one update_issue request, and
 * returns what was sent. The predicates compare words byte for byte against kStates or fixed
 * literals.
 */
#include "shell/states.hpp"

#include "github/reserved_labels.hpp"

namespace tess::shell {

bool is_state(std::string_view word) { return contains(kStates, word); }

json::Value labels_patch(const std::vector<std::string>& names) {
  json::Value patch = json::Value::object();
  patch["labels"] = names;
  return patch;
}

// The first six kStates entries are the on-path States in life-cycle order, so the index is the
// place. For example, "wip" gives 3, while "cut" finds no match and gives none.
std::optional<int> parse_onpath_state(std::string_view word) {
  for (int i = 0; i < 6; ++i)
    if (kStates[static_cast<std::size_t>(i)] == word) return i;
  return std::nullopt;
}

bool is_cascade_state(std::string_view word) { return word == "greenlit" || word == "wip" || word == "acceptance"; }

bool is_terminal_state(std::string_view word) { return word == "done" || word == "cut" || word == "shelved"; }

bool has_label(std::span<const github::Label> labels, std::string_view name) {
  for (const auto& label : labels)
    if (label.name == name) return true;
  return false;
}

// If the update fails, its error is returned and no AppliedState is produced.
Result<AppliedState> apply_state(BoundClient& client, std::uint64_t number, std::span<const github::Label> labels,
                                 std::string_view state) {
  const auto names = github::label_names(labels);
  const auto transition = github::state_transition(names, state);
  TRY(client.client.update_issue(client.owner, client.repo, number, github::issue_patch_body(transition)));
  return AppliedState{transition.state, transition.state_reason};
}

// For example, {"closed", "completed"} gives "github closed, completed", and {"open", none} gives
// "github open".
std::string github_state_text(const AppliedState& applied) {
  return "github " + applied.state + (applied.state_reason ? ", " + *applied.state_reason : std::string());
}

}  // namespace tess::shell
