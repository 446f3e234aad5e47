#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What the daemon remembers of the Seeds' mints for the life of the process,
// shared by the mint (a Type reaction on a Seed) and the reconcile cycle that
// settles a Seed whose mint got no answer from GitHub.
namespace tess::board {

// The Seeds being minted or settled now, those minted into a Request (and
// which Request), and what their last mint left to tell. One per daemon;
// safe from any thread.
class SeedMints {
 public:
  enum class Claim {
    Claimed,    // the caller holds the Seed and calls `release` when done
    Running,    // another task holds it now
    Minted,     // it became a Request earlier: nothing more is minted from it
    Unsettled,  // its last mint here ended without GitHub's answer: no reaction mints it until a cycle settles it
  };
  // Who claims: a reaction that would mint the Seed, or the cycle that settles it.
  enum class For { Mint, Settle };

  // Holds the Seed unless another task does, it is minted, or (for a mint)
  // it is unsettled.
  Claim claim(std::uint64_t seed_id, For purpose = For::Mint);
  // Ends a `Claimed` hold. A hold in which a mint began (`begin`) counts as
  // a mint ended from now on (`ended_since`).
  void release(std::uint64_t seed_id);

  // The holder puts the bot's ⏳ on the Seed and creates its Request as the
  // Type `type`, at `unix_ms`. What earlier mints of it left (`refused`,
  // `report_first`) is forgotten, and the Seed is unsettled until GitHub's
  // answer (`mark_minted`, `mark_refused`) or a cycle settles it.
  void begin(std::uint64_t seed_id, std::string_view type, std::uint64_t unix_ms);
  // The last mint this process began of the Seed: when, and as which Type.
  struct Began {
    std::uint64_t unix_ms = 0;
    std::string type;
  };
  std::optional<Began> began(std::uint64_t seed_id) const;

  // The Request a Seed became: its Project ("owner/repo") and number (0: not known).
  struct Request {
    std::string project;
    std::uint64_t number = 0;
  };
  // The Seed's Request exists; later claims that find it free answer
  // `Minted`. `announced`: the Updates note and the receipt are posted (or
  // their poster is the caller), so `announce_first` never answers true.
  void mark_minted(std::uint64_t seed_id, Request request, bool announced = true);
  std::optional<Request> minted_request(std::uint64_t seed_id) const;
  // Whether this process minted or settled that Request for another Seed.
  bool minted_for_other(std::string_view project, std::uint64_t number, std::uint64_t seed_id) const;
  // True once for a Seed marked minted without its announcement.
  bool announce_first(std::uint64_t seed_id);

  // GitHub refused the Seed's Request: this process knows that no Request
  // was made from it (and tells so while the bot's ⏳ could not be taken back).
  void mark_refused(std::uint64_t seed_id);
  bool refused(std::uint64_t seed_id) const;

  // The cycle found the Seed without the bot's ⏳ (someone took it off): an
  // unsettled Seed may be minted again, unless its mint is held now or ended
  // after `mark`, which the listing may predate.
  void settle_unmarked(std::uint64_t seed_id, std::uint64_t mark);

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
    bool unsettled = false;
    bool refused = false;
    bool reported = false;
    bool announced = false;
    std::optional<Request> minted;
    std::optional<Began> last_mint;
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
  SeedMintClaim(SeedMints& seeds, std::uint64_t seed_id, SeedMints::For purpose = SeedMints::For::Mint)
      : seeds_(seeds), seed_id_(seed_id), claim_(seeds.claim(seed_id, purpose)) {}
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
