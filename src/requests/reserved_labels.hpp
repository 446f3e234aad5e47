#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "requests/vocabulary.hpp"

namespace tess::github {
class GitHubClient;
}

// The reserved labels through which States, Types and flags live on GitHub
// issues, built from the vocabulary's tables; the legacy names older
// repositories may still carry; and what moving an issue to a State sends.
namespace tess::requests {

struct ReservedLabel {
  std::string_view name;   // "state: WIP": namespace, one blank, upper-case value
  std::string_view color;  // six lower-case hex digits, no '#'
  std::string_view description;
};

// In the order the upkeep creates and recolours them: the States, the Types,
// the flags, then the Milestone label.
inline constexpr std::array<ReservedLabel, kStateTable.size() + kTypeTable.size() + kFlagTable.size() + 1>
    kReservedLabels = [] {
      std::array<ReservedLabel, kStateTable.size() + kTypeTable.size() + kFlagTable.size() + 1> rows{};
      std::size_t n = 0;
      for (const auto& row : kStateTable) rows[n++] = {row.label, row.color, row.description};
      for (const auto& row : kTypeTable) rows[n++] = {row.label, row.color, row.description};
      for (const auto& row : kFlagTable) rows[n++] = {row.label, row.color, row.description};
      rows[n++] = {kMilestoneLabel, kMilestoneLabelColor, kMilestoneLabelDescription};
      return rows;
    }();

// (legacy name, reserved name), in the order the upkeep renames them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kLegacyLabelRenames{{
    {"state:captured", state_row(State::Backlog).label},
    {"state:investigating", state_row(State::Eval).label},
    {"state:ratified", state_row(State::Greenlit).label},
    {"state:dispatched", state_row(State::Wip).label},
    {"state:unconfirmed", state_row(State::Acceptance).label},
    {"state:done", state_row(State::Done).label},
    {"state:rejected", state_row(State::Cut).label},
    {"state: REJECTED", state_row(State::Cut).label},
    {"state:shelved", state_row(State::Shelved).label},
    {"type:bugfix", type_row(Type::Bugfix).label},
    {"type:change", type_row(Type::Change).label},
    {"type:addition", type_row(Type::Addition).label},
    {"type:feature", type_row(Type::Feature).label},
    {"flag:needs-operator", flag_row(Flag::NeedsOperator).label},
    {"flag:needs-routing", flag_row(Flag::NeedsRouting).label},
    {"kind:milestone", kMilestoneLabel},
}};

// The row named exactly `name` (no trimming, no case folding).
std::optional<ReservedLabel> reserved_label(std::string_view name);
// The colour of a reserved label as a number ("86bc90" gives 0x86BC90).
std::optional<std::uint32_t> reserved_label_color(std::string_view name);

// "state: ", "type: " or "flag: " followed by the value upper-cased by the
// Unicode rules; the value is neither trimmed nor checked.
std::string format_state_label(std::string_view value);
std::string format_type_label(std::string_view value);
std::string format_flag_label(std::string_view value);

// The names, in order, less every one that begins with the bytes "state:".
std::vector<std::string> filter_other_state_labels(std::span<const std::string> names);

// What moving an issue to a State means on GitHub.
struct StateTransition {
  std::vector<std::string> labels;          // the issue's whole new label set, the State label last
  std::string state;                        // "open" or "closed"
  std::optional<std::string> state_reason;  // "completed", "not_planned" or none
};

// The other labels kept in order plus the one new State label; the issue
// state and reason are the State row's (done and acceptance close as
// completed, cut as not_planned), and a word that is no State (compared
// exactly) stays open with no reason. Never refuses a word: callers validate
// States first.
StateTransition state_transition(std::span<const std::string> labels, std::string_view state);
// The one-PATCH body: labels, state and state_reason (null when there is none,
// so a reopened issue loses its former reason).
json::Value issue_patch_body(const StateTransition& transition);

// Whether the Request is in Backlog or Eval by its State label: true exactly
// for "state: BACKLOG" and "state: EVAL", byte for byte. The flag verb and the
// card's Needs Operator toggle both ask it so.
bool is_backlog_or_eval(std::string_view label);

// Makes the repository's labels match the reserved table: legacy names are
// renamed, missing labels created, wrong colours fixed (descriptions of
// existing labels are left alone). Returns one note per change, renames first;
// an empty list means nothing needed doing. The first failed call ends the
// upkeep with its error; a later run picks up where it stopped.
Result<std::vector<std::string>> ensure_reserved_labels(github::GitHubClient& client, std::string_view owner,
                                                        std::string_view repo);

}  // namespace tess::requests
