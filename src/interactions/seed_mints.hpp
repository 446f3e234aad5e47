#pragma once

#include <cstdint>
#include <mutex>
#include <set>

// What the mint remembers of the Seeds it handled, for the life of the process.
namespace tess::interactions {

// The Seeds whose mint is running and those already minted into a Request.
// One per daemon, shared by every reaction task; safe from any thread.
class SeedMints {
 public:
  enum class Claim {
    Claimed,  // the caller mints the Seed and calls `release` when done
    Running,  // another task is minting it now
    Minted,   // it became a Request earlier: nothing more is minted from it
  };

  Claim claim(std::uint64_t seed_id);
  // The Seed's Request exists; later claims answer `Minted`.
  void mark_minted(std::uint64_t seed_id);
  // Ends a `Claimed` mint.
  void release(std::uint64_t seed_id);

 private:
  std::mutex mutex_;
  std::set<std::uint64_t> running_;
  std::set<std::uint64_t> minted_;
};

}  // namespace tess::interactions
