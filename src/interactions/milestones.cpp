/*
 * Gathers a Tessarist's bagged Request cards (their Targets) into a GitHub Milestone. A slash
 * command opens that user's staging post in the Backlog thread. The post's buttons cancel it, open
 * the new-Milestone modal, or offer a menu of Milestones that can be picked. The modal's
 * submission or the menu's choice ends in finalize_milestone. Each handler first answers Discord
 * with a deferral, an acknowledgement, a modal or a private text, then hands its GitHub jobs and
 * board writes to continue_after_answer. Finalize reads the roster and assembles the Milestone
 * under the Project lock, then posts a note to the updates channel, deletes the staging post and
 * starts a cycle.
 */
#include "interactions/milestones.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "board/bag_line.hpp"
#include "board/bags.hpp"
#include "board/links.hpp"
#include "board/project_lock.hpp"
#include "board/staging_posts.hpp"
#include "config/registry.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "interactions/card_controls.hpp"
#include "interactions/gate.hpp"
#include "interactions/github_jobs.hpp"
#include "requests/vocabulary.hpp"

namespace tess::interactions {

namespace {

// There are two refusals for a roster that cannot be read: staging then opens no post, and
// Finalize then assembles nothing.
constexpr std::string_view kMilestonesRosterRefusedForStaging =
    "Cannot read the Tessarist roster right now — staging would show the wrong Targets, so nothing was opened.";
constexpr std::string_view kMilestonesRosterRefusedForFinalize =
    "Cannot read the Tessarist roster right now — nothing was assembled and your Targets are untouched.";
// The line that lists the Targets a Finalize could not clear.
constexpr std::string_view kNotConsumedStart = "⚠️ targets NOT consumed: ";
constexpr std::string_view kNotConsumedEnd =
    " — they stay targeted and will re-assign on the next Finalize until cleared";
// Returned as Finalize's text, not as an error, when no Target read under the lock lists the user
// among its Tessarists.
constexpr std::string_view kMilestonesNothingBagged =
    "Nothing bagged to assign — react 🎒 on the Request cards you want in this Milestone, then Finalize. Nothing "
    "was created and your staging post is unchanged.";

// A fmt format string. Its {} receives the comma-joined "#N (in parent)" items from
// milestones_placed_targets.
constexpr std::string_view kMilestonesTargetsPlaced =
    "Already in a Milestone: {} — a Request belongs to one Milestone at most. Nothing was created and your Targets are "
    "untouched.";

// A Milestone as GitHub returned it, with its "owner/repo#N" reference.
struct MilestoneInfo {
  std::string title;
  std::string html_url;
  // For example, owner "o", repo "r" and issue 7 give "o/r#7". The answer's summary shows this
  // reference.
  std::string reference;
  std::uint64_t number = 0;
};

MilestoneInfo milestones_info(const config::OwnerRepo& repo, const github::Issue& issue) {
  return {issue.title, issue.html_url, fmt::format("{}/{}#{}", repo.owner(), repo.repo(), issue.number), issue.number};
}

// Runs a blocking job; one that threw counts as failed with its description.
template <class F>
auto milestones_run_job(F&& job) {
  return run_job(std::forward<F>(job), {.crashed = ""});
}

// A Milestone can be picked only while at least one of its labels passes
// requests::is_before_greenlight_label. Both the menu and the Pick check in
// milestones_write_staging_answer filter with this.
bool milestones_is_pickable(const github::Issue& issue) {
  return std::any_of(issue.labels.begin(), issue.labels.end(),
                     [](const github::Label& label) { return requests::is_before_greenlight_label(label.name); });
}

// For example, Targets 3 and 12 give "#3, #12", and no Targets give an empty string.
std::string milestones_numbers(std::span<const board::Target> targets) {
  std::string out;
  for (const auto& target : targets) {
    if (!out.empty()) out += ", ";
    out += fmt::format("#{}", target.number);
  }
  return out;
}

// Writes the user's staging post in the Backlog thread: their newest one
// rewritten, or a new one sent and pinned. The post's message id.
Result<std::uint64_t> milestones_write_staging_post(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                                    std::uint64_t guild_id, std::span<const std::uint64_t> roster,
                                                    std::uint64_t bot_user_id, std::uint64_t user_id,
                                                    board::StagingKind kind) {
  // The Targets are read fresh from the cards for this roster, so the post shows what is bagged
  // now.
  TRY_ASSIGN(const std::vector<board::Target> targets,
             board::read_targets(ops, project, guild_id, roster, bot_user_id));
  const board::Card card = board::compose_staging_post(user_id, kind, targets);
  const std::optional<std::uint64_t> backlog = board::state_thread_id(project, requests::State::Backlog);
  // A Project without a Backlog thread fails here, before any post is listed or sent.
  if (!backlog) return fail("no Backlog thread");
  TRY_ASSIGN(std::vector<board::BotPost> posts, ops.list_bot_posts(*backlog));
  // The user's existing staging post is rewritten in place, so running the command again updates
  // one post rather than adding another.
  if (const std::optional<board::BotPost> post = board::find_staging_post(std::move(posts), user_id)) {
    TRY(ops.edit_card(*backlog, post->id, card));
    return post->id;
  }
  TRY_ASSIGN(const std::uint64_t sent, ops.send_card(*backlog, card));
  // A new post is pinned. If the pin fails, its error is returned instead of the new post's id.
  TRY(ops.pin_message(*backlog, sent));
  return sent;
}

Result<MilestoneInfo> milestones_create(const Hub& hub, const config::OwnerRepo& repo, const NewMilestone& choice,
                                        std::uint64_t user_id) {
  // The job gets the chosen title and body and "discord:<user id>" for the person who finalized.
  TRY_ASSIGN(const github::Issue issue, milestones_run_job([&] {
               return create_milestone_job(hub.github,
                                           CreateMilestoneJob{repo.owner(), repo.repo(), choice.title, choice.body,
                                                              fmt::format("discord:{}", user_id)});
             }));
  return milestones_info(repo, issue);
}

// The picked issue, which must still be a Milestone.
Result<MilestoneInfo> milestones_check(const Hub& hub, const config::OwnerRepo& repo, std::uint64_t number) {
  TRY_ASSIGN(const github::Issue issue, milestones_run_job([&] {
               return read_issue_job(hub.github, IssueJob{repo.owner(), repo.repo(), number});
             }));
  // Only the kMilestoneLabel label qualifies. A picked issue that no longer has it is refused with
  // "#N is not a Milestone", before any Target is attached.
  const bool milestone = std::any_of(issue.labels.begin(), issue.labels.end(), [](const github::Label& label) {
    return label.name == requests::kMilestoneLabel;
  });
  if (!milestone) return fail(fmt::format("#{} is not a Milestone", number));
  return milestones_info(repo, issue);
}

// How the answer names a Target's parent: "#N" in the Project's repository,
// its page URL elsewhere.
std::string milestones_parent_name(const config::OwnerRepo& repo, const github::Issue& parent) {
  // is_issue_at tells whether the parent lives in the Project's own repository. That choice sets
  // the short "#N" form or the full URL.
  const bool here = github::is_issue_at(parent, repo.owner(), repo.repo(), parent.number);
  return here ? fmt::format("#{}", parent.number) : parent.html_url;
}

// The Targets that already belong to a Milestone, when any: GitHub gives an
// issue one parent at most, so attaching them would fail after the new
// Milestone was made.
Result<std::optional<std::string>> milestones_placed_targets(const Hub& hub, const config::OwnerRepo& repo,
                                                             std::span<const std::uint64_t> numbers) {
  TRY_ASSIGN(
      const std::vector<RequestParent> parents, milestones_run_job([&] {
        return read_parents_job(hub.github, ParentsJob{repo.owner(), repo.repo(), {numbers.begin(), numbers.end()}});
      }));
  // With no parents, every Target is free to attach, so the result holds no refusal.
  if (parents.empty()) return std::optional<std::string>();
  std::vector<std::string> placed;
  // For example, Request 5 under issue 2 of the same repository reads "#5 (in #2)".
  for (const auto& [request, parent] : parents)
    placed.push_back(fmt::format("#{} (in {})", request, milestones_parent_name(repo, parent)));
  return fmt::format(kMilestonesTargetsPlaced, fmt::join(placed, ", "));
}

// Finalize's work after the roster is known; the text for the person, or
// the error that ended it.
Result<std::string> milestones_assemble(const Hub& hub, const board::DiscordOps& ops,
                                        const board::ProjectBoard& project, const config::OwnerRepo& repo,
                                        std::span<const std::uint64_t> roster, std::uint64_t bot_user_id,
                                        const MilestoneChoice& choice, std::uint64_t user_id) {
  // The Project's cycle lock from the fresh read of the Targets to the last
  // cleared Bag entry: a cycle or another Finalize that read the cards
  // meanwhile would write the carried lines back as they were before, and
  // the carried line is the only record of those Bag entries.
  board::ProjectLockGuard guard = hub.project_locks->lock(project.project.text());
  // The Targets are read again under the lock instead of being taken from the staging post, so the
  // set assembled is what the cards say at this moment.
  TRY_ASSIGN(const std::vector<board::Target> targets,
             board::read_targets(ops, project, hub.guild_id, roster, bot_user_id));
  // A Target counts as the user's only when its Tessarist list holds the user; bags held by others
  // are left alone.
  std::vector<board::Target> mine;
  for (const auto& target : targets)
    if (std::find(target.tessarists.begin(), target.tessarists.end(), user_id) != target.tessarists.end())
      mine.push_back(target);
  if (mine.empty()) return std::string(kMilestonesNothingBagged);
  std::vector<std::uint64_t> numbers;
  for (const auto& target : mine) numbers.push_back(target.number);
  TRY_ASSIGN(const std::optional<std::string> placed, milestones_placed_targets(hub, repo, numbers));
  // The refusal comes before any Milestone is created, so a Target that already has a parent
  // leaves nothing new behind.
  if (placed) return *placed;

  MilestoneInfo milestone;
  // A NewMilestone is created on GitHub; a PickedMilestone is read again to confirm it still
  // carries the Milestone label.
  if (const auto* fresh = std::get_if<NewMilestone>(&choice)) {
    TRY_ASSIGN(milestone, milestones_create(hub, repo, *fresh, user_id));
  } else {
    TRY_ASSIGN(milestone, milestones_check(hub, repo, std::get<PickedMilestone>(choice).number));
  }
  // All the numbers are attached in one job. If the job fails, Finalize ends with its error and no
  // Bag entry is cleared.
  TRY(milestones_run_job([&] {
    return add_sub_issue_job(hub.github, AddSubIssueJob{repo.owner(), repo.repo(), milestone.number, numbers});
  }));

  // Holds "#N" for each Target whose carried entry or bag reaction could not be removed; both the
  // note and the summary turn it into a warning.
  std::vector<std::string> not_consumed;
  for (const auto& target : mine) {
    // remove_from_carried gives none when the user is not on the card's carried line, and then no
    // edit is made.
    if (const std::optional<board::Card> card = remove_from_carried(target.card, user_id)) {
      if (!ops.edit_card(target.thread_id, target.message_id, *card)) {
        not_consumed.push_back(fmt::format("#{}", target.number));
        // A failed card edit skips the reaction removal, so that Target is listed once and keeps
        // its bag.
        continue;
      }
    }
    // The user's bag reaction is removed only when the user is among the card's bag reactors.
    if (std::find(target.bag_reactors.begin(), target.bag_reactors.end(), user_id) != target.bag_reactors.end() &&
        !ops.remove_user_reaction(target.thread_id, target.message_id, user_id, board::kBagEmoji))
      not_consumed.push_back(fmt::format("#{}", target.number));
  }
  // The lock is released once the Bag entries are cleared; the updates note and the staging-post
  // cleanup after it do not touch the cards.
  guard.release();

  // If this note fails, Finalize reports an error even though the Targets were already attached
  // and cleared.
  TRY(ops.send_text(project.updates, assembled_note(milestone.number, milestone.title, milestone.html_url, user_id,
                                                    mine, not_consumed)));
  // Without a Backlog thread the staging post is not looked for. Otherwise the user's post is
  // deleted after a successful assembly.
  if (const std::optional<std::uint64_t> backlog = board::state_thread_id(project, requests::State::Backlog)) {
    TRY_ASSIGN(std::vector<board::BotPost> posts, ops.list_bot_posts(*backlog));
    if (const std::optional<board::BotPost> post = board::find_staging_post(std::move(posts), user_id))
      TRY(ops.delete_message(*backlog, post->id));
  }
  return assembled_summary(milestone.reference, milestone.html_url, mine, not_consumed);
}

// The modal's custom id carries the owner, and submit_new_milestone checks it against the
// submitter. The title is required and the body is optional.
discord::InteractionResponse milestones_new_modal(std::uint64_t owner_id) {
  discord::Component title(discord::text_input(
      std::string(board::kModalTitleInput), std::string(board::kModalTitleLabel), discord::text_input_style::kShort));
  title.required = true;
  discord::Component body(discord::text_input(std::string(board::kModalBodyInput), std::string(board::kModalBodyLabel),
                                              discord::text_input_style::kParagraph));
  body.required = false;
  discord::InteractionResponse response;
  response.type = discord::callback_type::kModal;
  response.modal = discord::Modal{board::mnew_custom_id(owner_id),
                                  "New Milestone",
                                  {discord::ActionRow{{std::move(title)}}, discord::ActionRow{{std::move(body)}}}};
  return response;
}

// Finalize on a "pick" post: the private menu of the Milestones that may be
// picked. Listing them reads GitHub, so the person is answered at once and
// the answer becomes the menu or the refusal.
void milestones_offer_pick(const Hub& hub, const discord::Interaction& interaction, std::uint64_t owner_id) {
  // Outside a Project channel the interaction gets no answer at all.
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, interaction.channel_id.value_or(0));
  if (!project) return;
  (void)defer_private_answer(hub, interaction);
  // The work captures copies of the hub, the interaction and the repository, because it runs after
  // this function has returned.
  continue_after_answer(hub, [hub, interaction, repo = project->project, owner_id] {
    const Result<std::vector<github::Issue>> listed = milestones_run_job([&] {
      return list_milestones_job(hub.github, RepoJob{repo.owner(), repo.repo()});
    });
    if (!listed)
      return edit_answer_text(hub, interaction, fmt::format("GitHub read failed: {}", listed.error().full()));
    std::vector<discord::SelectOption> options;
    // collect_pick_options limits the menu to kMaxPickOptions entries and keeps only Milestones
    // that can be picked.
    for (board::MenuOption& option : collect_pick_options(*listed))
      options.push_back(discord::SelectOption{std::move(option.label), std::move(option.value), std::nullopt, false});
    // When every listed Milestone is filtered out, the deferred answer becomes a refusal instead
    // of an empty menu.
    if (options.empty())
      return edit_answer_text(hub, interaction,
                              "No Milestone in Backlog or Eval to pick any more — your Targets are untouched. Use "
                              "/new-milestone.");
    discord::MessageBody body;
    // The menu's custom id carries the owner. handle_staging_button compares that id with the user
    // who chose, so only the owner's choice goes on to Finalize.
    body.components = std::vector<discord::ActionRow>{discord::ActionRow{{discord::string_select(
        board::mpick_custom_id(owner_id), std::move(options), std::string("Milestone to assemble into"))}}};
    edit_answer(hub, interaction, std::move(body));
  });
}

// The staging post's work after the deferred answer, which it edits to the
// post's link or to the refusal.
void milestones_write_staging_answer(const Hub& hub, const discord::Interaction& interaction, board::StagingKind kind) {
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, interaction.channel_id.value_or(0));
  // Each refusal below edits the deferred answer, so the person always sees why nothing opened.
  if (!project) return edit_answer_text(hub, interaction, "Run this in a Project channel (or its threads).");
  const std::optional<std::uint64_t> user = interaction.invoker_id();
  if (!user) return edit_answer_text(hub, interaction, std::string(kCapabilityRequired));
  // The capability comes from the roles the interaction carries and the Project's legacy name.
  if (const Capability capability = read_capability(hub, *user, member_role_ids(interaction), project->legacy_name);
      capability != Capability::Granted)
    return edit_answer_text(hub, interaction, std::string(refusal_text(capability)));

