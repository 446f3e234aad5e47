#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// What the daemon remembers of the Seeds' mints for the life of the process,
// shared by the mint (a Type reaction on a Seed) and the reconcile cycle that
// settles a Seed whose mint got no answer from GitHub.
namespace tess::board {

// The Seeds being minted or settled now, those minted into a Request, and
// what their last mint left to tell. One per daemon; safe from any thread.
class SeedMints {
 public:
  enum class Claim {
    Claimed,  // the caller holds the Seed and calls `release` when done
    Running,  // another task holds it now
    Minted,   // it became a Request earlier: nothing more is minted from it
  };

  // Holds the Seed unless another task does.
  Claim claim(std::uint64_t seed_id);
  // Ends a `Claimed` hold. A hold in which a mint began (`begin`) counts as
  // a mint ended from now on (`ended_since`).
  void release(std::uint64_t seed_id);

  // The holder puts the bot's ⏳ on the Seed and creates its Request: what
  // earlier mints of it left (`refused`, `report_first`) is forgotten.
  void begin(std::uint64_t seed_id);
  // The Seed's Request exists; later claims that find it free answer `Minted`.
  void mark_minted(std::uint64_t seed_id);
  // GitHub refused the Seed's Request and the bot's ⏳ could not be taken
  // back: this process knows that no Request was made from it.
  void mark_refused(std::uint64_t seed_id);
  bool refused(std::uint64_t seed_id) const;

  // A point in the order of the mints' ends: a mint that ended after it
  // answers `ended_since` true. Taken by a cycle before it reads GitHub, so
  // that it never judges a Seed whose mint ended after the issues were read.
  std::uint64_t mark() const;
  bool ended_since(std::uint64_t seed_id, std::uint64_t mark) const;

  // True the first time it is asked for the Seed since the process started
  // or a mint of it last began; false after that.
  bool report_first(std::uint64_t seed_id);

 private:
  struct Seed {
    bool held = false;
    bool began = false;  // in the current hold
    bool minted = false;
    bool refused = false;
    bool reported = false;
    std::uint64_t ended = 0;  // the `mark` at which its last mint ended; 0 for none
  };

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Seed> seeds_;
  std::uint64_t ends_ = 0;
};

// Claims a Seed for as long as it lives, and releases it when the claim
// held it.
class [[nodiscard]] SeedMintClaim {
 public:
  SeedMintClaim(SeedMints& seeds, std::uint64_t seed_id)
      : seeds_(seeds), seed_id_(seed_id), claim_(seeds.claim(seed_id)) {}
  ~SeedMintClaim() {
    if (claim_ == SeedMints::Claim::Claimed) seeds_.release(seed_id_);
  }
  SeedMintClaim(const SeedMintClaim&) = delete;
  SeedMintClaim& operator=(const SeedMintClaim&) = delete;
  SeedMints::Claim claim() const { return claim_; }

 private:
  SeedMints& seeds_;
  std::uint64_t seed_id_;
  SeedMints::Claim claim_;
};

}  // namespace tess::board
