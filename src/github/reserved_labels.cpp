/*
 * Keeps the fixed set of labels this program reserves, each with a lowercase hex color and a
 * description, plus the older names they replace. A state word becomes a label list and an open or
 * closed issue state, then the JSON body of an issue update. ensure_reserved_labels brings a
 * repository in line: legacy labels are renamed first, then missing reserved labels are created
 * and differing colors rewritten, with one note per change.
 */
#include "github/reserved_labels.hpp"

#include <fmt/format.h>

#include <map>

#include "core/text.hpp"
#include "github/client.hpp"

namespace tess::github {

const std::array<ReservedLabel, 16> RESERVED_LABELS{{
    {"state: BACKLOG", "86bc90", "Recorded, not yet worked"},
    {"state: EVAL", "73d686", "Being shaped into a greenlightable Request"},
    {"state: GREENLIT", "73d686", "Accepted as real work to schedule"},
    {"state: WIP", "73d686", "Handed to an agent / in flight"},
    {"state: ACCEPTANCE", "73d686", "Shipped, awaiting confirmation"},
    {"state: DONE", "238636", "Confirmed complete"},
    {"state: CUT", "193020", "Will not be done"},
    {"state: SHELVED", "374a3f", "Parked indefinitely; excluded from default list"},
    {"type: BUGFIX", "7057ff", "Something existing is broken"},
    {"type: CHANGE", "7057ff", "Something existing should behave differently"},
    {"type: ADDITION", "7057ff", "New capability inside existing feature surface"},
    {"type: FEATURE", "7057ff", "New feature surface"},
    {"type: IDEA", "7057ff", "An idea to explore — every mint is flagged Needs Operator"},
    {"flag: NEEDS-OPERATOR", "fbca04", "Blocked on an operator decision"},
    {"flag: NEEDS-ROUTING", "fbca04", "Needs routing to the right project"},
    {"kind: MILESTONE", "008672", "Parent issue grouping Requests (Phase 4)"},
}};

const std::array<std::pair<std::string_view, std::string_view>, 16> LEGACY_LABEL_RENAMES{{
    {"state:captured", "state: BACKLOG"},
    {"state:investigating", "state: EVAL"},
    {"state:ratified", "state: GREENLIT"},
    {"state:dispatched", "state: WIP"},
    {"state:unconfirmed", "state: ACCEPTANCE"},
    {"state:done", "state: DONE"},
    {"state:rejected", "state: CUT"},
    {"state: REJECTED", "state: CUT"},
    {"state:shelved", "state: SHELVED"},
    {"type:bugfix", "type: BUGFIX"},
    {"type:change", "type: CHANGE"},
    {"type:addition", "type: ADDITION"},
    {"type:feature", "type: FEATURE"},
    {"flag:needs-operator", "flag: NEEDS-OPERATOR"},
    {"flag:needs-routing", "flag: NEEDS-ROUTING"},
    {"kind:milestone", "kind: MILESTONE"},
}};

std::optional<ReservedLabel> reserved_label(std::string_view name) {
  for (const auto& row : RESERVED_LABELS)
    if (row.name == name) return row;
  return std::nullopt;
}

// Reads the row's color as hex, handling only digits and lowercase a–f as the table writes them:
// "86bc90" gives 0x86 * 65536 + 0xbc * 256 + 0x90 = 8830096. A name outside the table gives none.
std::optional<std::uint32_t> reserved_label_color(std::string_view name) {
  const auto row = reserved_label(name);
  if (!row) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : row->color) {
    const std::uint32_t digit =
        c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>(c - 'a' + 10);
    value = value * 16 + digit;
  }
  return value;
}

// The value is upper-cased after the prefix, so "backlog" gives "state: BACKLOG", the reserved
// name.
std::string format_state_label(std::string_view value) { return "state: " + text::to_upper(value); }
std::string format_type_label(std::string_view value) { return "type: " + text::to_upper(value); }
std::string format_flag_label(std::string_view value) { return "flag: " + text::to_upper(value); }

// Every name starting with "state:" is dropped, which covers both the reserved "state: X" form and
// legacy forms such as "state:captured".
std::vector<std::string> filter_other_state_labels(std::span<const std::string> names) {
  std::vector<std::string> kept;
  for (const auto& name : names)
    if (!text::starts_with(name, "state:")) kept.push_back(name);
  return kept;
}

std::vector<std::string> label_names(std::span<const Label> labels) {
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const auto& label : labels) names.push_back(label.name);
  return names;
}

StateTransition state_transition(std::span<const std::string> labels, std::string_view state) {
  StateTransition transition;
  transition.labels = filter_other_state_labels(labels);
  transition.labels.push_back(format_state_label(state));
  // Only "cut", "done" and "acceptance", compared exactly, close the issue; any other word opens
  // it with no reason. Labels ["type: BUGFIX", "state: WIP"] with "done" give ["type: BUGFIX",
  // "state: DONE"], closed, completed.
  if (state == "cut") {
    transition.state = "closed";
    transition.state_reason = "not_planned";
  } else if (state == "done" || state == "acceptance") {
    transition.state = "closed";
    transition.state_reason = "completed";
  } else {
    transition.state = "open";
  }
  return transition;
}

json::Value issue_patch_body(const StateTransition& transition) {
  json::Value body = json::Value::object();
  body["labels"] = transition.labels;
  body["state"] = transition.state;
  // With no reason the key is written as null rather than left out, so the body always carries all
  // three keys.
  body["state_reason"] = transition.state_reason ? json::Value(*transition.state_reason) : json::Value(nullptr);
  return body;
}

bool is_backlog_or_eval(std::string_view label) {
  return label == format_state_label("backlog") || label == format_state_label("eval");
}

Result<std::vector<std::string>> ensure_reserved_labels(GitHubClient& client, std::string_view owner,
                                                        std::string_view repo) {
  TRY_ASSIGN(const auto existing, client.list_labels(owner, repo));
  // std::less<> lets the tables' string_view names be looked up without building strings; where a
  // repository lists a name twice, emplace keeps the first color.
  std::map<std::string, std::optional<std::string>, std::less<>> colors;
  for (const auto& label : existing) colors.emplace(label.name, label.color);

  std::vector<std::string> notes;
  for (const auto& [old_name, new_name] : LEGACY_LABEL_RENAMES) {
    // A rename runs only when the old label exists and its target does not, so "state:rejected"
    // and "state: REJECTED", both aiming at "state: CUT", lead to one rename at most.
    if (colors.empty() || !colors.contains(old_name) || colors.contains(new_name)) continue;
    const auto row = reserved_label(new_name);  // every target of a rename is a reserved row
    TRY(client.update_label(owner, repo, old_name, new_name, row->color, row->description));
    // Recording the new name with its reserved color makes the loop below find it matching, so a
    // renamed label is neither created nor recolored again.
    colors.emplace(std::string(new_name), std::string(row->color));
    notes.push_back(fmt::format("{} → {}", old_name, new_name));
  }

  for (const auto& row : RESERVED_LABELS) {
    const auto found = colors.find(row.name);
    if (found == colors.end()) {
      // A failing call returns its error at once; changes made before it stay made, and the notes
      // gathered so far are dropped.
      TRY(client.create_label(owner, repo, row.name, row.color, row.description));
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

}  // namespace tess::github
