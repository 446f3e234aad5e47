/*
 * Handles `#edit` replies posted in a Project's State threads. route_edit_reply finds the Project
 * that owns the thread and passes the message to handle_edit_reply. That function filters the
 * message, checks the Tessarist capability, parses the title and body with read_edit_reply, and
 * sends one GitHub write through edit_reply_job. The Request is named by the replied-to bot post
 * via card_ref_from_message, and a success also starts a background cycle.
 */
#include "interactions/edit_reply.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "board/card_form.hpp"
#include "board/card_refs.hpp"
#include "board/seed_texts.hpp"
#include "core/text.hpp"
#include "interactions/gate.hpp"
#include "interactions/github_jobs.hpp"

namespace tess::interactions {

namespace {

constexpr std::string_view kEditReplyPrefix = "#edit";

}  // namespace

void route_edit_reply(const Hub& hub, const discord::MessageCreate& event) {
  if (!in_served_guild(hub, event.guild_id)) return;
  const std::uint64_t channel_id = event.message.channel_id;
  const std::optional<board::ProjectBoard> project =
      hub.find_project([channel_id](const board::Board& board) -> const board::ProjectBoard* {
        for (const auto& candidate : board.projects)
          for (const auto& thread : candidate.state_threads)
            if (thread.second == channel_id) return &candidate;
        return nullptr;
      });
  if (project) handle_edit_reply(hub, event, *project);
}

EditReplyText read_edit_reply(std::string_view text) {
  // Without a line feed, find gives npos and the whole text counts as the title line; a CRLF
  // ending is cut on the next line.
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  // This cuts as many characters as "#edit" has without looking at them, so it relies on the
  // caller's prefix check; min keeps a shorter line from overrunning. For example, "#edit  Fix
  // typo\nFirst\nSecond" gives the title "Fix typo" and the body "First\nSecond".
  first.remove_prefix(std::min(first.size(), kEditReplyPrefix.size()));
  const std::vector<std::string_view> rest = board::lines_after_first(text);
  std::string body;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) body += '\n';
    body += rest[i];
  }
  return {std::string(text::trim(first)), std::string(text::trim(body))};
}

std::optional<requests::QualifiedRef> card_ref_from_message(const discord::Message& message) {
  if (const std::optional<board::Card> card = board::card_from_message(message))
    if (std::optional<requests::QualifiedRef> ref = board::parse_footer_ref(card->footer)) return ref;
  return board::find_ref_line(message.content);
}

void handle_edit_reply(const Hub& hub, const discord::MessageCreate& event, const board::ProjectBoard& project) {
  const discord::Message& message = event.message;
  if (message.author.bot) return;
  const std::string_view text = text::trim_start(message.content);
  if (!text.starts_with(kEditReplyPrefix)) return;
  if (!event.referenced_message) return;
  // Only the bot's own posts count: a person's message holding a "ref:" line
  // must not make an edit of whatever it names.
  const std::optional<Identity> identity = hub.current_identity();
  // Before the first identity is known, no reply can match, so every `#edit` is ignored silently.
  if (!identity || event.referenced_message->author.id != identity->bot_user_id) return;
  const std::optional<requests::QualifiedRef> ref = card_ref_from_message(*event.referenced_message);
  if (!ref || ref->owner != project.project.owner() || ref->repo != project.project.repo()) return;

  // Without member data the check gets no roles, so only the bot's owner passes.
  const std::span<const std::uint64_t> roles =
      event.member ? std::span<const std::uint64_t>(event.member->roles) : std::span<const std::uint64_t>();
  if (!has_capability(hub, message.author.id, roles, project.legacy_name))
    return react_to(hub, message, kEditNotAllowedEmoji);

  EditReplyText edit = read_edit_reply(text);
  // run_job turns a throwing job into a failure, so an exception also ends in ❌.
  if (edit.title.empty() && edit.body.empty()) return react_to(hub, message, kEditEmptyEmoji);
  const Status written = run_job([&] {
    return edit_reply_job(hub.github, EditReplyJob{ref->owner, ref->repo, edit.title, edit.body, ref->number});
  });
  if (!written) return react_to(hub, message, kEditFailedEmoji);
  react_to(hub, message, kEditDoneEmoji);
  // The cycle is looked up by the thread's channel id, which project_for_channel resolves back to
  // this same Project.
  spawn_cycle(hub, message.channel_id);
}

}  // namespace tess::interactions
