#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "github/records.hpp"
#include "shell/verb.hpp"

// The State vocabulary as the shell uses it, and the one way it moves an issue to a State.
namespace tess::shell {

// The eight States in the order messages list them.
inline constexpr std::array<std::string_view, 8> kStates{"backlog",    "eval", "greenlit", "wip",
                                                         "acceptance", "done", "cut",      "shelved"};
// The Types and flags in the order messages list them.
inline constexpr std::array<std::string_view, 5> kTypes{"bugfix", "change", "addition", "feature", "idea"};
inline constexpr std::array<std::string_view, 2> kFlags{"needs-operator", "needs-routing"};
// Namespaces closed to free tags; matched byte for byte, so "State:x" is an ordinary tag.
inline constexpr std::array<std::string_view, 4> kReservedPrefixes{"state:", "type:", "flag:", "kind:"};
inline constexpr std::string_view kMilestoneLabel = "kind: MILESTONE";
inline constexpr std::string_view kNeedsOperatorLabel = "flag: NEEDS-OPERATOR";

// Whether `word` is among the words of `range`, compared byte for byte.
template <class Range>
bool contains(const Range& range, std::string_view word) {
  for (const auto& item : range)
    if (item == word) return true;
  return false;
}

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

// The PATCH body that replaces an issue's whole label list.
json::Value labels_patch(const std::vector<std::string>& names);

// "(github open)" or "(github closed, completed)" without the parentheses.
std::string github_state_text(const AppliedState& applied);

}  // namespace tess::shell
