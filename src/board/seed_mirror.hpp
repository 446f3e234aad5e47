#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"

// What the board shows of a Seed besides the Seed itself: the five Type
// reactions on it, its mirror entry in the Project's Seeds thread and the
// Updates note that links the entry. Seed capture (a new Seed, as it arrives)
// and the cycle's Seed recovery (Seeds posted while the daemon was away) write
// them through the same steps, so an entry written by either is recognised by
// the other; the mirror upkeep finds an entry again by its link to the Seed.
namespace tess::board {

// What to do when Discord refuses one of the Type reactions.
enum class RefusedSeedReaction {
  Skip,  // drop it and try the next; the Seed is still mirrored
  Stop,  // end the run with the refusal
};

// The step of `mirror_seed` that Discord refused.
enum class SeedMirrorStep { Reaction, Entry, Note };

struct SeedMirrorFailure {
  SeedMirrorStep step = SeedMirrorStep::Entry;
  Error error;  // the board operation's error, unchanged
};

// Puts the Type reactions on the Seed (in the Project channel) in table
// order, posts its mirror entry "- [seed]({Seed link}) — {title}" in the
// Seeds thread, then the note "🌱 [new seed]({entry link}) — {title}" in the
// Updates thread; each call waits for the one before. The first refused step
// that ends the run is its failure, and nothing after it is tried: a refused
// entry writes no note. What was posted before stays.
tl::expected<void, SeedMirrorFailure> mirror_seed(const DiscordOps& ops, std::uint64_t guild_id,
                                                  const ProjectBoard& project, std::uint64_t seed_id,
                                                  std::string_view seed_text, RefusedSeedReaction refused);

// The first of the Seeds thread's posts, in their order, that links the Seed
// of the Project channel (`mirror_entry_links_seed`); null when none does.
const BotPost* find_seed_mirror_entry(std::span<const BotPost> seeds_posts, std::uint64_t guild_id,
                                      std::uint64_t channel_id, std::uint64_t seed_id);

// Whether a Seed's deletion left it gone: deleted now, or found gone already
// (Discord's 404), which records the Seed as minted all the same.
bool deleted_or_gone(const Status& deletion);

// What a Seed's mint announces once its Request exists.
struct MintAnnouncement {
  std::string_view emoji;  // the Type reaction that minted it
  std::uint64_t number = 0;
  std::string_view title;
  std::string_view card_link;  // where the Request's card is (or the issue, when it has none)
  std::uint64_t now = 0;       // Unix seconds, for the receipt's expiry
};
struct MintAnnounced {
  Status note;     // the Updates thread's "… — seed → Backlog"
  Status receipt;  // the Project channel's "… promoted: …", which expires
};

// Posts the Updates note, then the receipt; a refused note does not stop the receipt.
MintAnnounced announce_mint(const DiscordOps& ops, const ProjectBoard& project, const MintAnnouncement& minted);

}  // namespace tess::board
