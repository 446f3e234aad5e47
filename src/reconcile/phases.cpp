#include "reconcile/phases.hpp"

namespace tess::reconcile {

Phases default_phases() { return Phases{}; }

}  // namespace tess::reconcile
