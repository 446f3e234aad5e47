#include "interactions/card_controls.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "board/card_form.hpp"
#include "core/text.hpp"
#include "interactions/gate.hpp"
#include "interactions/github_jobs.hpp"
#include "interactions/milestones.hpp"
#include "requests/vocabulary.hpp"

namespace tess::interactions {

namespace {

// Whether the reference names the Project, compared byte for byte with its
// "owner/repo". A control or modal naming any other repository would let a
// Tessarist of one Project write wherever the daemon's token reaches.
bool controls_ref_in_project(const requests::QualifiedRef& ref, const board::ProjectBoard& project) {
  return ref.owner == project.project.owner() && ref.repo == project.project.repo();
}

// The board operations for the 🔄 mark; none before the first READY or
// without a configured guild.
std::shared_ptr<const board::DiscordOps> controls_progress_board(const Hub& hub) {
  if (hub.guild_id == 0) return nullptr;
  const std::optional<Identity> identity = hub.current_identity();
  if (!identity) return nullptr;
  return hub.board_ops(identity->bot_user_id);
}

// Edit: the issue read, then the modal prefilled with its title and body.
// Discord takes a modal only as the first answer, so this read is the one
// GitHub call made before an answer: it runs where no other first answer
// waits for its thread, and past `deadline` the press gets the failure
// answer instead of the modal. Its client gives up on GitHub about when the
// press does, so that a GitHub that does not answer holds the read's thread
// no longer than that.
void controls_open_edit_modal(const Hub& hub, const discord::Interaction& interaction,
                              const requests::QualifiedRef& ref, SteadyTime deadline) {
  read_by_deadline<github::Issue>(
      hub, deadline, {DeadlineCall::Service::GitHub, "Edit's GitHub issue read"},
      [github = github::timing_out_after(hub.github, kAnswerCallTimeout), ref] {
        return read_issue_job(github, IssueJob{ref.owner, ref.repo, ref.number});
      },
      "GitHub did not answer in time",
      [hub, interaction, ref](Result<github::Issue> read) {
        if (!read) return answer(hub, interaction, private_text(read.error().wrap("GitHub read failed").full()));
        const github::Issue& issue = *read;

        discord::Component title(discord::text_input(std::string(board::kModalTitleInput),
                                                     std::string(board::kModalTitleLabel),
                                                     discord::text_input_style::kShort));
        title.required = true;
        title.value = issue.title;
        discord::Component body(discord::text_input(std::string(board::kModalBodyInput),
                                                    std::string(board::kModalBodyLabel),
                                                    discord::text_input_style::kParagraph));
        body.required = false;
        body.value = truncate_edit_body(issue.body.value_or(""));

        discord::InteractionResponse response;
        response.type = discord::callback_type::kModal;
        response.modal =
            discord::Modal{board::editmodal_custom_id(ref.owner, ref.repo, ref.number),
                           fmt::format("Edit #{}", ref.number),
                           {discord::ActionRow{{std::move(title)}}, discord::ActionRow{{std::move(body)}}}};
        answer(hub, interaction, response);
      });
}

// The answer to a press whose capability is not Granted.
void controls_refuse(const Hub& hub, const discord::Interaction& interaction, Capability capability) {
  answer(hub, interaction, private_text(std::string(refusal_text(capability))));
}

// Needs Operator: the silent acknowledgement first, so a slow GitHub never
// leaves the presser with Discord's "interaction failed"; a refusal or
// failure then comes as a private follow-up and starts no cycle.
void controls_toggle_needs_operator(const Hub& hub, const discord::Interaction& interaction,
                                    const requests::QualifiedRef& ref, std::uint64_t channel_id) {
  acknowledge_update(hub, interaction);
  continue_after_answer(hub, [hub, interaction, ref, channel_id] {
    const Result<std::string> toggled = run_job([&] {
      return needs_operator_job(hub.github, IssueJob{ref.owner, ref.repo, ref.number});
    });
    if (!toggled) return follow_up_privately(hub, interaction, toggled.error().full());
    spawn_cycle(hub, channel_id);
  });
}

discord::InteractionResponse controls_state_menu(const discord::Interaction& interaction,
                                                 const requests::QualifiedRef& ref) {
  std::vector<std::string_view> words;
  const std::optional<board::Card> card = board::card_from_message(*interaction.message);
  if (card) {
    words = board::state_menu_options(*card);
  } else {
    const auto& all = requests::kOfferedStates;
    words.assign(all.begin(), all.end());
  }
  std::vector<discord::SelectOption> options;
  for (const std::string_view word : words) {
    board::MenuOption option = board::state_menu_option(word);
    options.push_back(
        discord::SelectOption{std::move(option.label), std::move(option.value), std::move(option.description), false});
  }
  discord::MessageBody body;
  body.components = std::vector<discord::ActionRow>{discord::ActionRow{
      {discord::string_select(board::stateset_custom_id(ref.owner, ref.repo, ref.number, interaction.message->id),
                              std::move(options), fmt::format("New State for #{}", ref.number))}}};
  body.flags = discord::message_flags::kEphemeral;
  return discord::InteractionResponse{discord::callback_type::kChannelMessage, std::move(body), {}};
}

discord::InteractionResponse controls_confirm_step(const requests::QualifiedRef& ref, std::string_view state,
                                                   std::uint64_t card_message_id) {
  discord::MessageBody body;
  body.content = fmt::format("#{} → {} is destroy-or-decline. Click to confirm.", ref.number, state);
  body.components = std::vector<discord::ActionRow>{discord::ActionRow{
      {discord::button(discord::button_style::kPrimary, fmt::format("Confirm {}", text::to_upper(state)),
                       board::stateok_custom_id(ref.owner, ref.repo, ref.number, state, card_message_id))}}};
  body.flags = discord::message_flags::kEphemeral;
  return discord::InteractionResponse{discord::callback_type::kUpdateMessage, std::move(body), {}};
}

// The inputs "title" and "body" of a modal submission; a later input of the
// same id replaces an earlier one, and one without a value counts as absent.
struct ModalInputs {
  std::optional<std::string> title;
  std::optional<std::string> body;
};

ModalInputs controls_modal_inputs(const discord::InteractionData& data) {
  ModalInputs inputs;
  for (const auto& row : data.components)
    for (const auto& component : row.components) {
      if (component.type != discord::component_type::kTextInput || !component.custom_id) continue;
      if (*component.custom_id == board::kModalTitleInput) inputs.title = component.value;
      if (*component.custom_id == board::kModalBodyInput) inputs.body = component.value;
    }
  return inputs;
}

// The edit modal's submission. The same checks as the Edit button run again
// before anything is written: the channel's Project, the submitter's
// capability now (a role revoked since the modal opened counts) and the
// Request in that Project.
void controls_submit_edit(const Hub& hub, const discord::Interaction& interaction, const requests::QualifiedRef& ref,
                          ModalInputs inputs) {
  const std::uint64_t channel_id = interaction.channel_id.value_or(0);
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, channel_id);
  const std::optional<std::uint64_t> user = interaction.invoker_id();
  if (!project || !user || !controls_ref_in_project(ref, *project))
    return answer(hub, interaction, private_text(std::string(kCapabilityRequired)));

