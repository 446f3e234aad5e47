/*
 * Writes the board's parts around a Seed through DiscordOps and turns each refusal into a returned
 * value. `mirror_seed` runs reactions, then entry, then note; the note needs the entry's message
 * id for its link. `announce_mint` posts two messages independently. The other two functions only
 * inspect values.
 */
#include "board/seed_mirror.hpp"

#include <string>
#include <utility>

#include "board/seed_texts.hpp"

namespace tess::board {

tl::expected<void, SeedMirrorFailure> mirror_seed(const DiscordOps& ops, std::uint64_t guild_id,
                                                  const ProjectBoard& project, std::uint64_t seed_id,
                                                  std::string_view seed_text, RefusedSeedReaction refused) {
  for (const TypeEmoji& row : kTypeEmoji) {
    // With Skip, a refused reaction's error is dropped and the loop goes on to the next emoji.
    // With Stop, the first refusal returns before any later emoji.
    Status reacted = ops.add_reaction(project.channel_id, seed_id, row.emoji);
    if (!reacted && refused == RefusedSeedReaction::Stop)
      return tl::unexpected(SeedMirrorFailure{SeedMirrorStep::Reaction, std::move(reacted).error()});
  }

  const std::string entry = render_seed_mirror_entry(guild_id, project.channel_id, seed_id, seed_text);
  Result<std::uint64_t> entry_id = ops.send_text(project.seeds, entry);
  if (!entry_id) return tl::unexpected(SeedMirrorFailure{SeedMirrorStep::Entry, std::move(entry_id).error()});

  // The note goes to the Updates thread but links the entry in the Seeds thread, not the Seed
  // itself.
  const std::string note = render_seed_update_note(guild_id, project.seeds, *entry_id, seed_text);
  Result<std::uint64_t> note_id = ops.send_text(project.updates, note);
  if (!note_id) return tl::unexpected(SeedMirrorFailure{SeedMirrorStep::Note, std::move(note_id).error()});
  return {};
}

const BotPost* find_seed_mirror_entry(std::span<const BotPost> seeds_posts, std::uint64_t guild_id,
                                      std::uint64_t channel_id, std::uint64_t seed_id) {
  for (const BotPost& post : seeds_posts)
    if (mirror_entry_links_seed(post.content, guild_id, channel_id, seed_id)) return &post;
  return nullptr;
}

// The `||` short-circuit means `error()` is read only from a failed deletion; any other error kind
// counts as not gone.
bool deleted_or_gone(const Status& deletion) { return deletion || deletion.error().kind() == Error::Kind::NotFound; }

MintAnnounced announce_mint(const DiscordOps& ops, const ProjectBoard& project, const MintAnnouncement& minted) {
  MintAnnounced announced;
  // Each field is assigned only on failure, and the receipt is sent whatever happened to the note.
  if (Result<std::uint64_t> note =
          ops.send_text(project.updates, render_mint_update_note(minted.number, minted.title, minted.card_link));
      !note)
    announced.note = tl::unexpected(std::move(note).error());
  if (Result<std::uint64_t> receipt =
          ops.send_text(project.channel_id,
                        render_mint_receipt(minted.emoji, minted.number, minted.title, minted.card_link, minted.now));
      !receipt)
    announced.receipt = tl::unexpected(std::move(receipt).error());
  return announced;
}

}  // namespace tess::board
