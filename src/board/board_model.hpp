#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/owner_repo.hpp"
#include "requests/vocabulary.hpp"

// The board as the daemon laid it out on Discord: one category, and in it one
// channel per Project with its thirteen threads. Provisioning builds a whole
// `Board`; everything else reads copies of it.
namespace tess::board {

// The category that holds every Project channel, compared byte for byte.
inline constexpr std::string_view kCategoryName = "「Tessary」";

// The State threads, one per State and in the States' order (the vocabulary's rows).
inline constexpr std::array<std::string_view, requests::kStateTable.size()> kStateThreadNames = [] {
  std::array<std::string_view, requests::kStateTable.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = requests::kStateTable[i].thread;
  return names;
}();
// The other threads of a Project, in the order provisioning walks them after the State threads.
inline constexpr std::array<std::string_view, 5> kFixedThreadNames{
    "Seeds", requests::kActiveMilestonesThread, requests::kInactiveMilestonesThread, "Updates", "Releases"};

// One Project on the board. A plain value: copied whole out of the board lock.
struct ProjectBoard {
  std::string channel_name;   // project_channel_name(project)
  config::OwnerRepo project;  // as the registry holds it, case kept
  std::string legacy_name;    // legacy_channel_name(project); also keys the Project's Tessarist role
  // The eight State threads as (base name, thread id), in the order of kStateThreadNames.
  std::vector<std::pair<std::string, std::uint64_t>> state_threads;
  std::uint64_t channel_id = 0;
  std::uint64_t number = 0;  // 0-based position in the registry's Project list
  std::uint64_t seeds = 0;
  std::uint64_t active_milestones = 0;
  std::uint64_t inactive_milestones = 0;
  std::uint64_t updates = 0;
  std::uint64_t releases = 0;
  bool operator==(const ProjectBoard&) const = default;
};

// The provisioned board, replaced whole at every provisioning.
struct Board {
  std::vector<ProjectBoard> projects;  // in the registry's order
  std::uint64_t category_id = 0;
  bool operator==(const Board&) const = default;
};

// "⚙" and the repository part of the Project, lower-cased by the Unicode rules.
std::string project_channel_name(const config::OwnerRepo& project);
// "_" and the same lower-cased repository part: the name a Project channel
// had before the gear sign, and the key of the Project's Tessarist role.
std::string legacy_channel_name(const config::OwnerRepo& project);

// The id of the Project's State thread named `base` (byte for byte), or of
// the State's thread; none when the Project has no such thread.
std::optional<std::uint64_t> state_thread_id(const ProjectBoard& project, std::string_view base);
std::optional<std::uint64_t> state_thread_id(const ProjectBoard& project, requests::State state);

// "{base} {number}": a Project's threads carry its registry position.
std::string full_thread_name(std::string_view base, std::uint64_t number);

// Discord's auto-archive duration for a thread: an hour for Updates, a day
// for Done, Cut and Inactive Milestones, a week for every other name.
std::uint16_t hide_time_minutes(std::string_view base);

}  // namespace tess::board
