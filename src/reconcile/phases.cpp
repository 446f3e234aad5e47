#include "reconcile/phases.hpp"

#include "reconcile/bag_folding.hpp"
#include "reconcile/card_reconcile.hpp"
#include "reconcile/contents_refresh.hpp"
#include "reconcile/release_cards.hpp"
#include "reconcile/staging_refresh.hpp"
#include "reconcile/sweep.hpp"
#include "reconcile/targets.hpp"
#include "reconcile/targets_index.hpp"

namespace tess::reconcile {

Phases default_phases() {
  Phases phases;
  phases.reconcile_project = reconcile_project;
  phases.sweep_transient_posts = sweep_transient_posts;
  phases.announce_releases = announce_releases;
  phases.read_roster = read_roster;
  phases.read_targets = read_targets;
  phases.refresh_staging_posts = refresh_staging_posts;
  phases.write_targets_index = write_targets_index;
  phases.refresh_contents = refresh_contents;
  return phases;
}

}  // namespace tess::reconcile
