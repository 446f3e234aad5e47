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

}  // namespace tess::discord
