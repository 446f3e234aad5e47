#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/discord_ops.hpp"
#include "board/seed_texts.hpp"
#include "core/error.hpp"
#include "reconcile/phases.hpp"

// The cycle's sweep of the short-lived notices the bot leaves in a Project
// channel: mint receipts and bag-drop notices are deleted once they are as
// old as the expiry line they show promises.
namespace tess::reconcile {

inline constexpr std::uint64_t kMintReceiptTtlMs = board::kMintReceiptLifetimeSecs * 1000;  // 12 hours
inline constexpr std::uint64_t kDropNoticeTtlMs = board::kBagDropLifetimeSecs * 1000;       // 8 hours

// How long before `now_ms` Discord made the message, by its id; 0 for a
// message made at or after `now_ms` (a clock running behind Discord's).
std::uint64_t message_age_ms(std::uint64_t message_id, std::uint64_t now_ms);

// A mint receipt: its text holds " promoted: [#" and, anywhere, "](".
bool is_mint_receipt(std::string_view text);
// A bag-drop notice: its text begins with "🎒 dropped from your bag".
bool is_bag_drop_notice(std::string_view text);

// The ids of the mint receipts among the posts that are at least `max_age_ms`
// old at `now_ms`, in the order of the posts.
std::vector<std::uint64_t> select_expired_receipts(std::span<const board::BotPost> posts, std::uint64_t now_ms,
                                                   std::uint64_t max_age_ms);
// The same for bag-drop notices.
std::vector<std::uint64_t> select_expired_drop_notices(std::span<const board::BotPost> posts, std::uint64_t now_ms,
                                                       std::uint64_t max_age_ms);

// Lists the bot's posts of the Project channel once (never its threads) and
// deletes the expired receipts, then the expired notices, one after the other.
// Lines "{channel}: mint receipt {id} expired", then "{channel}: bag-drop
// notice {id} expired". The listing's or a deletion's error, unchanged, ends
// the sweep: what was deleted stays deleted, the rest waits for the next cycle.
Result<Lines> sweep_transient_posts(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                    std::uint64_t now_ms);

}  // namespace tess::reconcile
