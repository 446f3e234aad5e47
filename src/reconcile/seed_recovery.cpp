#include "reconcile/seed_recovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_records.hpp"
#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"
#include "discord/snowflake.hpp"

namespace tess::reconcile {

namespace {

void sort_oldest_first(std::vector<board::HumanMessage>& seeds) {
  std::sort(seeds.begin(), seeds.end(),
            [](const board::HumanMessage& a, const board::HumanMessage& b) { return a.id < b.id; });
}

// Deletes a minted Seed whose deletion failed when it was minted, and its
// mirror entry should that still be there; the next cycle tries again.
// `minted` says how it is minted ("is minted", "is minted as #7").
std::string delete_minted_seed(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                               const std::vector<board::BotPost>& mirror_posts, std::uint64_t seed_id,
                               std::string_view minted) {
  if (const Status deleted = ops.delete_message(project.channel_id, seed_id); !deleted)
    return fmt::format("{}: seed {} {}; its deletion failed: {}", project.channel_name, seed_id, minted,
                       deleted.error().full());
  if (const board::BotPost* entry = board::find_seed_mirror_entry(mirror_posts, guild_id, project.channel_id, seed_id))
    (void)ops.delete_message(project.seeds, entry->id);
  return fmt::format("{}: seed {} {} — deleted", project.channel_name, seed_id, minted);
}

// A Seed whose mint ended without its Request recorded: finished when the
// Request made from it is among the issues, else reported once.
void settle_minting_seed(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                         const std::vector<board::BotPost>& mirror_posts, const MintSettling& settling,
                         const board::HumanMessage& seed, Lines& lines) {
  // Held while it is settled, so that no reaction mints it meanwhile.
  const board::SeedMintClaim claim(settling.mints, seed.id);
  if (claim.claim() == board::SeedMints::Claim::Running) return;
  // The issues were read before that mint ended: they need not hold its Request.
  if (settling.mints.ended_since(seed.id, settling.read_mark)) return;

  const github::Issue* request =
      board::find_minted_request(settling.issues, seed.content, seed.author_name, discord::snowflake_unix_ms(seed.id));
  if (request == nullptr) {
    if (!settling.mints.report_first(seed.id)) return;
    if (settling.mints.refused(seed.id)) {
      lines.push_back(
          fmt::format("{}: seed {} NOT settled: GitHub refused its mint and the bot's {} could not be "
                      "taken back; remove the bot's {} from the Seed to let it be minted again",
                      project.channel_name, seed.id, board::kSeedMintingMark, board::kSeedMintingMark));
    } else {
      lines.push_back(
          fmt::format("{}: seed {} NOT settled: a mint of it ended without an answer from GitHub, and "
                      "no Request made from it was found; if none exists, remove the bot's {} from the "
                      "Seed to let it be minted again",
                      project.channel_name, seed.id, board::kSeedMintingMark));
    }
    return;
  }

  const std::string minted = fmt::format("is minted as #{}", request->number);
  settling.mints.mark_minted(seed.id);
  if (const Status marked = ops.add_reaction(project.channel_id, seed.id, board::kSeedMintedMark); !marked)
    lines.push_back(fmt::format("{}: seed {} {}; its {} failed: {}", project.channel_name, seed.id, minted,
                                board::kSeedMintedMark, marked.error().full()));
  lines.push_back(delete_minted_seed(ops, guild_id, project, mirror_posts, seed.id, minted));
}

}  // namespace

Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project, const MintSettling& settling) {
  TRY_ASSIGN(std::vector<board::HumanMessage> messages, ops.list_human_messages(project.channel_id));
  TRY_ASSIGN(const std::vector<board::BotPost> mirror_posts, ops.list_bot_posts(project.seeds));

  // A Seed the bot has marked was minted, or its mint began: it is never
  // mirrored again.
  std::vector<board::HumanMessage> minted;
  std::vector<board::HumanMessage> minting;
  std::erase_if(messages, [&](board::HumanMessage& message) {
    const board::SeedMintMark mark = board::seed_mint_mark(message.reactions);
    if (mark == board::SeedMintMark::None) return false;
    const board::SeedView view{
        .text = message.content, .channel_name = project.channel_name, .author_is_bot = false, .in_guild = true};
    if (board::is_seed_message(view))
      (mark == board::SeedMintMark::Minted ? minted : minting).push_back(std::move(message));
    return true;
  });
  sort_oldest_first(minted);
  sort_oldest_first(minting);

  const std::vector<board::HumanMessage> unmirrored =
      board::find_unmirrored_seeds(messages, mirror_posts, project.channel_name, guild_id, project.channel_id);

  Lines lines;
  for (const board::HumanMessage& seed : minted)
    lines.push_back(delete_minted_seed(ops, guild_id, project, mirror_posts, seed.id, "is minted"));
  for (const board::HumanMessage& seed : minting)
    settle_minting_seed(ops, guild_id, project, mirror_posts, settling, seed, lines);
  for (const board::HumanMessage& seed : unmirrored) {
    auto mirrored = board::mirror_seed(ops, guild_id, project, seed.id, seed.content, board::RefusedSeedReaction::Stop);
    if (!mirrored) return fail(std::move(mirrored).error().error);
    lines.push_back(fmt::format("{}: seed {} recovered (posted while offline)", project.channel_name, seed.id));
  }
  return lines;
}

}  // namespace tess::reconcile
