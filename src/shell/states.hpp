#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "github/records.hpp"
#include "shell/verb.hpp"

// The State vocabulary as the shell uses it, and the one way it moves an issue to a State.
namespace tess::shell {

// The eight States in the order messages list them.
inline constexpr std::array<std::string_view, 8> kStates{"backlog",    "eval", "greenlit", "wip",
                                                         "acceptance", "done", "cut",      "shelved"};
inline constexpr std::string_view kMilestoneLabel = "kind: MILESTONE";
inline constexpr std::string_view kNeedsOperatorLabel = "flag: NEEDS-OPERATOR";

bool is_state(std::string_view word);
// The place of a State on the life-cycle path (backlog 0 … done 5); none for cut, shelved and anything else.
std::optional<int> parse_onpath_state(std::string_view word);
bool is_cascade_state(std::string_view word);  // greenlit, wip, acceptance
bool is_terminal_state(std::string_view word);  // done, cut, shelved
// Whether a label named exactly `name` is among the labels.
bool has_label(std::span<const github::Label> labels, std::string_view name);

struct AppliedState {
  std::string state;                        // "open" or "closed", as sent
  std::optional<std::string> state_reason;  // as sent
};

// Replaces the "state:" labels by the one for `state` and sets GitHub's
// open/closed state in one PATCH. The word is not checked here.
Result<AppliedState> apply_state(BoundClient& client, std::uint64_t number, std::span<const github::Label> labels,
                                 std::string_view state);

// "(github open)" or "(github closed, completed)" without the parentheses.
std::string github_state_text(const AppliedState& applied);

}  // namespace tess::shell
