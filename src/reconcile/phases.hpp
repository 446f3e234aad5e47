#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/bag_index.hpp"
#include "board/board_model.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "board/targets.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "github/records.hpp"
#include "reconcile/drift.hpp"
#include "reconcile/github_truth.hpp"

// The phases a reconcile cycle runs against the board after reading GitHub,
// as callables the driver calls in a fixed order. Each gets what it needs by
// reference for the length of its call and gives back the lines it wants
// logged (complete sentences; the driver only prefixes them) or its error.
namespace tess::reconcile {

using Lines = std::vector<std::string>;

// The phases, in the order the driver calls them. A phase left empty does
// nothing and reports nothing; an empty roster or Targets read reads nothing,
// so the phases that need its result are skipped.
struct Phases {
  using Ops = board::DiscordOps;
  using ProjectBoard = board::ProjectBoard;

  // The board the phases below work on for the length of one cycle, made
  // under the Project's lock from the cycle's board operations and the bot's
  // user id: (board, bot user id). Left empty, each phase works on the board
  // operations themselves and reads afresh whatever it needs.
  std::function<std::unique_ptr<const Ops>(const Ops&, std::uint64_t)> board_view;

  // Cards placed, refreshed, de-duplicated and moved: (board, issues, guild
  // id, owner user id, Project, Milestone children, bot user id, clock,
  // drift detector).
  std::function<Result<Lines>(const Ops&, const std::vector<github::Issue>&, std::uint64_t, std::uint64_t,
                              const ProjectBoard&, const MilestoneChildren&, std::uint64_t, Clock&, DriftDetector&)>
      reconcile_project;
  // Expired notices swept: (board, Project, now_ms).
  std::function<Result<Lines>(const Ops&, const ProjectBoard&, std::uint64_t)> sweep_transient_posts;
  // Seeds posted while the daemon was away: (board, guild id, Project).
  std::function<Result<Lines>(const Ops&, std::uint64_t, const ProjectBoard&)> recover_offline_seeds;
  // Releases announced: (board, Project, releases, issues, Milestone children, release refs).
  std::function<Result<Lines>(const Ops&, const ProjectBoard&, const std::vector<github::Release>&,
                              const std::vector<github::Issue>&, const MilestoneChildren&, const ReleaseRefs&)>
      announce_releases;
  // The Project's Tessarist ids, sorted and unique; none when the role's
  // members cannot be read: (board, Project, owner user id).
  std::function<std::optional<std::vector<std::uint64_t>>(const Ops&, const ProjectBoard&, std::uint64_t)> read_roster;
  // The bagged Requests: (board, Project, guild id, roster, bot user id).
  std::function<Result<std::vector<board::Target>>(const Ops&, const ProjectBoard&, std::uint64_t,
                                                   const std::vector<std::uint64_t>&, std::uint64_t)>
      read_targets;
  // Milestone staging posts kept current: (board, Project, targets).
  std::function<Result<Lines>(const Ops&, const ProjectBoard&, const std::vector<board::Target>&)>
      refresh_staging_posts;
  // The Project's entry of `bag.json`: (board, targets, configuration
  // directory, "owner/repo", now_ms, the writer of `bag.json`).
  std::function<Status(const Ops&, const std::vector<board::Target>&, const std::filesystem::path&, std::string_view,
                       std::uint64_t, board::BagIndexWriter&)>
      write_targets_index;
  // The pinned Contents post: (board, Project, guild id, owner user id).
  std::function<Result<Lines>(const Ops&, const ProjectBoard&, std::uint64_t, std::uint64_t)> refresh_contents;
};

// The phases every cycle runs unless its caller gives others: all of them,
// the board view included.
Phases default_phases();

}  // namespace tess::reconcile
