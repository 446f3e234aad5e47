/*
 * Implements three slash-command handlers whose answers are all private: a Request lookup that
 * combines GitHub's issue with the board's card link, the fixed help text, and an owner-only role
 * grant. Each handler checks the interaction synchronously and answers any refusal at once. The
 * two that make network calls first defer a private answer, then move the work into
 * continue_after_answer with everything captured by value, and finish by editing the deferred
 * answer. Role lookup and creation run under a shared mutex and the hub's role-name store, so
 * concurrent commands settle on one role.
 */
#include "interactions/slash_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "board/board_scan.hpp"
#include "board/card_texts.hpp"
#include "board/links.hpp"
#include "board/seed_texts.hpp"
#include "config/registry.hpp"
#include "core/text.hpp"
#include "discord/builders.hpp"
#include "interactions/card_controls.hpp"
#include "interactions/gate.hpp"
#include "interactions/github_jobs.hpp"
#include "requests/vocabulary.hpp"

namespace tess::interactions {

namespace {

// Written as the board shows it: Discord markdown, no line feed at the end.
constexpr std::string_view kBoardHelp = R"help(**tessary — the board, feature by feature**

**Capturing** — write a Seed (a message starting with `#`) in the Project's channel the moment an idea exists. A Seed is not yet a Request: no issue, no State. An Tessarist promotes it by clicking a Type reaction; the bot replaces the Seed with a Bot post in the **Backlog** thread and answers with a receipt. Attachments on the Seed are carried across the mint.

### React to promote a seed:
🐛 --> Fix
🔧 --> Change
➕ --> Add
✨ --> Feature
💡 --> Idea
-# *Ideas also flag the request as `NEEDS-OPERATOR`*

**Marking work for the next release** — react 🎒 on a card in the **Backlog** or **Eval** threads. That is your Bag: per-Tessarist, invisible to others' assemblies, consumed when a Milestone is finalized. Un-bag by pressing the reaction again.

**Assembling** — `/new-milestone` opens your staging post (title+body modal at Finalize); `/pick-milestone` offers the Milestones still in **Backlog** or **Eval**. The post lists YOUR Bag; Finalize assigns what is bagged at the moment you click, not what the post shows. Cancel abandons the assembly without touching the Bag.
-# ***Try this!** Ask an ORV agent: "grill my tessary bag" or "move the tessary bag into a new milestone".*

**On a card** — the **Needs Operator** toggle asks for (or releases) your personal involvement. **Change State** moves the Request (Greenlit is never offered — that ruling belongs to the Milestone; Cut and Shelved ask for a confirming second click). **Edit** rewrites title or body in place.

**Reading the board** — the pinned **Contents** post links every thread. State threads hold the Requests by State, oldest first. **Updates** carries status-change notes; **Releases** carries the shipped roundups; **Seeds** tracks what is captured but not yet promoted. Thread names carry their Project's number, so a search finds one Project's thread.

**Looking one up** — `/request 42` answers privately with a Request's title, State, and links to its card and issue.)help";

// N of `/request N`: the first option, an integer of at least 1.
std::optional<std::uint64_t> requested_number(const discord::Interaction& interaction) {
  // Only the first option is read. A missing option, a non-integer type, zero or a negative value
  // all give none, so `/request 0` and `/request -3` both get the number-wanted reply.
  if (!interaction.data || interaction.data->options.empty()) return std::nullopt;
  const discord::InteractionOption& option = interaction.data->options.front();
  if (option.type != discord::option_type::kInteger) return std::nullopt;
  if (option.value.is_number_unsigned()) {
    const auto n = option.value.get<std::uint64_t>();
    return n >= 1 ? std::optional(n) : std::nullopt;
  }
  // The signed branch converts only after the >= 1 check, so a negative never wraps to a huge
  // unsigned number: -1 gives none, 42 gives 42.
  if (option.value.is_number_integer()) {
    const auto n = option.value.get<std::int64_t>();
    return n >= 1 ? std::optional(static_cast<std::uint64_t>(n)) : std::nullopt;
  }
  return std::nullopt;
}

// The link of the first post the board scan lists under the number; none
// before the first READY, without a guild, or when the scan fails or finds none.
std::optional<std::string> request_card_link(const Hub& hub, const board::ProjectBoard& project, std::uint64_t number) {
  // A guild id of 0 means no guild is configured, and no message link could be formed without one.
  if (hub.guild_id == 0) return std::nullopt;
  const std::optional<Identity> identity = hub.current_identity();
  if (!identity) return std::nullopt;
  const std::shared_ptr<const board::DiscordOps> ops = hub.board_ops(identity->bot_user_id);
  if (!ops) return std::nullopt;
  // The whole board is scanned on each lookup. A failed scan yields no link rather than failing
  // the answer.
  const Result<board::BoardScan> scan = board::scan_board_posts(*ops, project);
  if (!scan) return std::nullopt;
  const auto found = scan->posts.find(number);
  // Several posts may share a number, and the first one listed is linked. An entry with an empty
  // list counts as not found.
  if (found == scan->posts.end() || found->second.empty()) return std::nullopt;
  const board::BoardPost& post = found->second.front();
  return board::message_link(hub.guild_id, post.thread_id, post.message_id);
}

// Parsed `/tessarist` arguments. user_id is filled by read_snowflake, and a failed read discards
// the whole target.
struct TessaristTarget {
  std::string subcommand;
  std::uint64_t user_id = 0;
};

// The subcommand and the user of `/tessarist {subcommand} user`, by position:
// the first option a subcommand, its first option a user.
std::optional<TessaristTarget> tessarist_target(const discord::Interaction& interaction) {
  if (!interaction.data || interaction.data->options.empty()) return std::nullopt;
  const discord::InteractionOption& sub = interaction.data->options.front();
  if (sub.type != discord::option_type::kSubCommand || sub.options.empty()) return std::nullopt;
  const discord::InteractionOption& user = sub.options.front();
  if (user.type != discord::option_type::kUser) return std::nullopt;
  TessaristTarget target{sub.name, 0};
  if (!discord::read_snowflake(user.value, target.user_id)) return std::nullopt;
  return target;
}

// The id of the guild role named exactly `name`, created when there is none.
// One lookup-and-create at a time under `one_at_a_time`, so two commands for a
// Project whose role is missing make one role between them, not two. What it
// reads and makes is kept in `role_names`.
Result<std::uint64_t> find_or_create_role(const DiscordDirect& discord, std::mutex& one_at_a_time,
                                          discord::RoleNames& role_names, std::string_view name) {
  // The lock covers both the listing and the creation. Releasing it in between would let a second
  // command miss the first one's new role and create another.
  std::lock_guard lock(one_at_a_time);
  TRY_ASSIGN(const std::vector<discord::Role> roles, role_names.keep_listing([&] { return discord.list_roles(); }));
  for (const auto& role : roles)
    if (role.name == name) return role.id;
  TRY_ASSIGN(const discord::Role created, discord.create_role(name));
  // The created role is handed to role_names, along with whatever keep_listing kept.
  role_names.put(created);
  return created.id;
}

// Every step after the checks; its error is what the owner reads after "failed: ".
Result<std::string> change_tessarist_role(const Hub& hub, const std::string& role_name, const TessaristTarget& target) {
  // This check comes before any Discord call, so no role is created when there is no guild.
  if (hub.guild_id == 0) return fail("no guild is configured (guild_id is 0)");
  TRY_ASSIGN(const std::uint64_t role_id,
             find_or_create_role(*hub.discord, *hub.tessarist_roles, *hub.role_names, role_name));
  // Only the read's failure matters; the member itself is discarded. An unknown user ends here,
  // after the role may already have been made.
  TRY(hub.discord->fetch_member(target.user_id));
  // Subcommands other than add and remove are rejected only at this point, after the role lookup
  // and the member read have already run.
  if (target.subcommand == "add") {
    TRY(hub.discord->add_member_role(target.user_id, role_id));
  } else if (target.subcommand == "remove") {
    TRY(hub.discord->remove_member_role(target.user_id, role_id));
  } else {
    return fail(fmt::format("unknown subcommand '{}'", target.subcommand));
  }
  // For example, subcommand add and user 7 give "{role}: add <@7> done"; the <@id> form shows as a
  // mention.
  return fmt::format("{}: {} <@{}> done", role_name, target.subcommand, target.user_id);
}

}  // namespace

std::string_view board_help_text() { return kBoardHelp; }

void on_request_lookup(const Hub& hub, const discord::Interaction& interaction) {
  // A missing channel id is looked up as 0.
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, interaction.channel_id.value_or(0));
  if (!project) return answer(hub, interaction, private_text(std::string(kNotInProjectChannel)));
  const std::optional<std::uint64_t> number = requested_number(interaction);
  if (!number) return answer(hub, interaction, private_text(std::string(kRequestNumberWanted)));
  if (!defer_private_answer(hub, interaction)) return;

