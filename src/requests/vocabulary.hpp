#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The words of the Request vocabulary: the States and where each stands on the
// life cycle, the Types, the flags, and the label namespaces that carry them.
// The shell's verbs and the daemon both read Requests through these.
namespace tess::requests {

// One State and what the life cycle makes of it.
struct StateRow {
  std::string_view word;   // lower-case, as payloads, Watches and answers write it
  bool on_path;            // on the life-cycle path that runs from backlog to done
  bool cascades;           // a Milestone entering it carries its live sub-issues along
  bool terminal;           // work on the Request has ended
  bool before_greenlight;  // still being shaped: Bags gather, NEEDS-OPERATOR may be set
};

// The States in the order messages list them: the path in its own order, then
// the two States that leave it. A State's place on the path is its index here.
inline constexpr std::array<StateRow, 8> kStateTable{{
    {.word = "backlog", .on_path = true, .cascades = false, .terminal = false, .before_greenlight = true},
    {.word = "eval", .on_path = true, .cascades = false, .terminal = false, .before_greenlight = true},
    {.word = "greenlit", .on_path = true, .cascades = true, .terminal = false, .before_greenlight = false},
    {.word = "wip", .on_path = true, .cascades = true, .terminal = false, .before_greenlight = false},
    {.word = "acceptance", .on_path = true, .cascades = true, .terminal = false, .before_greenlight = false},
    {.word = "done", .on_path = true, .cascades = false, .terminal = true, .before_greenlight = false},
    {.word = "cut", .on_path = false, .cascades = false, .terminal = true, .before_greenlight = false},
    {.word = "shelved", .on_path = false, .cascades = false, .terminal = true, .before_greenlight = false},
}};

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

static_assert(
    [] {
      for (std::size_t i = 0; i < kStateTable.size(); ++i)
        if (kStateTable[i].on_path != (static_cast<int>(i) < kOnPathStates)) return false;
      return true;
    }(),
    "the path's States come first, so that a place on the path is an index into the table");

// The Types and flags in the order messages list them.
inline constexpr std::array<std::string_view, 5> kTypes{"bugfix", "change", "addition", "feature", "idea"};
inline constexpr std::array<std::string_view, 2> kFlags{"needs-operator", "needs-routing"};

// The label namespaces. A label belongs to one when its name begins with these
// bytes exactly, so "State:x" is an ordinary tag.
inline constexpr std::string_view kStatePrefix = "state:";
inline constexpr std::string_view kTypePrefix = "type:";
inline constexpr std::string_view kFlagPrefix = "flag:";
inline constexpr std::string_view kKindPrefix = "kind:";
// The namespaces closed to free tags.
inline constexpr std::array<std::string_view, 4> kReservedPrefixes{kStatePrefix, kTypePrefix, kFlagPrefix, kKindPrefix};

inline constexpr std::string_view kMilestoneLabel = "kind: MILESTONE";
inline constexpr std::string_view kNeedsOperatorLabel = "flag: NEEDS-OPERATOR";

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

// The place of a State on the life-cycle path (backlog 0 … done 5); none for
// cut, shelved and anything that is not a State.
constexpr std::optional<int> parse_onpath_state(std::string_view word) {
  for (int i = 0; i < kOnPathStates; ++i)
    if (kStateTable[static_cast<std::size_t>(i)].word == word) return i;
  return std::nullopt;
}

bool is_state(std::string_view word);
bool is_cascade_state(std::string_view word);   // greenlit, wip, acceptance
bool is_terminal_state(std::string_view word);  // done, cut, shelved

// Whether the State is one before greenlight (backlog, eval): where Bags
// gather, the NEEDS-OPERATOR flag may be set and a Milestone may still be
// picked. Unlike the words elsewhere here, `name` is compared ignoring ASCII
// case, as GitHub compares label names: it may be the State's word or the
// name of its thread ("Backlog"). The label form is below.
bool is_before_greenlight(std::string_view name);
// The same for a label: a name equal, ASCII case ignored, to the reserved
// label of such a State ("state: BACKLOG", "state: EVAL").
bool is_before_greenlight_label(std::string_view label);

// The order in which Watches compare States: the place on the path, and one
// past its end for cut and shelved alike; none for any other text (compared exactly).
std::optional<int> state_rank(std::string_view word);
// The rank cut and shelved share.
inline constexpr int kOffPathRank = kOnPathStates;

// "unknown state '{}' — one of backlog, eval, …" for the first entry that is
// not exactly one of the States.
Status validate_state_list(const std::vector<std::string>& states);

}  // namespace tess::requests
