#include "reconcile/phases.hpp"

#include "reconcile/bag_folding.hpp"
#include "reconcile/card_reconcile.hpp"

namespace tess::reconcile {

Phases default_phases() {
  Phases phases;
  phases.reconcile_project = reconcile_project;
  phases.read_roster = read_roster;
  return phases;
}

}  // namespace tess::reconcile
