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

bool has_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                    std::string_view role_key) {
  const std::optional<Identity> identity = hub.current_identity();
  std::vector<std::string> names;
  if (Result<std::vector<discord::Role>> roles = hub.discord->list_roles()) {
    for (const std::uint64_t id : role_ids)
      for (const auto& role : *roles)
        if (role.id == id) {
          names.push_back(role.name);
          break;
        }
  }
  const bool is_owner = identity && identity->owner_user_id == user_id;
  return board::has_tessarist_role(is_owner, names, role_key);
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