  // A Pick post is refused up front when no Milestone can be picked, since such a post could never
  // be finalized.
  if (kind == board::StagingKind::Pick) {
    const config::OwnerRepo& repo = project->project;
    const Result<std::vector<github::Issue>> listed = run_job(
        [&] {
          return list_milestones_job(hub.github, RepoJob{repo.owner(), repo.repo()});
        },
        {.failed = "GitHub read failed"});
    // The .failed option gives the error its "GitHub read failed" wording, so the text is shown as
    // it is.
    if (!listed) return edit_answer_text(hub, interaction, listed.error().full());
    if (std::none_of(listed->begin(), listed->end(), milestones_is_pickable))
      return edit_answer_text(hub, interaction, "No Milestone in Backlog or Eval to pick — use /new-milestone.");
  }

  const std::optional<Identity> identity = hub.current_identity();
  // Without an identity there are no board operations and therefore no roster, and both cases end
  // in the same refusal.
  const std::shared_ptr<const board::DiscordOps> ops = identity ? hub.board_ops(identity->bot_user_id) : nullptr;
  const std::optional<std::vector<std::uint64_t>> roster =
      ops ? board::read_roster(*ops, *project, identity->owner_user_id) : std::nullopt;
  if (!roster) return edit_answer_text(hub, interaction, std::string(kMilestonesRosterRefusedForStaging));

