#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the daemon remembers of the Seeds' mints for the life of the process,
// shared by the mint (a Type reaction on a Seed) and the reconcile cycle that
// settles a Seed whose mint got no answer from GitHub.
namespace tess::board {

// The Seeds being minted or settled now, those minted into a Request (and
// which Request), whether that Request's announcement is still to be posted,
// what their last mint left to tell, and the mint notes read from the
// Projects' Updates threads. One per daemon; safe from any thread.
class SeedMints {
 public:
  enum class Claim {
    Claimed,  // the caller holds the Seed and calls `release` when done
    Running,  // another task holds it now
    Minted,   // it became a Request earlier: nothing more is minted from it
  };

  // Holds the Seed unless another task does or it is minted.
  Claim claim(std::uint64_t seed_id);
  // Ends a `Claimed` hold. A hold in which a mint began (`begin`) counts as
  // a mint ended from now on (`ended_since`).
  void release(std::uint64_t seed_id);

  // The holder puts the bot's ⏳ on the Seed and creates its Request as the
  // Type `type`, at `unix_ms`. What earlier mints of it left (`refused`,
  // `report_first`) is forgotten.
  void begin(std::uint64_t seed_id, std::string_view type, std::uint64_t unix_ms);
  // The last mint this process began of the Seed: when, and as which Type.
  struct Began {
    std::uint64_t unix_ms = 0;
    std::string type;
  };
  std::optional<Began> began(std::uint64_t seed_id) const;
  // The Seeds whose mint is running now, has recorded no Request yet and
  // began no later than `began_by_ms` (Unix milliseconds): any of them may
  // have made an issue that GitHub created after that time, whatever the
  // Seed says by now.
  std::vector<std::uint64_t> running_mints(std::uint64_t began_by_ms) const;

  // The Request a Seed became: its Project ("owner/repo") and number (0: not known).
  struct Request {
    std::string project;
    std::uint64_t number = 0;
  };
  // The Seed's Request exists; later claims that find it free answer
  // `Minted`. When its number is known, its announcement (the Updates note
  // and the receipt) is due from then on: `announce_first` answers true
  // once, to the one caller that posts it.
  void mark_minted(std::uint64_t seed_id, Request request);
  std::optional<Request> minted_request(std::uint64_t seed_id) const;
  // The Seed this process minted or settled that Request for.
  std::optional<std::uint64_t> seed_of_request(std::string_view project, std::uint64_t number) const;
  // Whether the Seed's announcement is due and nobody has taken it yet.
  bool announcement_due(std::uint64_t seed_id) const;
  // True once for a Seed whose announcement is due; its caller posts it.
  bool announce_first(std::uint64_t seed_id);

  // GitHub refused the Seed's Request: this process knows that no Request
  // was made from it (and tells so while the bot's ⏳ could not be taken back).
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

  // The mint notes of a Project's Updates thread that a cycle read: the
  // Requests they name, among the bot's posts whose ids are above `after`.
  struct MintNotes {
    std::uint64_t after = 0;
    std::set<std::uint64_t> numbers;
  };
  std::optional<MintNotes> mint_notes(std::string_view project) const;
  void keep_mint_notes(std::string_view project, MintNotes notes);

 private:
  struct Seed {
    bool held = false;
    bool began = false;  // in the current hold
    bool refused = false;
    bool reported = false;
    bool announcement_due = false;
    std::optional<Request> minted;
    std::optional<Began> last_mint;
    std::uint64_t ended = 0;  // the `mark` at which its last mint ended; 0 for none
  };

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Seed> seeds_;
  std::uint64_t ends_ = 0;
  std::map<std::string, MintNotes, std::less<>> notes_;  // by Project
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
