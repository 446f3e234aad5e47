/*
 * Deletes expired transient bot posts from a Project channel. A post's age comes from the creation
 * time encoded in its id, and text marks tell mint receipts from bag-drop notices. One generic
 * selector applies a kind test and an age threshold. sweep_transient_posts lists the channel once,
 * deletes the receipts before the notices, and stops at the first failure.
 */
#include "reconcile/sweep.hpp"

#include <fmt/format.h>

#include <string>

#include "discord/snowflake.hpp"

namespace tess::reconcile {

namespace {

constexpr std::string_view kSweepReceiptMark = " promoted: [#";
constexpr std::string_view kSweepReceiptLinkMark = "](";
constexpr std::string_view kSweepDropNoticeHeading = "🎒 dropped from your bag";

// A post is kept only when both the kind test and the age test hold, so a post of the right kind
// that is younger than max_age_ms stays; ids come out in the order of the posts.
template <class IsKind>
std::vector<std::uint64_t> select_expired_sweep_posts(std::span<const board::BotPost> posts, std::uint64_t now_ms,
                                                      std::uint64_t max_age_ms, IsKind&& is_kind) {
  std::vector<std::uint64_t> ids;
  for (const board::BotPost& post : posts)
    if (is_kind(post.content) && message_age_ms(post.id, now_ms) >= max_age_ms) ids.push_back(post.id);
  return ids;
}

}  // namespace

std::uint64_t message_age_ms(std::uint64_t message_id, std::uint64_t now_ms) {
  const std::uint64_t made = discord::snowflake_unix_ms(message_id);
  // The result is clamped at 0 because the subtraction is unsigned: a message made 5 ms after
  // now_ms would otherwise wrap to a huge age and be swept at once.
  return made < now_ms ? now_ms - made : 0;
}

bool is_mint_receipt(std::string_view text) {
  // Each mark is searched for across the whole text independently, so a "](" that comes before "
  // promoted: [#" still matches.
  return text.find(kSweepReceiptMark) != std::string_view::npos &&
         text.find(kSweepReceiptLinkMark) != std::string_view::npos;
}

bool is_bag_drop_notice(std::string_view text) { return text.starts_with(kSweepDropNoticeHeading); }

std::vector<std::uint64_t> select_expired_receipts(std::span<const board::BotPost> posts, std::uint64_t now_ms,
                                                   std::uint64_t max_age_ms) {
  return select_expired_sweep_posts(posts, now_ms, max_age_ms, is_mint_receipt);
}

std::vector<std::uint64_t> select_expired_drop_notices(std::span<const board::BotPost> posts, std::uint64_t now_ms,
                                                       std::uint64_t max_age_ms) {
  return select_expired_sweep_posts(posts, now_ms, max_age_ms, is_bag_drop_notice);
}

Result<Lines> sweep_transient_posts(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                    std::uint64_t now_ms) {
  TRY_ASSIGN(const std::vector<board::BotPost> posts, ops.list_bot_posts(project.channel_id));
  Lines lines;
  for (const std::uint64_t id : select_expired_receipts(posts, now_ms, kMintReceiptTtlMs)) {
    TRY(ops.delete_message(project.channel_id, id));
    lines.push_back(fmt::format("{}: mint receipt {} expired", project.channel_name, id));
  }
  for (const std::uint64_t id : select_expired_drop_notices(posts, now_ms, kDropNoticeTtlMs)) {
    TRY(ops.delete_message(project.channel_id, id));
    lines.push_back(fmt::format("{}: bag-drop notice {} expired", project.channel_name, id));
  }
  return lines;
}

}  // namespace tess::reconcile
