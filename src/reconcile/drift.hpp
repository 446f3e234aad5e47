#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Noticing a card that is edited on every cycle although its issue did not
// change: a composed card that does not survive being stored by Discord.
namespace tess::reconcile {

// Consecutive refreshes with an unchanged fingerprint at which the warning is given.
inline constexpr std::uint32_t kDriftWarnCycles = 3;

struct DriftEntry {
  std::string fingerprint;  // the issue's `updated_at` at the last recorded refresh
  std::uint32_t count = 0;  // consecutive refreshes recorded with this fingerprint
  bool warned = false;      // the warning was given for this run of refreshes
  bool operator==(const DriftEntry&) const = default;
};

// Per card, keyed by (Project channel id, issue number). The daemon keeps one
// for its life and hands it to every cycle; its counts are lost at restart.
// Safe to use from several threads; the lock is held for one call's lookup and
// update only.
class DriftDetector {
 public:
  // Records a successful refresh of the card. Returns the warning once per run
  // of refreshes with one fingerprint, on the kDriftWarnCycles-th; a changed
  // fingerprint starts a new run counting 1. `parts` names the card fields
  // that differed, `thread` the thread holding the card.
  std::optional<std::string> record(std::uint64_t channel_id, std::uint64_t number, std::string_view fingerprint,
                                    std::string_view parts, std::string_view thread);
  // Forgets the card: it was found equal to its composed form.
  void clear(std::uint64_t channel_id, std::uint64_t number);
  std::optional<DriftEntry> entry(std::uint64_t channel_id, std::uint64_t number) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, DriftEntry> entries_;
};

}  // namespace tess::reconcile
