#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "github/records.hpp"

namespace tess::github {
class GitHubClient;
}

// A Request's labels read as State, Type, flags and free tags, and the writes
// that replace its label list.
namespace tess::requests {

struct LabelSet {
  std::vector<std::string> flags;    // "flag:" values, trimmed and lower-cased, in label order
  std::vector<std::string> tags;     // labels outside the reserved namespaces, exactly as named
  std::optional<std::string> state;  // the last "state:" label's value
  std::optional<std::string> type;   // the last "type:" label's value
};

// Prefixes are compared byte for byte (case-sensitively); "kind:" labels are dropped.
LabelSet classify_labels(std::span<const github::Label> labels);

// The text after `prefix` of a label named `name` that begins with it,
// trimmed and lower-cased: "state: WIP" after "state:" is "wip". A name
// shorter than the prefix gives "".
std::string label_value(std::string_view name, std::string_view prefix);

// The first label that begins with "state:", in GitHub's order; null when
// there is none. (Classification keeps the last one; the Backlog-and-Eval rule
// and the Watch engine look at the first.)
const github::Label* first_state_label(std::span<const github::Label> labels);

// Whether a label named exactly `name` is among the labels.
bool has_label(std::span<const github::Label> labels, std::string_view name);

// The PATCH body that replaces an issue's whole label list.
json::Value labels_patch(const std::vector<std::string>& names);

struct AppliedState {
  std::string state;                        // "open" or "closed", as sent
  std::optional<std::string> state_reason;  // as sent
};

// Replaces the "state:" labels by the one for `state` and sets GitHub's
// open/closed state in one PATCH, from the labels the caller read: a label
// added on GitHub since then is lost. The word is not checked here.
Result<AppliedState> apply_state(github::GitHubClient& client, std::string_view owner, std::string_view repo,
                                 std::uint64_t number, std::span<const github::Label> labels, std::string_view state);

// "(github open)" or "(github closed, completed)" without the parentheses.
std::string github_state_text(const AppliedState& applied);

}  // namespace tess::requests
