/*
 * Reads a Request's GitHub labels by prefix into State, Type, flags and free tags, and builds the
 * writes that change them. apply_state hands the caller's label names to state_transition. It then
 * sends the resulting labels and open/closed state in one update_issue call, returning what was
 * sent so that github_state_text can report it.
 */
#include "requests/labels.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "github/client.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::requests {

LabelSet classify_labels(std::span<const github::Label> labels) {
  LabelSet set;
  for (const auto& label : labels) {
    const std::string_view name = label.name;
    if (text::starts_with(name, kStatePrefix)) {
      // Each later "state:" label overwrites this value, so the last one wins; "type:" works the
      // same way.
      set.state = label_value(name, kStatePrefix);
    } else if (text::starts_with(name, kTypePrefix)) {
      set.type = label_value(name, kTypePrefix);
    } else if (text::starts_with(name, kFlagPrefix)) {
      set.flags.push_back(label_value(name, kFlagPrefix));
    } else if (!text::starts_with(name, kKindPrefix)) {
      set.tags.push_back(label.name);
    }
  }
  return set;
}

std::string label_value(std::string_view name, std::string_view prefix) {
  // The min guards a name shorter than the prefix: substr then starts at the end and yields an
  // empty value instead of throwing.
  return text::to_lower(text::trim(name.substr(std::min(prefix.size(), name.size()))));
}

const github::Label* first_state_label(std::span<const github::Label> labels) {
  for (const auto& label : labels)
    if (text::starts_with(label.name, kStatePrefix)) return &label;
  return nullptr;
}

bool has_label(std::span<const github::Label> labels, std::string_view name) {
  for (const auto& label : labels)
    if (label.name == name) return true;
  return false;
}

json::Value labels_patch(const std::vector<std::string>& names) {
  json::Value patch = json::Value::object();
  patch["labels"] = names;
  return patch;
}

Result<AppliedState> apply_state(github::GitHubClient& client, std::string_view owner, std::string_view repo,
                                 std::uint64_t number, std::span<const github::Label> labels, std::string_view state) {
  const auto names = github::label_names(labels);
  const auto transition = requests::state_transition(names, state);
  TRY(client.update_issue(owner, repo, number, requests::issue_patch_body(transition)));
  return AppliedState{transition.state, transition.state_reason};
}

std::string github_state_text(const AppliedState& applied) {
  return "github " + applied.state + (applied.state_reason ? ", " + *applied.state_reason : std::string());
}

}  // namespace tess::requests
