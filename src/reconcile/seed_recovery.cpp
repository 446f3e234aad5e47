#include "reconcile/seed_recovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_records.hpp"
#include "board/board_scan.hpp"
#include "board/links.hpp"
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
// `minted` says how it is minted ("is minted", "is minted as #7"). True when
// the Seed is gone.
bool delete_minted_seed(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                        const std::vector<board::BotPost>& mirror_posts, std::uint64_t seed_id, std::string_view minted,
                        Lines& lines) {
  if (const Status deleted = ops.delete_message(project.channel_id, seed_id); !deleted) {
    lines.push_back(fmt::format("{}: seed {} {}; its deletion failed: {}", project.channel_name, seed_id, minted,
                                deleted.error().full()));
    return false;
  }
  if (const board::BotPost* entry = board::find_seed_mirror_entry(mirror_posts, guild_id, project.channel_id, seed_id))
    (void)ops.delete_message(project.seeds, entry->id);
  lines.push_back(fmt::format("{}: seed {} {} — deleted", project.channel_name, seed_id, minted));
  return true;
}

// Where the Request's card is on the board, as the cycle's card step left
// it; the issue's own page when it has none.
std::string card_link_of(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                         const github::Issue& issue) {
  if (const Result<board::BoardScan> scan = board::scan_board_posts(ops, project))
    if (const auto posts = scan->posts.find(issue.number); posts != scan->posts.end())
      for (const board::BoardPost& post : posts->second)
        if (post.card) return board::message_link(guild_id, post.thread_id, post.message_id);
  return issue.html_url;
}

// The issues that could be the Request a mint of the Seed made, leaving out
// those this process knows to be another Seed's. None for a Seed whose
// Request this process knows.
std::vector<const github::Issue*> request_candidates(const MintSettling& settling, const board::ProjectBoard& project,
                                                     const board::HumanMessage& seed) {
  if (settling.mints.minted_request(seed.id)) return {};
  const std::optional<board::SeedMints::Began> began = settling.mints.began(seed.id);
  const board::MintedRequestQuery query{
      .seed = seed.content,
      .requester = seed.author_name,
      .not_before_ms = std::max(discord::snowflake_unix_ms(seed.id), began ? began->unix_ms : 0),
      .type = began ? std::optional<std::string_view>(began->type) : std::nullopt};
  std::vector<const github::Issue*> found = board::find_minted_requests(settling.issues, query);
  const std::string name = project.project.text();
  std::erase_if(
      found, [&](const github::Issue* issue) { return settling.mints.minted_for_other(name, issue->number, seed.id); });
  return found;
}

// The mint finished for a Seed whose Request is known: the bot's ✅ on the
// Seed, the Seed and its mirror entry deleted and, once the Seed is so
// recorded on Discord (by its ✅, or by being gone), the Updates note and
// the receipt that its mint did not post.
// `request` is the issue the cycle read as the Request #`number`, if any:
// without it nothing is announced.
void finish_mint(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                 const std::vector<board::BotPost>& mirror_posts, const MintSettling& settling, std::uint64_t seed_id,
                 std::uint64_t number, const github::Issue* request, Lines& lines) {
  const std::string minted = number == 0 ? std::string("is minted") : fmt::format("is minted as #{}", number);
  const Status marked = ops.add_reaction(project.channel_id, seed_id, board::kSeedMintedMark);
  if (!marked)
    lines.push_back(fmt::format("{}: seed {} {}; its {} failed: {}", project.channel_name, seed_id, minted,
                                board::kSeedMintedMark, marked.error().full()));
  const bool deleted = delete_minted_seed(ops, guild_id, project, mirror_posts, seed_id, minted, lines);
  if (!marked && !deleted) return;

  if (request == nullptr || !settling.mints.announce_first(seed_id)) return;
  const std::string card_link = card_link_of(ops, guild_id, project, *request);
  const board::MintAnnounced announced =
      board::announce_mint(ops, project,
                           {.emoji = board::type_emoji_of(request->labels).value_or(board::kSeedMintedMark),
                            .number = number,
                            .title = request->title,
                            .card_link = card_link,
                            .now = settling.now});
  if (!announced.note)
    lines.push_back(fmt::format("{}: seed {} {}; its Updates note failed: {}", project.channel_name, seed_id, minted,
                                announced.note.error().full()));
  if (!announced.receipt)
    lines.push_back(fmt::format("{}: seed {} {}; its receipt failed: {}", project.channel_name, seed_id, minted,
                                announced.receipt.error().full()));
}