  // The lambda captures copies of hub, interaction, project and number, so the job can still use
  // them after this handler has returned.
  continue_after_answer(hub, [hub, interaction, project = *project, number = *number] {
    const config::OwnerRepo& repo = project.project;
    const Result<github::Issue> read = run_job(
        [&] {
          return read_issue_job(hub.github, IssueJob{repo.owner(), repo.repo(), number});
        },
        {.failed = fmt::format("No Request #{} in {}/{}", number, repo.owner(), repo.repo())});
    // On failure, the edited answer is the issue read's full error chain under the "No Request"
    // phrase.
    if (!read) return edit_answer_text(hub, interaction, read.error().full());
    const github::Issue& issue = *read;

    // The card link is looked up only after the issue read succeeds. A missing link is passed on
    // as none and does not fail the answer.
    const std::optional<std::string> card_link = request_card_link(hub, project, number);
    // The State shown is whatever shown_label_value picks from the issue's labels under the State
    // prefix.
    edit_answer_text(hub, interaction,
                     board::render_request_status(number, issue.title,
                                                  board::shown_label_value(issue.labels, requests::kStatePrefix),
                                                  issue.html_url, card_link));
  });
}

void on_board_help(const Hub& hub, const discord::Interaction& interaction) {
  answer(hub, interaction, private_text(std::string(kBoardHelp)));
}