  const Result<std::uint64_t> post =
      milestones_write_staging_post(*ops, *project, hub.guild_id, *roster, identity->bot_user_id, *user, kind);
  if (!post)
    return edit_answer_text(hub, interaction, fmt::format("Could not open the staging post: {}", post.error().full()));
  // The Backlog thread exists here, because milestones_write_staging_post fails without one.
  const std::uint64_t backlog = *board::state_thread_id(*project, requests::State::Backlog);
  edit_answer_text(hub, interaction,
                   fmt::format("Staging post ready: {}", board::message_link(hub.guild_id, backlog, *post)));
}

}  // namespace

void open_staging_post(const Hub& hub, const discord::Interaction& interaction, board::StagingKind kind) {
  // The work after the answer (roles, a GitHub read, the Targets, a listing,
  // a post and a pin) often takes longer than Discord waits for an answer.
  (void)defer_private_answer(hub, interaction);
  continue_after_answer(hub, [hub, interaction, kind] { milestones_write_staging_answer(hub, interaction, kind); });
}

void handle_staging_button(const Hub& hub, const discord::Interaction& interaction,
                           const board::StagingButton& button) {
  const std::optional<std::uint64_t> presser = interaction.invoker_id();
  // Only the post's owner may use its controls; a press with no invoker is treated as a press by
  // someone else.
  if (!presser || *presser != button.user_id)
    return answer(
        hub, interaction,
        private_text(fmt::format("That staging post belongs to <@{}>. Bags are per-Tessarist — run /new-milestone "
                                 "or /pick-milestone for your own.",
                                 button.user_id)));
  switch (button.action) {
    case board::StagingButton::Action::Cancel:
      // The person hears at once; the post's deletion is a Discord call of its own.
      answer(hub, interaction,
             private_text("Staging cancelled. Your Targets are untouched — re-open with /new-milestone or "
                          "/pick-milestone."));
      // The deletion runs after the answer, and a failure is only written to the log.
      return continue_after_answer(hub, [hub, interaction] {
        const Status deleted = !interaction.message ? Status(fail("the press carries no message"))
                                                    : hub.discord->delete_message(interaction.channel_id.value_or(0),
                                                                                  interaction.message->id);
        if (!deleted) log_line(hub.log, fmt::format("staging cancel failed: {}", deleted.error().full()));
      });
    case board::StagingButton::Action::Picked: {
      const discord::InteractionData& data = *interaction.data;
      // Anything other than a string-select with at least one value is ignored without an answer.
      if (data.component_type != discord::component_type::kStringSelect || data.values.empty()) return;
      // parse_u64_decimal rejects a chosen value that is not a decimal number, and the choice is
      // then ignored.
      const std::optional<std::uint64_t> number = parse_u64_decimal(data.values.front());
      if (!number) return;
      return finalize_milestone(hub, interaction, PickedMilestone{*number}, button.user_id);
    }
    case board::StagingButton::Action::Finalize:
      // A Finalize button without a kind does nothing.
      if (!button.kind) return;
      // For a New post, the modal itself is the interaction's first answer.
      if (*button.kind == board::StagingKind::New)
        return answer(hub, interaction, milestones_new_modal(button.user_id));
      return milestones_offer_pick(hub, interaction, button.user_id);
  }
}

