#pragma once

#include <cstdint>

// What a Discord id says about the object it names.
namespace tess::discord {

// Discord's epoch, 2015-01-01T00:00:00Z, in milliseconds since the Unix epoch.
inline constexpr std::uint64_t kDiscordEpochMs = 1420070400000;

// When Discord made the object with this id, in milliseconds since the Unix
// epoch: an id's bits above the lowest 22 count milliseconds since Discord's
// epoch. Defined for every id; so within one channel the lowest id is the oldest.
constexpr std::uint64_t snowflake_unix_ms(std::uint64_t id) { return (id >> 22) + kDiscordEpochMs; }

// The lowest id Discord can give an object made at `unix_ms` (milliseconds
// since the Unix epoch); 0 for a time before Discord's epoch. Every object
// made at that millisecond or later has an id no lower than this.
constexpr std::uint64_t first_snowflake_at(std::uint64_t unix_ms) {
  return unix_ms <= kDiscordEpochMs ? 0 : (unix_ms - kDiscordEpochMs) << 22;
}

}  // namespace tess::discord
