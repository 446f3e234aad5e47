#pragma once

#include "board/bag_index.hpp"
#include "board/project_lock.hpp"
#include "board/seed_mints.hpp"
#include "github/kept_answers.hpp"
#include "reconcile/cycle_queue.hpp"
#include "reconcile/drift.hpp"
#include "reconcile/github_truth.hpp"

namespace tess::reconcile {

// What the reconcile cycles of one daemon share with one another, with
// Finalize (the Project locks) and with the mint (the Seeds' mints): whoever runs cycles keeps one for as long as it
// runs them and hands it to each. Every member is safe to use from several threads.
struct CycleState {
  CompareCache compare_cache;         // the commit references of release ranges
  DriftDetector drift;                // cards refreshed on every cycle
  board::ProjectLocks project_locks;  // one Project's board work at a time
  board::BagIndexWriter bag_index;    // one `bag.json` write at a time
  CycleQueue queue;                   // one cycle of a Project running, one waiting
  // The Seeds being minted, minted and reported: the mint's, which the Seed
  // recovery reads and adds to.
  board::SeedMints seed_mints;
  // The answers of the GitHub reads of cycles and interaction jobs, so that
  // a read of what has not changed costs nothing of the token's budget.
  github::KeptAnswers github_answers;
};

}  // namespace tess::reconcile
