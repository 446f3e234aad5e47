#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The words of the Request vocabulary: the States and every fact the system
// keeps about each (life cycle, reserved label, GitHub issue state, board
// threads, Change State menu), the Types, the flags, and the label namespaces
// that carry them. The shell's verbs, the daemon's board and its controls all
// read States, Types and flags through these tables and nowhere else.
namespace tess::requests {

// The label namespaces. A label belongs to one when its name begins with these
// bytes exactly, so "State:x" is an ordinary tag.
inline constexpr std::string_view kStatePrefix = "state:";
inline constexpr std::string_view kTypePrefix = "type:";
inline constexpr std::string_view kFlagPrefix = "flag:";
inline constexpr std::string_view kKindPrefix = "kind:";
// The namespaces closed to free tags.
inline constexpr std::array<std::string_view, 4> kReservedPrefixes{kStatePrefix, kTypePrefix, kFlagPrefix, kKindPrefix};

// --- States ---

// The States, in table order: code names a State by these, never by its word.
enum class State : std::uint8_t { Backlog, Eval, Greenlit, Wip, Acceptance, Done, Cut, Shelved };

// The two threads that hold Milestone cards: Milestones still under way, and
// those whose work has ended.
inline constexpr std::string_view kActiveMilestonesThread = "Active Milestones";
inline constexpr std::string_view kInactiveMilestonesThread = "Inactive Milestones";

// One State and everything the system makes of it.
struct StateRow {
  State state;
  std::string_view word;   // lower-case, as payloads, Watches and answers write it
  int rank;                // the order in which Watches compare States (cut and shelved share one)
  bool on_path;            // on the life-cycle path that runs from backlog to done
  bool cascades;           // a Milestone entering it carries its live sub-issues along
  bool terminal;           // work on the Request has ended
  bool before_greenlight;  // still being shaped: Bags gather, NEEDS-OPERATOR may be set
  // The reserved label that carries the State on GitHub: "state: " and the
  // word in capitals; its colour (six lower-case hex digits) and description.
  std::string_view label;
  std::string_view color;
  std::string_view description;
  // What moving an issue here sets on GitHub: "open" or "closed", and the
  // state reason ("completed", "not_planned"; empty for none).
  std::string_view issue_state;
  std::string_view state_reason;
  std::string_view thread;            // the State thread that holds a Request card in it
  std::string_view milestone_thread;  // the thread that holds a Milestone card in it
  bool offered;                       // the card's Change State menu offers it
  bool confirms;                      // Change State asks for a confirming second click
};

// The States in the order messages list them: the path in its own order, then
// the two States that leave it. A State's place on the path is its index here.
inline constexpr std::array<StateRow, 8> kStateTable{{
    {.state = State::Backlog,
     .word = "backlog",
     .rank = 0,
     .on_path = true,
     .cascades = false,
     .terminal = false,
     .before_greenlight = true,
     .label = "state: BACKLOG",
     .color = "86bc90",
     .description = "Recorded, not yet worked",
     .issue_state = "open",
     .state_reason = "",
     .thread = "Backlog",
     .milestone_thread = kActiveMilestonesThread,
     .offered = true,
     .confirms = false},
    {.state = State::Eval,
     .word = "eval",
     .rank = 1,
     .on_path = true,
     .cascades = false,
     .terminal = false,
     .before_greenlight = true,
     .label = "state: EVAL",
     .color = "73d686",
     .description = "Being shaped into a greenlightable Request",
     .issue_state = "open",
     .state_reason = "",
     .thread = "Eval",
     .milestone_thread = kActiveMilestonesThread,
     .offered = true,
     .confirms = false},
    {.state = State::Greenlit,
     .word = "greenlit",
     .rank = 2,
     .on_path = true,
     .cascades = true,
     .terminal = false,
     .before_greenlight = false,
     .label = "state: GREENLIT",
     .color = "73d686",
     .description = "Accepted as real work to schedule",
     .issue_state = "open",
     .state_reason = "",
     .thread = "Greenlit",
     .milestone_thread = kActiveMilestonesThread,
     .offered = false,  // only a Milestone is greenlit, and its sub-issues with it
     .confirms = false},
    {.state = State::Wip,
     .word = "wip",
     .rank = 3,
     .on_path = true,
     .cascades = true,
     .terminal = false,
     .before_greenlight = false,
     .label = "state: WIP",
     .color = "73d686",
     .description = "Handed to an agent / in flight",
     .issue_state = "open",
     .state_reason = "",
     .thread = "WIP",
     .milestone_thread = kActiveMilestonesThread,
     .offered = true,
     .confirms = false},
    {.state = State::Acceptance,
     .word = "acceptance",
     .rank = 4,
     .on_path = true,
     .cascades = true,
     .terminal = false,
     .before_greenlight = false,
     .label = "state: ACCEPTANCE",
     .color = "73d686",
     .description = "Shipped, awaiting confirmation",
     .issue_state = "closed",
     .state_reason = "completed",
     .thread = "Acceptance",
     .milestone_thread = kActiveMilestonesThread,
     .offered = true,
     .confirms = false},
    {.state = State::Done,
     .word = "done",
     .rank = 5,
     .on_path = true,
     .cascades = false,
     .terminal = true,
     .before_greenlight = false,
     .label = "state: DONE",
     .color = "238636",
     .description = "Confirmed complete",
     .issue_state = "closed",
     .state_reason = "completed",
     .thread = "Done",
     .milestone_thread = kInactiveMilestonesThread,
     .offered = true,
     .confirms = false},
    {.state = State::Cut,
     .word = "cut",
     .rank = 6,
     .on_path = false,
     .cascades = false,
     .terminal = true,
     .before_greenlight = false,
     .label = "state: CUT",
     .color = "193020",
     .description = "Will not be done",
     .issue_state = "closed",
     .state_reason = "not_planned",
     .thread = "Cut",
     .milestone_thread = kInactiveMilestonesThread,
     .offered = true,
     .confirms = true},
    {.state = State::Shelved,
     .word = "shelved",
     .rank = 6,
     .on_path = false,
     .cascades = false,
     .terminal = true,
     .before_greenlight = false,
     .label = "state: SHELVED",
     .color = "374a3f",
     .description = "Parked indefinitely; excluded from default list",
     .issue_state = "open",
     .state_reason = "",
     .thread = "Shelved",
     .milestone_thread = kInactiveMilestonesThread,
     .offered = true,
     .confirms = true},
}};

// The row of a State.
constexpr const StateRow& state_row(State state) { return kStateTable[static_cast<std::size_t>(state)]; }
// The word of a State ("wip").
constexpr std::string_view state_word(State state) { return state_row(state).word; }

// The State words alone, in table order.
inline constexpr std::array<std::string_view, kStateTable.size()> kStates = [] {
  std::array<std::string_view, kStateTable.size()> words{};
  for (std::size_t i = 0; i < kStateTable.size(); ++i) words[i] = kStateTable[i].word;
  return words;
}();

// How many States lie on the path.
inline constexpr int kOnPathStates = [] {
  int count = 0;
  for (const auto& row : kStateTable)
    if (row.on_path) ++count;
  return count;
}();

// The rank cut and shelved share: one past the end of the path.
inline constexpr int kOffPathRank = kOnPathStates;

// The State words a Request may be moved to from its card, in table order.
inline constexpr std::size_t kOfferedStateCount = [] {
  std::size_t count = 0;
  for (const auto& row : kStateTable)
    if (row.offered) ++count;
  return count;
}();
inline constexpr std::array<std::string_view, kOfferedStateCount> kOfferedStates = [] {
  std::array<std::string_view, kOfferedStateCount> words{};
  std::size_t n = 0;
  for (const auto& row : kStateTable)
    if (row.offered) words[n++] = row.word;
  return words;
}();

namespace vocabulary_detail {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `label` is `prefix`, one blank and `word` in ASCII capitals.
constexpr bool is_label_of(std::string_view label, std::string_view prefix, std::string_view word) {
  if (label.size() != prefix.size() + 1 + word.size()) return false;
  if (label.substr(0, prefix.size()) != prefix || label[prefix.size()] != ' ') return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (label[prefix.size() + 1 + i] != ascii_upper(word[i])) return false;
  return true;
}

constexpr bool is_hex_color(std::string_view color) {
  if (color.size() != 6) return false;
  for (const char c : color)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

constexpr bool state_table_holds() {
  for (std::size_t i = 0; i < kStateTable.size(); ++i) {
    const StateRow& row = kStateTable[i];
    if (static_cast<std::size_t>(row.state) != i) return false;
    // The path's States come first, so that a place on the path is an index into the table.
    if (row.on_path != (static_cast<int>(i) < kOnPathStates)) return false;
    if (row.rank != (row.on_path ? static_cast<int>(i) : kOnPathStates)) return false;
    if (!is_label_of(row.label, kStatePrefix, row.word) || !is_hex_color(row.color)) return false;
    if ((row.issue_state == "open") != row.state_reason.empty()) return false;
    // Each State thread is named after its State, ASCII case aside.
    if (row.thread.size() != row.word.size()) return false;
    for (std::size_t j = 0; j < row.word.size(); ++j)
      if (ascii_lower(row.thread[j]) != row.word[j]) return false;
  }
  return true;
}
static_assert(state_table_holds(), "every State row is complete and in its place");

}  // namespace vocabulary_detail

// --- Types and flags ---

enum class Type : std::uint8_t { Bugfix, Change, Addition, Feature, Idea };

struct TypeRow {
  Type type;
  std::string_view word;   // lower-case, as payloads write it
  std::string_view label;  // "type: " and the word in capitals
  std::string_view color;
  std::string_view description;
  bool needs_operator;  // a Request of this Type is always flagged NEEDS-OPERATOR
};

// The Types in the order messages list them.
inline constexpr std::array<TypeRow, 5> kTypeTable{{
    {Type::Bugfix, "bugfix", "type: BUGFIX", "7057ff", "Something existing is broken", false},
    {Type::Change, "change", "type: CHANGE", "7057ff", "Something existing should behave differently", false},
    {Type::Addition, "addition", "type: ADDITION", "7057ff", "New capability inside existing feature surface", false},
    {Type::Feature, "feature", "type: FEATURE", "7057ff", "New feature surface", false},
    {Type::Idea, "idea", "type: IDEA", "7057ff", "An idea to explore — every mint is flagged Needs Operator", true},
}};

constexpr const TypeRow& type_row(Type type) { return kTypeTable[static_cast<std::size_t>(type)]; }

enum class Flag : std::uint8_t { NeedsOperator, NeedsRouting };

struct FlagRow {
  Flag flag;
  std::string_view word;   // lower-case, as payloads write it
  std::string_view label;  // "flag: " and the word in capitals
  std::string_view color;
  std::string_view description;
};

// The flags in the order messages list them.
inline constexpr std::array<FlagRow, 2> kFlagTable{{
    {Flag::NeedsOperator, "needs-operator", "flag: NEEDS-OPERATOR", "fbca04", "Blocked on an operator decision"},
    {Flag::NeedsRouting, "needs-routing", "flag: NEEDS-ROUTING", "fbca04", "Needs routing to the right project"},
}};

constexpr const FlagRow& flag_row(Flag flag) { return kFlagTable[static_cast<std::size_t>(flag)]; }

// The Types and flags words alone, in table order.
inline constexpr std::array<std::string_view, kTypeTable.size()> kTypes = [] {
  std::array<std::string_view, kTypeTable.size()> words{};
  for (std::size_t i = 0; i < kTypeTable.size(); ++i) words[i] = kTypeTable[i].word;
  return words;
}();
inline constexpr std::array<std::string_view, kFlagTable.size()> kFlags = [] {
  std::array<std::string_view, kFlagTable.size()> words{};
  for (std::size_t i = 0; i < kFlagTable.size(); ++i) words[i] = kFlagTable[i].word;
  return words;
}();

// The label that marks a Milestone, with its colour and description.
inline constexpr std::string_view kMilestoneLabel = "kind: MILESTONE";
inline constexpr std::string_view kMilestoneLabelColor = "008672";
inline constexpr std::string_view kMilestoneLabelDescription = "Parent issue grouping Requests (Phase 4)";
inline constexpr std::string_view kNeedsOperatorLabel = flag_row(Flag::NeedsOperator).label;

static_assert(
    [] {
      using namespace vocabulary_detail;
      for (std::size_t i = 0; i < kTypeTable.size(); ++i)
        if (static_cast<std::size_t>(kTypeTable[i].type) != i ||
            !is_label_of(kTypeTable[i].label, kTypePrefix, kTypeTable[i].word) || !is_hex_color(kTypeTable[i].color))
          return false;
      for (std::size_t i = 0; i < kFlagTable.size(); ++i)
        if (static_cast<std::size_t>(kFlagTable[i].flag) != i ||
            !is_label_of(kFlagTable[i].label, kFlagPrefix, kFlagTable[i].word) || !is_hex_color(kFlagTable[i].color))
          return false;
      return is_label_of(kMilestoneLabel, kKindPrefix, "milestone") && is_hex_color(kMilestoneLabelColor);
    }(),
    "every Type and flag row is complete and in its place");

// --- Lookups ---

// Whether `word` is among the words of `range`, compared byte for byte.
template <class Range>
constexpr bool contains(const Range& range, std::string_view word) {
  for (const auto& item : range)
    if (item == word) return true;
  return false;
}

// The row of the State `word`, compared byte for byte; null for anything else.
constexpr const StateRow* find_state(std::string_view word) {
  for (const auto& row : kStateTable)
    if (row.word == word) return &row;
  return nullptr;
}

// The row of the Type `word`, compared byte for byte; null for anything else.
constexpr const TypeRow* find_type(std::string_view word) {
  for (const auto& row : kTypeTable)
    if (row.word == word) return &row;
  return nullptr;
}

// The place of a State on the life-cycle path (backlog 0 … done 5); none for
// cut, shelved and anything that is not a State.
constexpr std::optional<int> parse_onpath_state(std::string_view word) {
  const StateRow* row = find_state(word);
  if (row == nullptr || !row->on_path) return std::nullopt;
  return row->rank;
}

bool is_state(std::string_view word);
bool is_cascade_state(std::string_view word);   // greenlit, wip, acceptance
bool is_terminal_state(std::string_view word);  // done, cut, shelved
// Whether a Type's Requests always carry NEEDS-OPERATOR (idea); exact word.
bool type_needs_operator(std::string_view type);

// The Milestone pick's test: a label equal, ASCII case ignored, to the
// reserved label of a State before greenlight ("state: BACKLOG", "state:
// EVAL"), as GitHub compares label names. The exact test that the flag verb
// and the Needs Operator toggle use is `is_backlog_or_eval`.
bool is_before_greenlight_label(std::string_view label);
// Whether a thread, by its base name, is the thread of a State before
// greenlight, where Bags gather: "Backlog" or "Eval", byte for byte.
bool is_before_greenlight_thread(std::string_view thread_name);

// The order in which Watches compare States: the place on the path, and one
// past its end for cut and shelved alike; none for any other text (compared exactly).
std::optional<int> state_rank(std::string_view word);

// "unknown state '{}' — one of backlog, eval, …" when the word is not
// exactly one of the States.
Status validate_state(std::string_view word);
// The same refusal for the first entry that is not exactly one of the States.
Status validate_state_list(const std::vector<std::string>& states);

// The row of the State whose thread is named `thread_name` byte for byte; null for any other name.
const StateRow* find_state_by_thread(std::string_view thread_name);

}  // namespace tess::requests
