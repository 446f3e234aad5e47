/*
 * Implements SeedMints over two maps under one mutex: a per-Seed entry keyed by message id, and
 * the mint notes keyed by Project. Each method holds the mutex for its whole body, so every
 * check-and-set is atomic against other threads. A Seed's entry moves through claim, begin,
 * mark_minted or mark_refused, then release. Release stamps a mint that began with the next value
 * of the `ends_` counter, which `mark` and `ended_since` compare against. Methods using
 * `operator[]` create entries on demand, and release removes one only when nothing is left to
 * remember.
 */
#include "board/seed_mints.hpp"

#include <utility>

namespace tess::board {

SeedMints::Claim SeedMints::claim(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  // An unknown id gets a fresh entry here. Held is checked before minted, so a Seed being marked
  // minted inside a live hold still answers Running.
  Seed& seed = seeds_[seed_id];
  if (seed.held) return Claim::Running;
  if (seed.minted) return Claim::Minted;
  seed.held = true;
  // Cleared so that `release` counts only a mint begun in this hold.
  seed.began = false;
  return Claim::Claimed;
}

void SeedMints::release(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  // Pre-increment makes the first ended mint 1, keeping 0 free for "none": with `ends_` at 4,
  // `mark()` gives 4, this release stamps 5, and `ended_since(id, 4)` becomes true.
  if (seed.began) seed.ended = ++ends_;
  seed.held = false;
  seed.began = false;
  // A Seed with nothing to remember leaves no entry behind.
  if (!seed.minted && !seed.refused && !seed.reported && seed.ended == 0) seeds_.erase(seed_id);
}

void SeedMints::begin(std::uint64_t seed_id, std::string_view type, std::uint64_t unix_ms) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  seed.began = true;
  // Forgetting these makes `refused` false and `report_first` true again for the new mint.
  seed.refused = false;
  seed.reported = false;
  seed.last_mint = Began{unix_ms, std::string(type)};
}

std::optional<SeedMints::Began> SeedMints::began(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end()) return std::nullopt;
  // An entry that exists but never began also gives nullopt.
  return seed->second.last_mint;
}

std::vector<std::uint64_t> SeedMints::running_mints(std::uint64_t began_by_ms) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> running;
  // The hold must still be live with a begin in it, and no Request recorded: one begun at 1000 ms
  // is listed for `began_by_ms` 1500, not for 900.
  for (const auto& [id, seed] : seeds_)
    if (seed.held && seed.began && !seed.minted && seed.last_mint && seed.last_mint->unix_ms <= began_by_ms)
      running.push_back(id);
  return running;
}

void SeedMints::mark_minted(std::uint64_t seed_id, Request request) {
  std::lock_guard lock(mutex_);
  Seed& seed = seeds_[seed_id];
  // Number 0 means the Request's number is unknown, so nothing is due to announce yet.
  seed.announcement_due = request.number != 0;
  seed.minted = std::move(request);
}

std::optional<SeedMints::Request> SeedMints::minted_request(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end()) return std::nullopt;
  return seed->second.minted;
}

std::optional<std::uint64_t> SeedMints::seed_of_request(std::string_view project, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  // Linear scan; the map's ascending ids make the lowest matching Seed id win.
  for (const auto& [id, seed] : seeds_)
    if (seed.minted && seed.minted->number == number && seed.minted->project == project) return id;
  return std::nullopt;
}

bool SeedMints::announcement_due(std::uint64_t seed_id) const {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  return seed != seeds_.end() && seed->second.announcement_due;
}

bool SeedMints::announce_first(std::uint64_t seed_id) {
  std::lock_guard lock(mutex_);
  const auto seed = seeds_.find(seed_id);
  if (seed == seeds_.end() || !seed->second.announcement_due) return false;
  // Test and clear under one lock, so of two racing callers only one gets true.
  seed->second.announcement_due = false;
  return true;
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

std::optional<SeedMints::MintNotes> SeedMints::mint_notes(std::string_view project) const {
  std::lock_guard lock(mutex_);
  // The transparent `std::less<>` lets `find` take the string_view without building a string.
  const auto notes = notes_.find(project);
  if (notes == notes_.end()) return std::nullopt;
  return notes->second;
}

void SeedMints::keep_mint_notes(std::string_view project, MintNotes notes) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier notes of the Project whole.
  notes_.insert_or_assign(std::string(project), std::move(notes));
}

}  // namespace tess::board
