/*
 * Turns one read history, newest first, into what the board uses: the bot's own posts, the ids of
 * its thread-created notices, or the messages of non-bot authors, each in the history's order. The
 * two filters that take the vector over leave its messages' strings and reactions moved from, so a
 * caller needs a fresh history for each of them; keep_thread_notices only reads.
 */
#include "board/history.hpp"

#include <utility>

namespace tess::board {

namespace {

// Custom guild emoji are dropped and the rest keep their order, count and own-reaction flag, so
// [👍, a custom emoji, 🎉] becomes [👍, 🎉].
std::vector<ReactionCount> unicode_reactions(std::vector<MessageReaction>&& reactions) {
  std::vector<ReactionCount> out;
  for (auto& reaction : reactions) {
    if (reaction.custom) continue;
    out.push_back(ReactionCount{std::move(reaction.emoji), reaction.count, reaction.me});
  }
  return out;
}

}  // namespace

BotPost bot_post_from_message(HistoryMessage&& message) {
  BotPost post;
  post.content = std::move(message.content);
  post.reactions = unicode_reactions(std::move(message.reactions));
  post.card = std::move(message.card);
  post.id = message.id;
  return post;
}

std::vector<BotPost> keep_bot_posts(std::vector<HistoryMessage>&& messages, std::uint64_t bot_user_id) {
  std::vector<BotPost> posts;
  for (auto& message : messages) {
    if (message.author_id != bot_user_id) continue;
    // Only default (0) and reply (19) messages pass, so the bot's pin and thread-created notices
    // are never posts.
    if (message.type != kMessageDefault && message.type != kMessageReply) continue;
    posts.push_back(bot_post_from_message(std::move(message)));
  }
  return posts;
}

std::vector<std::uint64_t> keep_thread_notices(const std::vector<HistoryMessage>& messages, std::uint64_t bot_user_id) {
  std::vector<std::uint64_t> ids;
  for (const auto& message : messages) {
    if (message.author_id == bot_user_id && message.type == kMessageThreadCreated) ids.push_back(message.id);
  }
  return ids;
}

std::vector<HumanMessage> filter_fetched_messages(std::vector<HistoryMessage>&& messages) {
  std::vector<HumanMessage> humans;
  for (auto& message : messages) {
    // Any bot author is skipped, not just this bot; system messages a person caused stay.
    if (message.author_bot) continue;
    humans.push_back(HumanMessage{std::move(message.author_name), std::move(message.content), message.id,
                                  unicode_reactions(std::move(message.reactions))});
  }
  return humans;
}

}  // namespace tess::board