void submit_new_milestone(const Hub& hub, const discord::Interaction& interaction, std::uint64_t owner_id,
                          const std::optional<std::string>& title, const std::optional<std::string>& body) {
  const std::optional<std::uint64_t> user = interaction.invoker_id();
  // A submission from anyone but the owner is dropped without an answer.
  if (!user || *user != owner_id) return;
  const std::string typed = title.value_or("");
  // For example, "  Q3  " becomes "Q3", and a title of only whitespace is refused.
  const std::string_view trimmed = text::trim(typed);
  if (trimmed.empty())
    return answer(hub, interaction, private_text("A new Milestone needs a title — nothing was created."));
  finalize_milestone(hub, interaction, NewMilestone{std::string(trimmed), body.value_or("")}, owner_id);
}

void finalize_milestone(const Hub& hub, const discord::Interaction& interaction, const MilestoneChoice& choice,
                        std::uint64_t user_id) {
  const std::uint64_t channel_id = interaction.channel_id.value_or(0);
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, channel_id);
  if (!project) return;
  // The press or submission is only acknowledged, so the outcome reaches the person as a private
  // follow-up.
  acknowledge_update(hub, interaction);
  continue_after_answer(hub, [hub, interaction, choice, user_id, channel_id, project = *project] {
    const std::optional<Identity> identity = hub.current_identity();
    // Before the first READY there is no identity, and nothing happens after the acknowledgement.
    if (!identity) return;
    const std::shared_ptr<const board::DiscordOps> ops = hub.board_ops(identity->bot_user_id);
    const std::optional<std::vector<std::uint64_t>> roster = board::read_roster(*ops, project, identity->owner_user_id);
    if (!roster) return follow_up_privately(hub, interaction, std::string(kMilestonesRosterRefusedForFinalize));

    Result<std::string> assembled =
        milestones_assemble(hub, *ops, project, project.project, *roster, identity->bot_user_id, choice, user_id);
    const std::string text =
        assembled ? std::move(*assembled) : fmt::format("Finalize failed: {}", assembled.error().full());
    // Success and failure texts alike are logged under the Project's channel name.
    log_line(hub.log, fmt::format("finalize {}: {}", project.channel_name, text));
    follow_up_privately(hub, interaction, text);
    // A cycle for the channel's Project starts whether Finalize succeeded or failed.
    spawn_cycle(hub, channel_id);
  });
}