void on_tessarist_command(const Hub& hub, const discord::Interaction& interaction) {
  const std::optional<Identity> identity = hub.current_identity();
  const std::optional<std::uint64_t> invoker = interaction.invoker_id();
  // The owner check comes first, so anyone else learns nothing about the channel or the arguments.
  // With no identity yet, even the owner is refused.
  if (!identity || !invoker || *invoker != identity->owner_user_id)
    return answer(hub, interaction, private_text(std::string(kBotOwnerOnly)));
  const std::optional<board::ProjectBoard> project = project_for_channel(hub, interaction.channel_id.value_or(0));
  if (!project) return answer(hub, interaction, private_text(std::string(kNotInProjectChannel)));
  const std::optional<TessaristTarget> target = tessarist_target(interaction);
  if (!target) return answer(hub, interaction, private_text(std::string(kUserRequired)));

  // The role's lookup, the member's read and the grant are three Discord
  // calls: the person gets the private deferred answer first, edited to the
  // outcome once they are done.
  if (!defer_private_answer(hub, interaction)) return;
  continue_after_answer(
      hub, [hub, interaction, role_name = board::tessarist_role_name(project->legacy_name), target = *target] {
        const Result<std::string> outcome = change_tessarist_role(hub, role_name, target);
        edit_answer_text(hub, interaction, outcome ? *outcome : fmt::format("failed: {}", outcome.error().full()));
      });
}

}  // namespace tess::interactions
