#include "reconcile/cycle.hpp"

namespace tess::reconcile {

// Does nothing until the reconcile work lands; the poll loop still logs its
// begin and end lines around it.
void reconcile_cycle(const CycleInputs&, const board::ProjectBoard&) {}

}  // namespace tess::reconcile