// A Seed whose mint ended without its Request recorded: finished when
// `request` is the one issue that can be its Request, else reported once.
void settle_minting_seed(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                         const std::vector<board::BotPost>& mirror_posts, const MintSettling& settling,
                         const board::HumanMessage& seed, const github::Issue* request, Lines& lines) {
  // Held while it is settled, so that no reaction mints it meanwhile.
  const board::SeedMintClaim claim(settling.mints, seed.id, board::SeedMints::For::Settle);
  switch (claim.claim()) {
    case board::SeedMints::Claim::Running:
    case board::SeedMints::Claim::Unsettled:  // never the answer to a claim to settle
      return;
    case board::SeedMints::Claim::Minted:
    case board::SeedMints::Claim::Claimed:
      break;
  }
  // The issues were read, and the Seed listed, before that mint ended: they
  // need not show what it did.
  if (settling.mints.ended_since(seed.id, settling.read_mark)) return;

  if (claim.claim() == board::SeedMints::Claim::Minted) {
    // Minted or settled here before, and both its ✅ and its deletion failed then.
    const std::optional<board::SeedMints::Request> known = settling.mints.minted_request(seed.id);
    const std::uint64_t number = known ? known->number : 0;
    const auto read = std::find_if(settling.issues.begin(), settling.issues.end(),
                                   [&](const github::Issue& issue) { return number != 0 && issue.number == number; });
    finish_mint(ops, guild_id, project, mirror_posts, settling, seed.id, number,
                read == settling.issues.end() ? nullptr : &*read, lines);
    return;
  }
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
  settling.mints.mark_minted(seed.id, {project.project.text(), request->number}, false);
  finish_mint(ops, guild_id, project, mirror_posts, settling, seed.id, request->number, request, lines);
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
    if (mark == board::SeedMintMark::None) {
      // Someone took the bot's ⏳ off a Seed whose mint got no answer: it may be minted again.
      settling.mints.settle_unmarked(message.id, settling.read_mark);
      return false;
    }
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

  // Each ⏳ Seed's possible Requests. A Seed is settled only to the one issue
  // it can be, and only when no other ⏳ Seed could be that issue's too.
  std::vector<std::vector<const github::Issue*>> candidates;
  std::map<std::uint64_t, std::size_t> seeds_of_issue;
  for (const board::HumanMessage& seed : minting) {
    candidates.push_back(request_candidates(settling, project, seed));
    for (const github::Issue* issue : candidates.back()) ++seeds_of_issue[issue->number];
  }

  Lines lines;
  for (const board::HumanMessage& seed : minted)
    delete_minted_seed(ops, guild_id, project, mirror_posts, seed.id, "is minted", lines);
  for (std::size_t i = 0; i < minting.size(); ++i) {
    const std::vector<const github::Issue*>& found = candidates[i];
    const github::Issue* request =
        found.size() == 1 && seeds_of_issue[found.front()->number] == 1 ? found.front() : nullptr;
    settle_minting_seed(ops, guild_id, project, mirror_posts, settling, minting[i], request, lines);
  }
  for (const board::HumanMessage& seed : unmirrored) {
    auto mirrored = board::mirror_seed(ops, guild_id, project, seed.id, seed.content, board::RefusedSeedReaction::Stop);
    if (!mirrored) return fail(std::move(mirrored).error().error);
    lines.push_back(fmt::format("{}: seed {} recovered (posted while offline)", project.channel_name, seed.id));
  }
  return lines;
}

}  // namespace tess::reconcile
