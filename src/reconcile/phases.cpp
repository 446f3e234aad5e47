#include "reconcile/phases.hpp"

#include <memory>

#include "board/bags.hpp"
#include "board/targets.hpp"
#include "reconcile/card_reconcile.hpp"
#include "reconcile/contents_refresh.hpp"
#include "reconcile/cycle_board.hpp"
#include "reconcile/release_cards.hpp"
#include "reconcile/seed_recovery.hpp"
#include "reconcile/staging_refresh.hpp"
#include "reconcile/sweep.hpp"
#include "reconcile/targets_index.hpp"

namespace tess::reconcile {

Phases default_phases() {
  Phases phases;
  // One reading of the board per cycle, shared by the phases.
  phases.board_view = [](const board::DiscordOps& ops, std::uint64_t bot_user_id) {
    return std::unique_ptr<const board::DiscordOps>(std::make_unique<CycleBoard>(ops, bot_user_id));
  };
  phases.reconcile_project = reconcile_project;
  phases.sweep_transient_posts = sweep_transient_posts;
  phases.recover_offline_seeds = recover_offline_seeds;
  phases.announce_releases = announce_releases;
  phases.read_roster = board::read_roster;
  phases.read_targets = board::read_targets;
  phases.refresh_staging_posts = refresh_staging_posts;
  phases.write_targets_index = write_targets_index;
  phases.refresh_contents = refresh_contents;
  return phases;
}

}  // namespace tess::reconcile
