/*
 * Counts, per channel and number, how many records in a row carried the same fingerprint, and
 * returns a warning text once when that run reaches kDriftWarnCycles. A changed fingerprint
 * restarts the run, clear drops it, and entry reads it, all under one mutex.
 */
#include "reconcile/drift.hpp"

#include <fmt/format.h>

namespace tess::reconcile {

std::optional<std::string> DriftDetector::record(std::uint64_t channel_id, std::uint64_t number,
                                                 std::string_view fingerprint, std::string_view parts,
                                                 std::string_view thread) {
  std::lock_guard lock(mutex_);
  // A new entry starts at 0 with this fingerprint, so the increment below gives its first record
  // count 1, as a changed fingerprint does.
  auto [it, inserted] = entries_.try_emplace({channel_id, number}, DriftEntry{std::string(fingerprint), 0, false});
  DriftEntry& entry = it->second;
  if (entry.fingerprint != fingerprint) {
    entry = DriftEntry{std::string(fingerprint), 1, false};
    return std::nullopt;
  }
  ++entry.count;
  // warned keeps this to one message per run, until the fingerprint changes or the entry is
  // cleared.
  if (entry.count < kDriftWarnCycles || entry.warned) return std::nullopt;
  entry.warned = true;
  return fmt::format(
      "#{} refresh loop in {}: {} drifts on {} consecutive cycles with no issue change — the composed card cannot "
      "round-trip what Discord stores",
      number, thread, parts, entry.count);
}

void DriftDetector::clear(std::uint64_t channel_id, std::uint64_t number) {
  std::lock_guard lock(mutex_);
  entries_.erase({channel_id, number});
}

// Gives back a copy, read under the lock.
std::optional<DriftEntry> DriftDetector::entry(std::uint64_t channel_id, std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find({channel_id, number});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tess::reconcile
