/*
 * Keeps the running and minted Seed sets under one mutex, each method locking it for a single set
 * operation.
 */
#include "interactions/seed_mints.hpp"

namespace tess::interactions {

SeedMints::Claim SeedMints::claim(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  if (minted_.contains(seed_id)) return Claim::Minted;
  // A failed insert means another claim already holds this Seed.
  if (!running_.insert(seed_id).second) return Claim::Running;
  return Claim::Claimed;
}

void SeedMints::mark_minted(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  minted_.insert(seed_id);
}

void SeedMints::release(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  running_.erase(seed_id);
}

}  // namespace tess::interactions
