#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/card.hpp"
#include "core/json.hpp"
#include "requests/refs.hpp"
#include "requests/vocabulary.hpp"

// The custom ids of every control the daemon puts on Discord. An id is the
// only state a control carries: "tess:", an action word, ":" and either a
// Request reference "owner/repo#N" or the Discord user id of a staging post's
// owner. A press can be handled at any later time, after any restart, with no
// table of open controls. Builders write numbers in plain decimal; readers
// take them by parse_u64_decimal (one "+" and leading zeros allowed).
namespace tess::board {

inline constexpr std::string_view kCustomIdPrefix = "tess:";
// Discord refuses a custom id of more characters than this.
inline constexpr std::size_t kCustomIdLimit = 100;

// Whether Discord accepts the id's length.
bool custom_id_fits(std::string_view id);

// --- Request and Milestone controls ---

// The Request card's buttons Needs Operator, Edit and Change State, in row
// order. A button is left off when its id, or an id that pressing it leads to
// (the edit modal; the State menu and its Confirm button for any card
// message), would pass kCustomIdLimit: such a button could only fail.
std::vector<std::string> card_controls(std::string_view owner, std::string_view repo, std::uint64_t number);
// The Milestone card's buttons Needs Operator and Edit, left off by the same rule.
std::vector<std::string> milestone_controls(std::string_view owner, std::string_view repo, std::uint64_t number);

// "tess:editmodal:{owner}/{repo}#{number}": the modal the Edit button opens.
std::string editmodal_custom_id(std::string_view owner, std::string_view repo, std::uint64_t number);
// "tess:stateset-{message}:{owner}/{repo}#{number}": the State menu opened from
// the card message `message_id`.
std::string stateset_custom_id(std::string_view owner, std::string_view repo, std::uint64_t number,
                               std::uint64_t message_id);
// "tess:stateok-{state}-{message}:{owner}/{repo}#{number}": confirms `state`
// for the card message `message_id`.
std::string stateok_custom_id(std::string_view owner, std::string_view repo, std::uint64_t number,
                              std::string_view state, std::uint64_t message_id);

// A control that acts on a Request: its action word (read by
// parse_card_action) and the Request.
struct CardControl {
  std::string action;
  requests::QualifiedRef ref;
  bool operator==(const CardControl&) const = default;
};

// "tess:" + action + ":" + a reference requests::parse_qualified_ref reads; the action
// is everything before the first ":" and may be empty.
std::optional<CardControl> parse_card_control(std::string_view id);

// What the action word of a card control says about States.
struct StateControl {
  enum class Kind {
    Menu,       // "state": open the State menu
    Chosen,     // "stateset-{message}": a State was picked in the menu of that card message
    Confirmed,  // "stateok-{state}-{message}": the picked State was confirmed
  };
  Kind kind = Kind::Menu;
  std::string state;             // Confirmed only; not checked against the States here
  std::uint64_t message_id = 0;  // Chosen and Confirmed
  bool operator==(const StateControl&) const = default;
};

// None when the action is no State control. A Confirmed action splits at the
// first "-" after "stateok-": the State text must not be empty.
std::optional<StateControl> parse_state_custom_id(std::string_view action);

// What a card control's action word asks for.
struct CardAction {
  enum class Kind {
    NeedsOperator,  // "needs-operator": toggle the flag
    Edit,           // "edit": open the edit modal
    State,          // a State control (parse_state_custom_id)
  };
  Kind kind = Kind::NeedsOperator;
  StateControl state;  // State only
  bool operator==(const CardAction&) const = default;
};

// The action word read whole and exactly (letter case counts); none for a
// word that is no card action.
std::optional<CardAction> parse_card_action(std::string_view action);

// --- Milestone staging controls ---

// The kind of a staging post: gathering a new Milestone or adding to a picked one.
enum class StagingKind { New, Pick };
std::string_view staging_kind_word(StagingKind kind);  // "new", "pick"

// "tess:mfinal:{user}:{kind}": the Finalize button of a staging post.
std::string mfinal_custom_id(std::uint64_t user_id, StagingKind kind);
// "tess:mcancel:{user}": the Cancel button of a staging post.
std::string mcancel_custom_id(std::uint64_t user_id);
// "tess:mpick:{user}": the private Milestone pick menu.
std::string mpick_custom_id(std::uint64_t user_id);
// "tess:mnew:{user}": the New Milestone modal.
std::string mnew_custom_id(std::uint64_t user_id);

struct StagingButton {
  enum class Action { Finalize, Picked, Cancel };
  Action action = Action::Finalize;
  std::uint64_t user_id = 0;  // the staging post's owner
  // Finalize only: the post's kind; none for a kind word that is neither
  // "new" nor "pick" (and for the other actions).
  std::optional<StagingKind> kind;
  bool operator==(const StagingButton&) const = default;
};

// Reads "tess:mfinal:{user}:{kind}", "tess:mpick:{user}" and "tess:mcancel:{user}";
// none for anything else (an empty or malformed user id included).
std::optional<StagingButton> parse_staging_button(std::string_view id);

// --- Modals ---

// Which modal was submitted: the New Milestone modal of a staging owner, or
// the edit modal of a Request.
struct ModalTarget {
  enum class Kind { NewMilestone, Edit };
  Kind kind = Kind::NewMilestone;
  std::uint64_t user_id = 0;   // NewMilestone
  requests::QualifiedRef ref;  // Edit
  bool operator==(const ModalTarget&) const = default;
};

// Reads "tess:mnew:{user}" (tried first) and "tess:editmodal:{reference}";
// none for anything else, a submit not to be acted on.
std::optional<ModalTarget> parse_modal_custom_id(std::string_view id);

// The ids of the two text inputs of both modals, with their labels.
inline constexpr std::string_view kModalTitleInput = "title";
inline constexpr std::string_view kModalTitleLabel = "Title";
inline constexpr std::string_view kModalBodyInput = "body";
inline constexpr std::string_view kModalBodyLabel = "Body";

// --- Labels, menus and State checks ---

// The label of the button a card shows for an id: "Finalize" for a staging
// Finalize, "Cancel" for the other staging ids, "Change State", "Needs
// Operator" and "Edit" for the card controls with a readable reference; none
// otherwise (the board shows no button for that id).
std::optional<std::string_view> button_label(std::string_view id);

// The offerable States without the one the card shows now (card_state_word).
std::vector<std::string_view> state_menu_options(const Card& card);

// None when the word may be applied to a Request (exact, lower case);
// otherwise the refusal: a State not offered (greenlit) points to the
// Milestone, any other word is unknown.
std::optional<std::string> check_request_state(std::string_view word, std::uint64_t number);

// One option of a string select menu.
struct MenuOption {
  std::string label;
  std::string value;
  std::optional<std::string> description;
  bool operator==(const MenuOption&) const = default;
};

// The Change State menu's option for a State word: labelled by the State's
// label ("state: WIP"), valued by the word, described by that label's
// description; a word that is no State is labelled as one would be, with no
// description.
MenuOption state_menu_option(std::string_view state);

// The Milestone pick menu's option: "#{number} {title}" cut to at most 100
// bytes on a character boundary, valued by the number in decimal.
MenuOption milestone_pick_option(std::uint64_t number, std::string_view title);

// The custom ids of a posted message's buttons: every action row in order,
// every button in the row left to right. Link and premium buttons, select
// menus, text inputs and anything malformed contribute nothing. `components`
// is the message's "components" array as Discord sends it.
std::vector<std::string> collect_component_ids(const json::Value& components);

}  // namespace tess::board