  check_capability(hub, *user, member_role_ids(interaction), project->legacy_name, first_answer_deadline(hub),
                   [hub, interaction, ref, inputs = std::move(inputs), channel_id](Capability capability) {
                     if (capability != Capability::Granted) return controls_refuse(hub, interaction, capability);
                     acknowledge_update(hub, interaction);
                     continue_after_answer(hub, [hub, interaction, ref, inputs, channel_id] {
                       const std::shared_ptr<const board::DiscordOps> ops =
                           interaction.message ? controls_progress_board(hub) : nullptr;
                       const std::uint64_t card_message_id = interaction.message ? interaction.message->id : 0;
                       const WriteOutcome outcome = with_progress_reaction(ops.get(), channel_id, card_message_id, [&] {
                         return finish_github_write(hub, channel_id, [&]() -> Result<std::string> {
                           return edit_issue_job(
                               hub.github, EditIssueJob{ref.owner, ref.repo, inputs.title, inputs.body, ref.number});
                         });
                       });
                       if (!outcome.ok) follow_up_privately(hub, interaction, outcome.text);
                     });
                   });
}

}  // namespace

bool is_destroy_or_decline(std::string_view state) {
  const requests::StateRow* row = requests::find_state(state);
  return row != nullptr && row->confirms;
}

std::string truncate_edit_body(std::string_view body) {
  if (body.size() <= kEditBodyPrefillLimit) return std::string(body);
  std::size_t end = kEditBodyPrefillLimit;
  // Back off continuation bytes so the cut falls at the start of a character.
  while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0U) == 0x80U) --end;
  return std::string(body.substr(0, end));
}

