#include "board/seed_mints.hpp"

#include <utility>

namespace tess::board {

SeedMints::Claim SeedMints::claim(std::uint64_t seed_id, For purpose) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  if (seed.held) return Claim::Running;
  if (seed.minted) return Claim::Minted;
  if (seed.unsettled && purpose == For::Mint) return Claim::Unsettled;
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
  if (!seed.minted && !seed.refused && !seed.reported && !seed.unsettled && seed.ended == 0) seeds_.erase(seed_id);
}

void SeedMints::begin(std::uint64_t seed_id, std::string_view type, std::uint64_t unix_ms) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  seed.began = true;
  seed.unsettled = true;
  seed.refused = false;
  seed.reported = false;
  seed.last_mint = Began{unix_ms, std::string(type)};
}

std::optional<SeedMints::Began> SeedMints::began(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end()) return std::nullopt;
  return seed->second.last_mint;
}

void SeedMints::mark_minted(std::uint64_t seed_id, Request request, bool announced) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  seed.minted = std::move(request);
  seed.unsettled = false;
  seed.announced = announced;
}

std::optional<SeedMints::Request> SeedMints::minted_request(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end()) return std::nullopt;
  return seed->second.minted;
}

bool SeedMints::minted_for_other(std::string_view project, std::uint64_t number, std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, seed] : seeds_)
    if (id != seed_id && seed.minted && seed.minted->number == number && seed.minted->project == project) return true;
  return false;
}

bool SeedMints::announce_first(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end() || !seed->second.minted || seed->second.announced) return false;
  seed->second.announced = true;
  return true;
}

void SeedMints::mark_refused(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  seed.refused = true;
  seed.unsettled = false;
}

bool SeedMints::refused(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  return seed != seeds_.end() && seed->second.refused;
}

void SeedMints::settle_unmarked(std::uint64_t seed_id, std::uint64_t mark) {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end() || seed->second.held || seed->second.ended > mark) return;
  seed->second.unsettled = false;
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
