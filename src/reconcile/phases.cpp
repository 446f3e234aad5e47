#include "reconcile/phases.hpp"

#include "reconcile/contents_refresh.hpp"
#include "reconcile/release_cards.hpp"
#include "reconcile/sweep.hpp"

namespace tess::reconcile {

Phases default_phases() {
  Phases phases;
  phases.sweep_transient_posts = sweep_transient_posts;
  phases.announce_releases = announce_releases;
  phases.refresh_contents = refresh_contents;
  return phases;
}

}  // namespace tess::reconcile
