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
#include "board/seed_mints.hpp"
#include "board/targets.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "github/client.hpp"
#include "github/records.hpp"
#include "reconcile/drift.hpp"
#include "reconcile/github_truth.hpp"

// The phases a reconcile cycle runs against the board after reading GitHub,
// as callables the driver calls in a fixed order. Each gets what it needs by
// reference for the length of its call and gives back the lines it wants
// logged (complete sentences; the driver only prefixes them) or its error.
namespace tess::reconcile {

using Lines = std::vector<std::string>;

// What one cycle's phases work with, by name. The driver makes one per cycle
// and hands each phase a const view of it; the references outlive the cycle's
// phases.
struct PhaseContext {
  const board::ProjectBoard& project;
  const GithubTruth& truth;  // the cycle's GitHub snapshot
  std::uint64_t guild_id = 0;
  std::uint64_t owner_user_id = 0;  // the bot's owner, always a Tessarist
  std::uint64_t bot_user_id = 0;    // tells the bot's own posts and reactions from people's
  Clock& clock;
  DriftDetector& drift;                     // refreshes of each card from one cycle to the next
  const std::filesystem::path& config_dir;  // where `bag.json` lives
  board::BagIndexWriter& bag_index;         // the writer of `bag.json`
  board::SeedMints& seed_mints;             // the daemon's memory of the Seeds' mints
  // `seed_mints.mark()` as it was just before the cycle read GitHub.
  std::uint64_t seed_mints_mark = 0;
  // Milliseconds since the Unix epoch, read once after the card reconcile
  // (0 before it, and for a clock before the epoch).
  std::uint64_t now_ms = 0;
  // The cycle's GitHub clients, for the few reads a phase makes beyond the
  // snapshot (none: such reads fail).
  github::ClientFactory github;
};

// The phases, in the order the driver calls them. Each gets the board it
// works on and the cycle's context. A phase left empty does nothing and
// reports nothing; an empty roster or Targets read reads nothing, so the
// phases that need its result are skipped.
struct Phases {
  using Ops = board::DiscordOps;
  using Roster = std::vector<std::uint64_t>;
  using Targets = std::vector<board::Target>;

  // The board the phases below work on for the length of one cycle, made
  // under the Project's lock from the cycle's board operations. Left empty,
  // each phase works on the board operations themselves and reads afresh
  // whatever it needs.
  std::function<std::unique_ptr<const Ops>(const Ops&, const PhaseContext&)> board_view;

  // Cards placed, refreshed, de-duplicated and moved.
  std::function<Result<Lines>(const Ops&, const PhaseContext&)> reconcile_project;
  // Expired notices swept, as of `now_ms`.
  std::function<Result<Lines>(const Ops&, const PhaseContext&)> sweep_transient_posts;
  // Seeds posted while the daemon was away, and Seeds whose mint did not finish.
  std::function<Result<Lines>(const Ops&, const PhaseContext&)> recover_offline_seeds;
  // Releases announced.
  std::function<Result<Lines>(const Ops&, const PhaseContext&)> announce_releases;
  // The Project's Tessarist ids, sorted and unique; none when the role's
  // members cannot be read.
  std::function<std::optional<Roster>(const Ops&, const PhaseContext&)> read_roster;
  // The bagged Requests of the roster.
  std::function<Result<Targets>(const Ops&, const PhaseContext&, const Roster&)> read_targets;
  // Milestone staging posts kept current.
  std::function<Result<Lines>(const Ops&, const PhaseContext&, const Targets&)> refresh_staging_posts;
  // The Project's entry of `bag.json`, as of `now_ms`.
  std::function<Status(const Ops&, const PhaseContext&, const Targets&)> write_targets_index;
  // The pinned Contents post.
  std::function<Result<Lines>(const Ops&, const PhaseContext&)> refresh_contents;
};

// The phases every cycle runs unless its caller gives others: all of them,
// the board view included.
Phases default_phases();

}  // namespace tess::reconcile
