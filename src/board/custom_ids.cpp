/*
 * Builds and parses the custom ids of card buttons, the Change State chain, the Edit modal, and
 * the Milestone staging buttons and modal. Card control ids have the form
 * "{kCustomIdPrefix}{action}:{owner}/{repo}#{n}". parse_card_control splits off the action at the
 * first colon, parse_card_action reads it, and State actions are read further by
 * parse_state_custom_id. A control is offered only when every id in the chain it leads to fits
 * kCustomIdLimit characters. The file also gives button labels, State menu options and State
 * checks, and collects button ids from a message's component JSON.
 */
#include "board/custom_ids.hpp"

#include "core/decimal.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "board/card_refs.hpp"
#include "core/text.hpp"
#include "requests/reserved_labels.hpp"

namespace tess::board {

namespace {

constexpr std::string_view kNeedsOperatorAction = "needs-operator";
constexpr std::string_view kEditAction = "edit";
constexpr std::string_view kStateAction = "state";
// Stateset ids carry the card message id, as "stateset-{message id}". Stateok ids carry the State
// and the message id, as "stateok-{state}-{message id}".
constexpr std::string_view kStatesetAction = "stateset-";
constexpr std::string_view kStateokAction = "stateok-";

constexpr std::string_view kEditModalPrefix = "tess:editmodal:";
constexpr std::string_view kFinalizePrefix = "tess:mfinal:";
constexpr std::string_view kPickPrefix = "tess:mpick:";
constexpr std::string_view kCancelPrefix = "tess:mcancel:";
constexpr std::string_view kNewMilestonePrefix = "tess:mnew:";

// A byte limit; milestone_pick_option cuts labels to it on a character boundary.
constexpr std::size_t kMilestonePickLabelBytes = 100;

std::string control_id(std::string_view action, std::string_view owner, std::string_view repo, std::uint64_t number) {
  return fmt::format("{}{}:{}/{}#{}", kCustomIdPrefix, action, owner, repo, number);
}

// The Edit button is only worth showing when the modal it opens can be named.
bool edit_chain_fits(std::string_view owner, std::string_view repo, std::uint64_t number) {
  return custom_id_fits(control_id(kEditAction, owner, repo, number)) &&
         custom_id_fits(editmodal_custom_id(owner, repo, number));
}

// Change State leads to the menu and, for some States, to a Confirm button,
// both naming the card message; the largest message id is the longest case.
bool state_chain_fits(std::string_view owner, std::string_view repo, std::uint64_t number) {
  if (!custom_id_fits(control_id(kStateAction, owner, repo, number))) return false;
  // UINT64_MAX has the most decimal digits a message id can have. If the id fits with it, it fits
  // with any real message id.
  if (!custom_id_fits(stateset_custom_id(owner, repo, number, UINT64_MAX))) return false;
  // Every offered State is checked, because the Confirm button may be built for any of them.
  for (const auto state : requests::kOfferedStates)
    if (!custom_id_fits(stateok_custom_id(owner, repo, number, state, UINT64_MAX))) return false;
  return true;
}

std::vector<std::string> request_controls(std::string_view owner, std::string_view repo, std::uint64_t number,
                                          bool with_state) {
  std::vector<std::string> ids;
  // Each control is dropped on its own when its chain does not fit. A long owner or repo name can
  // therefore leave a card with only some of its buttons.
  std::string needs_operator = control_id(kNeedsOperatorAction, owner, repo, number);
  if (custom_id_fits(needs_operator)) ids.push_back(std::move(needs_operator));
  if (edit_chain_fits(owner, repo, number)) ids.push_back(control_id(kEditAction, owner, repo, number));
  if (with_state && state_chain_fits(owner, repo, number)) ids.push_back(control_id(kStateAction, owner, repo, number));
  return ids;
}

// The text after `prefix` read as a user id; none for an empty or malformed one.
std::optional<std::uint64_t> user_id_after(std::string_view id, std::string_view prefix) {
  return parse_u64_decimal(id.substr(prefix.size()));
}

}  // namespace

bool custom_id_fits(std::string_view id) {
  // Bytes bound characters from above; count only when the bytes alone do not settle it.
  return id.size() <= kCustomIdLimit || text::scalar_count(id) <= kCustomIdLimit;
}

std::vector<std::string> card_controls(std::string_view owner, std::string_view repo, std::uint64_t number) {
  return request_controls(owner, repo, number, true);
}

std::vector<std::string> milestone_controls(std::string_view owner, std::string_view repo, std::uint64_t number) {
  return request_controls(owner, repo, number, false);
}

std::string editmodal_custom_id(std::string_view owner, std::string_view repo, std::uint64_t number) {
  return fmt::format("{}{}/{}#{}", kEditModalPrefix, owner, repo, number);
}

std::string stateset_custom_id(std::string_view owner, std::string_view repo, std::uint64_t number,
                               std::uint64_t message_id) {
  // Message id 42 gives the action "stateset-42", and so "{prefix}stateset-42:{owner}/{repo}#{n}".
  return control_id(fmt::format("{}{}", kStatesetAction, message_id), owner, repo, number);
}

std::string stateok_custom_id(std::string_view owner, std::string_view repo, std::uint64_t number,
                              std::string_view state, std::uint64_t message_id) {
  return control_id(fmt::format("{}{}-{}", kStateokAction, state, message_id), owner, repo, number);
}

std::optional<CardControl> parse_card_control(std::string_view id) {
  if (!text::starts_with(id, kCustomIdPrefix)) return std::nullopt;
  const std::string_view rest = id.substr(kCustomIdPrefix.size());
  // The action runs up to the first colon after the prefix. Everything after that colon must read
  // as a qualified ref, or the id is rejected.
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto ref = requests::parse_qualified_ref(rest.substr(colon + 1));
  if (!ref) return std::nullopt;
  return CardControl{std::string(rest.substr(0, colon)), std::move(*ref)};
}

std::optional<StateControl> parse_state_custom_id(std::string_view action) {
  if (action == kStateAction) return StateControl{StateControl::Kind::Menu, {}, 0};
  if (text::starts_with(action, kStatesetAction)) {
    const auto message_id = parse_u64_decimal(action.substr(kStatesetAction.size()));
    if (!message_id) return std::nullopt;
    return StateControl{StateControl::Kind::Chosen, {}, *message_id};
  }
  if (text::starts_with(action, kStateokAction)) {
    const std::string_view rest = action.substr(kStateokAction.size());
    // The State ends at the first dash and the message id follows it. For "stateok-x-42", the
    // State is "x" and the id is 42. An empty State is rejected.
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    const auto message_id = parse_u64_decimal(rest.substr(dash + 1));
    if (!message_id) return std::nullopt;
    return StateControl{StateControl::Kind::Confirmed, std::string(rest.substr(0, dash)), *message_id};
  }
  return std::nullopt;
}

std::optional<CardAction> parse_card_action(std::string_view action) {
  if (action == kNeedsOperatorAction) return CardAction{CardAction::Kind::NeedsOperator, {}};
  if (action == kEditAction) return CardAction{CardAction::Kind::Edit, {}};
  if (std::optional<StateControl> state = parse_state_custom_id(action))
    return CardAction{CardAction::Kind::State, std::move(*state)};
  return std::nullopt;
}

std::string_view staging_kind_word(StagingKind kind) { return kind == StagingKind::New ? "new" : "pick"; }

std::string mfinal_custom_id(std::uint64_t user_id, StagingKind kind) {
  return fmt::format("{}{}:{}", kFinalizePrefix, user_id, staging_kind_word(kind));
}

std::string mcancel_custom_id(std::uint64_t user_id) { return fmt::format("{}{}", kCancelPrefix, user_id); }

std::string mpick_custom_id(std::uint64_t user_id) { return fmt::format("{}{}", kPickPrefix, user_id); }

std::string mnew_custom_id(std::uint64_t user_id) { return fmt::format("{}{}", kNewMilestonePrefix, user_id); }

std::optional<StagingButton> parse_staging_button(std::string_view id) {
  if (text::starts_with(id, kFinalizePrefix)) {
    const std::string_view rest = id.substr(kFinalizePrefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto user_id = parse_u64_decimal(rest.substr(0, colon));
    if (!user_id) return std::nullopt;
    const std::string_view word = rest.substr(colon + 1);
    std::optional<StagingKind> kind;
    // A word other than the two kinds still gives a Finalize button, but with no kind. The caller
    // has to handle that none.
    if (word == staging_kind_word(StagingKind::New)) kind = StagingKind::New;
    if (word == staging_kind_word(StagingKind::Pick)) kind = StagingKind::Pick;
    return StagingButton{StagingButton::Action::Finalize, *user_id, kind};
  }
  if (text::starts_with(id, kPickPrefix)) {
    const auto user_id = user_id_after(id, kPickPrefix);
    if (!user_id) return std::nullopt;
    return StagingButton{StagingButton::Action::Picked, *user_id, std::nullopt};
  }
  if (text::starts_with(id, kCancelPrefix)) {
    const auto user_id = user_id_after(id, kCancelPrefix);
    if (!user_id) return std::nullopt;
    return StagingButton{StagingButton::Action::Cancel, *user_id, std::nullopt};
  }
  return std::nullopt;
}

std::optional<ModalTarget> parse_modal_custom_id(std::string_view id) {
  if (text::starts_with(id, kNewMilestonePrefix)) {
    const auto user_id = user_id_after(id, kNewMilestonePrefix);
    if (!user_id) return std::nullopt;
    return ModalTarget{ModalTarget::Kind::NewMilestone, *user_id, {}};
  }
  if (text::starts_with(id, kEditModalPrefix)) {
    auto ref = requests::parse_qualified_ref(id.substr(kEditModalPrefix.size()));
    if (!ref) return std::nullopt;
    return ModalTarget{ModalTarget::Kind::Edit, 0, std::move(*ref)};
  }
  return std::nullopt;
}

std::optional<std::string_view> button_label(std::string_view id) {
  if (const auto staging = parse_staging_button(id))
    return staging->action == StagingButton::Action::Finalize ? "Finalize" : "Cancel";
  const auto control = parse_card_control(id);
  if (!control) return std::nullopt;
  const auto action = parse_card_action(control->action);
  if (!action) return std::nullopt;
  switch (action->kind) {
    case CardAction::Kind::NeedsOperator:
      return "Needs Operator";
    case CardAction::Kind::Edit:
      return "Edit";
    case CardAction::Kind::State:
      // Only the card's own button opens the menu; the Confirm button is labelled where it is built.
      if (action->state.kind == StateControl::Kind::Menu) return "Change State";
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string_view> state_menu_options(const Card& card) {
  // When the card shows no State, every offered State is listed. Otherwise the current one is left
  // out.
  const auto current = card_state_word(card);
  std::vector<std::string_view> words;
  for (const auto word : requests::kOfferedStates)
    if (!current || word != *current) words.push_back(word);
  return words;
}

// None means the word is an offered State. A known State that is not offered gets the
// milestone-only message. An unknown word gets the list of offered States.
std::optional<std::string> check_request_state(std::string_view word, std::uint64_t number) {
  const requests::StateRow* row = requests::find_state(word);
  if (row != nullptr && row->offered) return std::nullopt;
  if (row != nullptr)
    return fmt::format(
        "#{} is a Request — greenlight is milestone-level only: `state <milestone> greenlit` cascades to its "
        "sub-issues",
        number);
  return fmt::format("unknown state '{}' — one of {}", word, fmt::join(requests::kOfferedStates, ", "));
}

MenuOption state_menu_option(std::string_view state) {
  if (const requests::StateRow* row = requests::find_state(state))
    return MenuOption{std::string(row->label), std::string(state), std::string(row->description)};
  // A State not in the table gets a formatted label and no description.
  return MenuOption{requests::format_state_label(state), std::string(state), std::nullopt};
}

MenuOption milestone_pick_option(std::uint64_t number, std::string_view title) {
  std::string label = fmt::format("#{} {}", number, title);
  // Only the display label is cut; the value stays the full issue number. Moving back over
  // continuation bytes keeps a multi-byte character from being split at byte 100.
  if (label.size() > kMilestonePickLabelBytes) {
    std::size_t cut = kMilestonePickLabelBytes;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
    label.resize(cut);
  }
  return MenuOption{std::move(label), std::to_string(number), std::nullopt};
}

std::vector<std::string> collect_component_ids(const json::Value& components) {
  // In the Discord components JSON, type 2 is a button. Other kinds, such as select menus, are
  // skipped.
  constexpr int kButton = 2;
  std::vector<std::string> ids;
  if (!components.is_array()) return ids;
  // Reads top-level rows, then each row's "components". Any entry of an unexpected shape is
  // skipped silently, so malformed JSON gives fewer ids rather than an error.
  for (const auto& row : components) {
    if (!row.is_object()) continue;
    const auto children = row.find("components");
    if (children == row.end() || !children->is_array()) continue;
    for (const auto& component : *children) {
      if (!component.is_object()) continue;
      const auto type = component.find("type");
      if (type == component.end() || !type->is_number_integer() || type->get<std::int64_t>() != kButton) continue;
      const auto custom_id = component.find("custom_id");
      if (custom_id == component.end() || !custom_id->is_string()) continue;
      ids.push_back(custom_id->get<std::string>());
    }
  }
  return ids;
}

}  // namespace tess::board
