/*
 * Holds the rules tied to the reserved label table: finding a row by exact name, reading its hex
 * colour as a number, and writing "prefix VALUE" label text. It also builds the state transition
 * that swaps a Request's state label and picks GitHub's open or closed state.
 * ensure_reserved_labels works in two passes. It first renames legacy labels, so the second pass
 * finds them, then creates missing rows and recolours mismatched ones, returning one note per
 * change.
 */
#include "requests/reserved_labels.hpp"

#include <fmt/format.h>

#include <map>

#include "core/text.hpp"
#include "github/client.hpp"

namespace tess::requests {

std::optional<ReservedLabel> reserved_label(std::string_view name) {
  for (const auto& row : kReservedLabels)
    if (row.name == name) return row;
  return std::nullopt;
}

std::optional<std::uint32_t> reserved_label_color(std::string_view name) {
  const auto row = reserved_label(name);
  if (!row) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : row->color) {
    // Each character counts as one hex digit, 0–9 or lower-case a–f, so "00ff00" gives 0x00FF00 =
    // 65280.
    const std::uint32_t digit =
        c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>(c - 'a' + 10);
    value = value * 16 + digit;
  }
  return value;
}

namespace {

// A namespace, one blank and the value upper-cased.
std::string format_label(std::string_view prefix, std::string_view value) {
  std::string label(prefix);
  label += ' ';
  label += text::to_upper(value);
  return label;
}

}  // namespace

std::string format_state_label(std::string_view value) { return format_label(kStatePrefix, value); }
std::string format_type_label(std::string_view value) { return format_label(kTypePrefix, value); }
std::string format_flag_label(std::string_view value) { return format_label(kFlagPrefix, value); }

std::vector<std::string> filter_other_state_labels(std::span<const std::string> names) {
  std::vector<std::string> kept;
  for (const auto& name : names)
    if (!text::starts_with(name, kStatePrefix)) kept.push_back(name);
  return kept;
}

StateTransition state_transition(std::span<const std::string> labels, std::string_view state) {
  StateTransition transition;
  transition.labels = filter_other_state_labels(labels);
  // Every other "state:" label is removed first, so exactly one remains, appended at the end:
  // ["bug","state: WIP"] with "done" becomes ["bug","state: DONE"].
  transition.labels.push_back(format_state_label(state));
  const StateRow* row = find_state(state);
  // A word outside the vocabulary leaves the issue open, as the States before the end do.
  transition.state = row != nullptr ? std::string(row->issue_state) : std::string("open");
  if (row != nullptr && !row->state_reason.empty()) transition.state_reason = std::string(row->state_reason);
  return transition;
}

json::Value issue_patch_body(const StateTransition& transition) {
  json::Value body = json::Value::object();
  body["labels"] = transition.labels;
  body["state"] = transition.state;
  // The state_reason key is always present in the body, as JSON null when the transition has no
  // reason.
  body["state_reason"] = transition.state_reason ? json::Value(*transition.state_reason) : json::Value(nullptr);
  return body;
}

bool is_backlog_or_eval(std::string_view label) {
  return label == state_row(State::Backlog).label || label == state_row(State::Eval).label;
}

Result<std::vector<std::string>> ensure_reserved_labels(github::GitHubClient& client, std::string_view owner,
                                                        std::string_view repo) {
  TRY_ASSIGN(const auto existing, client.list_labels(owner, repo));
  std::map<std::string, std::optional<std::string>, std::less<>> colors;
  for (const auto& label : existing) colors.emplace(label.name, label.color);

  std::vector<std::string> notes;
  for (const auto& [old_name, new_name] : kLegacyLabelRenames) {
    // A rename runs only when the old name exists and the new one does not; a repository with no
    // labels has nothing to rename.
    if (colors.empty() || !colors.contains(old_name) || colors.contains(new_name)) continue;
    const auto row = reserved_label(new_name);  // every target of a rename is a reserved row
    TRY(client.update_label(owner, repo, old_name, new_name, row->color, row->description));
    // The renamed label is recorded under its new name with the table colour, so the pass below
    // neither recreates nor recolours it.
    colors.emplace(std::string(new_name), std::string(row->color));
    notes.push_back(fmt::format("{} → {}", old_name, new_name));
  }

  for (const auto& row : kReservedLabels) {
    const auto found = colors.find(row.name);
    if (found == colors.end()) {
      TRY(client.create_label(owner, repo, row.name, row.color, row.description));
      // A created label is noted by its bare name, while renames and recolours get the arrow and
      // "recolored" forms.
      notes.emplace_back(row.name);
      continue;
    }
    // Byte-equal: "86BC90" is not "86bc90" and gets rewritten.
    if (found->second && *found->second == row.color) continue;
    TRY(client.update_label(owner, repo, row.name, row.name, row.color, row.description));
    notes.push_back(fmt::format("{} recolored", row.name));
  }
  return notes;
}

}  // namespace tess::requests
