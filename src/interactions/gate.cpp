#include "interactions/gate.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "board/contents.hpp"
#include "board/seed_texts.hpp"

namespace tess::interactions {

namespace {

// The Project and the identity a cycle needs; none when either is missing.
std::optional<std::pair<board::ProjectBoard, Identity>> cycle_target(const Hub& hub, std::uint64_t channel_id) {
  std::optional<board::ProjectBoard> project = project_for_channel(hub, channel_id);
  if (!project) return std::nullopt;
  const std::optional<Identity> identity = hub.current_identity();
  if (!identity) return std::nullopt;
  return std::pair{std::move(*project), *identity};
}

}  // namespace

bool in_served_guild(const Hub& hub, std::optional<std::uint64_t> guild_id) {
  return guild_id && hub.guild_id != 0 && *guild_id == hub.guild_id;
}

std::optional<board::ProjectBoard> project_for_channel(const Hub& hub, std::uint64_t channel_id) {
  return hub.find_project(
      [channel_id](const board::Board& board) { return board::find_board_for_channel(board, channel_id); });
}

std::optional<board::ProjectBoard> project_for_project_channel(const Hub& hub, std::uint64_t channel_id) {
  return hub.find_project([channel_id](const board::Board& board) -> const board::ProjectBoard* {
    for (const auto& project : board.projects)
      if (project.channel_id == channel_id) return &project;
    return nullptr;
  });
}

namespace {

// Whether the kept names of a person's roles grant the capability. An id
// the kept names do not know names nothing.
Capability kept_capability(const discord::RoleNames::Known& known, std::string_view role_key) {
  return board::has_tessarist_role(false, known.names, role_key) ? Capability::Granted : Capability::Refused;
}

// The capability when it needs no listing: the owner; a person one of whose
// roles grants it by the kept names, whatever else they hold; a person whose
// every role the kept names know.
std::optional<Capability> known_capability(const Hub& hub, std::uint64_t user_id,
                                           std::span<const std::uint64_t> role_ids, std::string_view role_key) {
  const std::optional<Identity> identity = hub.current_identity();
  if (identity && identity->owner_user_id == user_id) return Capability::Granted;
  if (role_ids.empty()) return Capability::Refused;
  const discord::RoleNames::Known known = hub.role_names->names_of(role_ids);
  const Capability kept = kept_capability(known, role_key);
  if (kept == Capability::Granted || known.complete) return kept;
  return std::nullopt;
}

// The guild's roles, listed and kept for the next checks; with a deadline,
// a listing for a first answer that gives up on it then. A failed listing is
// logged with its cause, once, whether or not anyone still waits for it.
std::function<Status()> list_and_keep_roles(const Hub& hub, std::optional<SteadyTime> deadline = std::nullopt) {
  return
      [discord = hub.discord.handle(), names = hub.role_names.handle(), log = hub.log.handle(), deadline]() -> Status {
        const Result<std::vector<discord::Role>> roles = run_job([&] {
          return names->keep_listing(
              [&] { return deadline ? discord->list_roles_by(*deadline, kAnswerCallTimeout) : discord->list_roles(); });
        });
        if (roles) return {};
        log_line(log, fmt::format("capability check: listing the guild's roles failed: {}", roles.error().full()));
        return fail(roles.error());
      };
}

}  // namespace

std::string_view refusal_text(Capability capability) {
  return capability == Capability::Unread ? kDiscordTooSlow : kCapabilityRequired;
}

SteadyTime first_answer_deadline(const Hub& hub) { return hub.clock->steady_now() + kFirstAnswerWait; }

Capability read_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                           std::string_view role_key) {
  if (const std::optional<Capability> known = known_capability(hub, user_id, role_ids, role_key)) return *known;
  if (!list_and_keep_roles(hub)()) return Capability::Unread;
  return kept_capability(hub.role_names->names_of(role_ids), role_key);
}

bool has_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                    std::string_view role_key) {
  return read_capability(hub, user_id, role_ids, role_key) == Capability::Granted;
}

void check_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                      std::string_view role_key, SteadyTime deadline, std::function<void(Capability)> then) {
  if (const std::optional<Capability> known = known_capability(hub, user_id, role_ids, role_key)) return then(*known);
  // After the listing the kept names are read again rather than the
  // listing itself: a role event that came while it ran is newer than it.
  read_by_deadline<void>(
      hub, deadline, {DeadlineCall::Service::Discord, "the guild's roles listing"}, list_and_keep_roles(hub, deadline),
      "Discord did not answer in time",
      [kept = hub.role_names.handle(), ids = std::vector<std::uint64_t>(role_ids.begin(), role_ids.end()),
       key = std::string(role_key), then = std::move(then)](Status listed) {
        if (!listed) return then(Capability::Unread);
        then(kept_capability(kept->names_of(ids), key));
      });
}

std::span<const std::uint64_t> member_role_ids(const discord::Interaction& interaction) {
  if (!interaction.member) return {};
  return interaction.member->roles;
}

void continue_after_answer(const Hub& hub, std::function<void()> work) { hub.after_answer(std::move(work)); }

void spawn_cycle(const Hub& hub, std::uint64_t channel_id) {
  if (auto target = cycle_target(hub, channel_id)) hub.start_cycle(target->first, target->second);
}

void refresh_project_now(const Hub& hub, std::uint64_t channel_id) {
  if (auto target = cycle_target(hub, channel_id)) hub.run_cycle(target->first, target->second);
}

WriteOutcome finish_github_write(const Hub& hub, std::uint64_t channel_id,
                                 const std::function<Result<std::string>()>& write) {
  Result<std::string> written = run_job(write, {.failed = "GitHub write failed"});
  if (!written) return {written.error().full(), false};
  refresh_project_now(hub, channel_id);
  return {std::move(*written), true};
}

}  // namespace tess::interactions
