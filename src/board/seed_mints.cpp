#include "board/seed_mints.hpp"

namespace tess::board {

SeedMints::Claim SeedMints::claim(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  if (seed.held) return Claim::Running;
  if (seed.minted) return Claim::Minted;
  seed.held = true;
  seed.began = false;
  return Claim::Claimed;
}

void SeedMints::release(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  if (seed.began) seed.ended = ++ends_;
  seed.held = false;
  seed.began = false;
  // A Seed with nothing to remember leaves no entry behind.
  if (!seed.minted && !seed.refused && !seed.reported && seed.ended == 0) seeds_.erase(seed_id);
}

void SeedMints::begin(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  seed.began = true;
  seed.refused = false;
  seed.reported = false;
}

void SeedMints::mark_minted(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  seeds_[seed_id].minted = true;
}

void SeedMints::mark_refused(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  seeds_[seed_id].refused = true;
}

bool SeedMints::refused(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  return seed != seeds_.end() && seed->second.refused;
}

std::uint64_t SeedMints::mark() const {
  std::lock_guard lock(mutex_);
  return ends_;
}

bool SeedMints::ended_since(std::uint64_t seed_id, std::uint64_t mark) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  return seed != seeds_.end() && seed->second.ended > mark;
}

bool SeedMints::report_first(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  if (seed.reported) return false;
  seed.reported = true;
  return true;
}

}  // namespace tess::board