std::vector<board::MenuOption> collect_pick_options(std::span<const github::Issue> milestones) {
  std::vector<board::MenuOption> options;
  for (const auto& issue : milestones) {
    // Stops at kMaxPickOptions pickable entries and keeps GitHub's listing order.
    if (options.size() == kMaxPickOptions) break;
    if (milestones_is_pickable(issue)) options.push_back(board::milestone_pick_option(issue.number, issue.title));
  }
  return options;
}

std::optional<board::Card> remove_from_carried(const board::Card& card, std::uint64_t user_id) {
  std::vector<std::uint64_t> carried = board::parse_carried(card.description);
  const auto found = std::find(carried.begin(), carried.end(), user_id);
  // Giving none tells the caller the card needs no edit.
  if (found == carried.end()) return std::nullopt;
  carried.erase(found);
  // The card is rendered again with the carried line holding the remaining ids.
  return board::render_carried_post(card, carried);
}

std::string assembled_note(std::uint64_t number, std::string_view title, std::string_view url, std::uint64_t user_id,
                           std::span<const board::Target> targets, std::span<const std::string> not_consumed) {
  const bool warn = !not_consumed.empty();
  // fit_text keeps the joined pieces within kMessageLimit. The warning pieces are empty when every
  // Target was cleared, giving for example "🎒 [#9](url) | Title — <@5> assembled #3, #4".
  return board::fit_text(
      {fmt::format("🎒 [#{}]({}) | ", number, url), board::shortened(board::escape_link_title(title)),
       fmt::format(" — <@{}> assembled ", user_id), board::whole_items(milestones_numbers(targets), ", "),
       warn ? fmt::format("\n{}", kNotConsumedStart) : std::string(),
       board::whole_items(fmt::format("{}", fmt::join(not_consumed, ", ")), ", "), warn ? kNotConsumedEnd : ""},
      board::kMessageLimit);
}

std::string assembled_summary(std::string_view reference, std::string_view url, std::span<const board::Target> targets,
                              std::span<const std::string> not_consumed) {
  const bool warn = !not_consumed.empty();
  // For example, the result is "Milestone o/r#9 assembled with #3, #4" followed by the URL on its
  // own line, and then the not-consumed warning when any Target kept its entries.
  return board::fit_text(
      {fmt::format("Milestone {} assembled with ", reference), board::whole_items(milestones_numbers(targets), ", "),
       fmt::format("\n{}", url), warn ? fmt::format("\n{}", kNotConsumedStart) : std::string(),
       board::whole_items(fmt::format("{}", fmt::join(not_consumed, ", ")), ", "), warn ? kNotConsumedEnd : ""},
      board::kMessageLimit);
}

}  // namespace tess::interactions
