/*
 * Derives the channel names, thread names, State thread ids and hide times the board is laid out
 * with, each a pure function of a Project or of a thread's base name.
 */
#include "board/board_model.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tess::board {

std::string project_channel_name(const config::OwnerRepo& project) { return "⚙" + text::to_lower(project.repo()); }

std::string legacy_channel_name(const config::OwnerRepo& project) { return "_" + text::to_lower(project.repo()); }

std::optional<std::uint64_t> state_thread_id(const ProjectBoard& project, std::string_view base) {
  // A linear search over the eight pairs; the first name equal byte for byte wins.
  for (const auto& [name, id] : project.state_threads)
    if (name == base) return id;
  return std::nullopt;
}

std::optional<std::uint64_t> state_thread_id(const ProjectBoard& project, requests::State state) {
  return state_thread_id(project, requests::state_row(state).thread);
}

std::string full_thread_name(std::string_view base, std::uint64_t number) { return fmt::format("{} {}", base, number); }

std::uint16_t hide_time_minutes(std::string_view base) {
  if (base == "Updates") return 60;
  using requests::State;
  if (base == requests::state_row(State::Done).thread || base == requests::state_row(State::Cut).thread ||
      base == requests::kInactiveMilestonesThread)
    return 1440;
  // Any other name, including one no thread has, gets a week: 7 × 1440 minutes.
  return 10080;
}

}  // namespace tess::board