void on_component(const Hub& hub, const discord::Interaction& interaction) {
  if (!interaction.data || !interaction.data->custom_id) return;
  const std::string& id = *interaction.data->custom_id;
  if (const std::optional<board::StagingButton> staging = board::parse_staging_button(id))
    return handle_staging_button(hub, interaction, *staging);
  const std::optional<board::CardControl> control = board::parse_card_control(id);
  if (!control) return;
  const std::uint64_t channel_id = interaction.channel_id.value_or(0);
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, channel_id);
  if (!project || !controls_ref_in_project(control->ref, *project)) return;
  const std::optional<std::uint64_t> user = interaction.invoker_id();
  if (!user) return answer(hub, interaction, private_text(std::string(kCapabilityRequired)));

  const SteadyTime deadline = first_answer_deadline(hub);
  check_capability(hub, *user, member_role_ids(interaction), project->legacy_name, deadline,
                   [hub, interaction, control = *control, channel_id, deadline](Capability capability) {
                     if (capability != Capability::Granted) return controls_refuse(hub, interaction, capability);
                     const std::optional<board::CardAction> action = board::parse_card_action(control.action);
                     if (!action) return;
                     switch (action->kind) {
                       case board::CardAction::Kind::Edit:
                         return controls_open_edit_modal(hub, interaction, control.ref, deadline);
                       case board::CardAction::Kind::State:
                         return handle_state_control(hub, interaction, control.ref, action->state);
                       case board::CardAction::Kind::NeedsOperator:
                         return controls_toggle_needs_operator(hub, interaction, control.ref, channel_id);
                     }
                   });
}

void handle_state_control(const Hub& hub, const discord::Interaction& interaction, const requests::QualifiedRef& ref,
                          const board::StateControl& control) {
  switch (control.kind) {
    case board::StateControl::Kind::Menu:
      // The menu names the card it was opened from; a press that carries no
      // message has no card to mark and is not answered.
      if (!interaction.message) return;
      return answer(hub, interaction, controls_state_menu(interaction, ref));
    case board::StateControl::Kind::Chosen: {
      const discord::InteractionData& data = *interaction.data;
      if (data.component_type != discord::component_type::kStringSelect || data.values.empty()) return;
      const std::string& word = data.values.front();
      if (std::optional<std::string> refusal = board::check_request_state(word, ref.number))
        return answer(hub, interaction, replace_with_text(std::move(*refusal)));
      if (is_destroy_or_decline(word))
        return answer(hub, interaction, controls_confirm_step(ref, word, control.message_id));
      return change_state(hub, interaction, ref, word, control.message_id);
    }
    case board::StateControl::Kind::Confirmed:
      if (std::optional<std::string> refusal = board::check_request_state(control.state, ref.number))
        return answer(hub, interaction, replace_with_text(std::move(*refusal)));
      return change_state(hub, interaction, ref, control.state, control.message_id);
  }
}

void change_state(const Hub& hub, const discord::Interaction& interaction, const requests::QualifiedRef& ref,
                  std::string_view state, std::uint64_t card_message_id) {
  // The person hears at once; the write and the cycle may take a while.
  answer(hub, interaction, replace_with_text(fmt::format("#{} → {} …", ref.number, state)));
  continue_after_answer(hub, [hub, interaction, ref, state = std::string(state), card_message_id] {
    const std::uint64_t channel_id = interaction.channel_id.value_or(0);
    const std::shared_ptr<const board::DiscordOps> ops = controls_progress_board(hub);
    const WriteOutcome outcome = with_progress_reaction(ops.get(), channel_id, card_message_id, [&] {
      return finish_github_write(hub, channel_id, [&]() -> Result<std::string> {
        return set_state_job(hub.github, SetStateJob{ref.owner, ref.repo, state, ref.number});
      });
    });
    if (outcome.ok) {
      delete_answer(hub, interaction);
    } else {
      edit_answer_text(hub, interaction, outcome.text);
    }
  });
}

void on_modal_submit(const Hub& hub, const discord::Interaction& interaction) {
  if (!interaction.data || !interaction.data->custom_id) return;
  ModalInputs inputs = controls_modal_inputs(*interaction.data);
  const std::optional<board::ModalTarget> target = board::parse_modal_custom_id(*interaction.data->custom_id);
  if (!target) return;
  switch (target->kind) {
    case board::ModalTarget::Kind::NewMilestone:
      return submit_new_milestone(hub, interaction, target->user_id, inputs.title, inputs.body);
    case board::ModalTarget::Kind::Edit:
      return controls_submit_edit(hub, interaction, target->ref, std::move(inputs));
  }
}

}  // namespace tess::interactions
