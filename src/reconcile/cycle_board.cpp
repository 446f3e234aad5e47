/*
 * CycleBoard wraps another DiscordOps for one cycle and keeps what it reads: channel histories,
 * reaction user lists and role listings, each fetched from the wrapped board on first use. Writes
 * go through to the wrapped board and then fold their effect into what is kept. When the effect
 * cannot be known from the outcome, the kept part is dropped instead, so the next read asks again.
 * A single mutex guards the kept maps, which the const methods change. The helpers history(),
 * kept_message(), add_newest(), count_reaction(), fold_own_reaction(), forget_history(),
 * forget_reactions() and role_members() take no lock and rely on the caller holding it.
 */
#include "reconcile/cycle_board.hpp"

#include <algorithm>
#include <utility>

namespace tess::reconcile {

namespace {

// The most users Discord lists for one reaction (list_reaction_users): a kept
// list this long may leave people out.
constexpr std::size_t kReactionUsersListed = 100;

// A card as Discord gives it back: its image is known by its name alone.
board::Card read_back(const board::Card& card) {
  board::Card stored = card;
  // The url is cleared so that the kept copy holds only what a fresh read would show.
  if (stored.image) stored.image->url.clear();
  return stored;
}

board::HistoryMessage bot_message(std::uint64_t message_id, std::uint64_t bot_user_id) {
  // A default-type message by the bot, with no content, card or reactions until the caller's fill
  // adds them.
  board::HistoryMessage message;
  message.id = message_id;
  message.author_id = bot_user_id;
  message.author_bot = true;
  message.type = board::kMessageDefault;
  return message;
}

}  // namespace

CycleBoard::CycleBoard(const board::DiscordOps& board, std::uint64_t bot_user_id)
    : board_(board), bot_user_id_(bot_user_id) {}

// --- what is kept ---------------------------------------------------------------

Result<const CycleBoard::History*> CycleBoard::history(std::uint64_t channel_id) const {
  // Each channel is read once, and later calls return the kept vector. A failed read keeps
  // nothing, so the next call tries again.
  if (const auto kept = histories_.find(channel_id); kept != histories_.end()) return &kept->second;
  TRY_ASSIGN(History read, board_.list_messages(channel_id));
  return &histories_.emplace(channel_id, std::move(read)).first->second;
}

board::HistoryMessage* CycleBoard::kept_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  // Null when the channel is not kept or the message is not in its history; the search is linear
  // over the history.
  const auto kept = histories_.find(channel_id);
  if (kept == histories_.end()) return nullptr;
  const auto found = std::find_if(kept->second.begin(), kept->second.end(),
                                  [&](const board::HistoryMessage& m) { return m.id == message_id; });
  return found == kept->second.end() ? nullptr : &*found;
}

void CycleBoard::add_newest(std::uint64_t channel_id, board::HistoryMessage message) const {
  const auto kept = histories_.find(channel_id);
  // A channel that is not kept is left alone, since its next read fetches it fresh anyway.
  if (kept == histories_.end()) return;
  History& history = kept->second;
  // Discord's ids grow with time, so the new message goes before every older one.
  const auto at =
      std::find_if(history.begin(), history.end(), [&](const board::HistoryMessage& m) { return m.id < message.id; });
  // The history runs newest first. For example, ids [30, 20, 10] with a new id 25 become [30, 25,
  // 20, 10].
  history.insert(at, std::move(message));
}

void CycleBoard::count_reaction(board::HistoryMessage& message, std::string_view emoji, bool add, bool by_bot) const {
  auto& reactions = message.reactions;
  // Only non-custom reactions are matched, by their emoji text.
  const auto found = std::find_if(reactions.begin(), reactions.end(),
                                  [&](const board::MessageReaction& r) { return !r.custom && r.emoji == emoji; });
  if (add) {
    // A new emoji takes the last place among the message's reactions.
    if (found == reactions.end()) {
      // A new reaction starts at count 1, with me set only when the bot added it.
      reactions.push_back(board::MessageReaction{std::string(emoji), false, 1, by_bot});
      return;
    }
    // A bot add on a reaction already marked me changes nothing, so the bot is never counted
    // twice.
    if (by_bot) {
      if (found->me) return;
      found->me = true;
    }
    ++found->count;
    return;
  }
  if (found == reactions.end()) return;
  // A bot removal on a reaction not marked me changes nothing.
  if (by_bot) {
    if (!found->me) return;
    found->me = false;
  }
  if (found->count > 0) --found->count;
  // A reaction whose count reaches zero is removed. For example, count 1 with me set, removed by
  // the bot, drops to 0 and disappears.
  if (found->count == 0) reactions.erase(found);
}

void CycleBoard::fold_own_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji,
                                   bool add) const {
  // The kept history's counts are adjusted first, then the kept user list for this emoji, if there
  // is one.
  if (board::HistoryMessage* message = kept_message(channel_id, message_id)) count_reaction(*message, emoji, add, true);
  const auto users = reaction_users_.find(ReactionKey{channel_id, message_id, std::string(emoji)});
  if (users == reaction_users_.end()) return;
  const auto bot = std::find(users->second.begin(), users->second.end(), bot_user_id_);
  if (add) {
    // Where Discord lists the bot among the others is its own affair: they are read again.
    if (bot == users->second.end()) reaction_users_.erase(users);
    return;
  }
  // Removing a reaction the list does not show for the bot leaves the list as it is.
  if (bot == users->second.end()) return;
  // A full list without the bot may have room for someone it left out.
  if (users->second.size() >= kReactionUsersListed) {
    reaction_users_.erase(users);
    return;
  }
  // Below the cap the list is complete, so dropping the bot keeps it exact.
  users->second.erase(bot);
}

void CycleBoard::forget_history(std::uint64_t channel_id) const { histories_.erase(channel_id); }

void CycleBoard::forget_reactions(std::uint64_t channel_id, std::uint64_t message_id) const {
  // Keys order by channel, then message, then emoji, and the empty emoji sorts first. The loop
  // therefore starts at this message's first key and erases every emoji kept for it.
  auto at = reaction_users_.lower_bound(ReactionKey{channel_id, message_id, std::string()});
  while (at != reaction_users_.end() && std::get<0>(at->first) == channel_id && std::get<1>(at->first) == message_id)
    at = reaction_users_.erase(at);
}

// --- channels and threads ---------------------------------------------------------

Result<std::vector<board::ChannelInfo>> CycleBoard::list_channels() const {
  // Channel and thread calls pass straight through under the lock. Among them, only create_thread
  // touches what is kept.
  const std::lock_guard lock(mutex_);
  return board_.list_channels();
}

Result<std::uint64_t> CycleBoard::create_category(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  return board_.create_category(name);
}

Result<std::uint64_t> CycleBoard::create_text_channel(std::string_view name, std::uint64_t parent_id) const {
  const std::lock_guard lock(mutex_);
  return board_.create_text_channel(name, parent_id);
}

Status CycleBoard::rename_channel(std::uint64_t channel_id, std::string_view name) const {
  const std::lock_guard lock(mutex_);
  return board_.rename_channel(channel_id, name);
}

Result<std::vector<board::ThreadInfo>> CycleBoard::list_threads(std::uint64_t channel_id) const {
  const std::lock_guard lock(mutex_);
  return board_.list_threads(channel_id);
}

Result<std::uint64_t> CycleBoard::create_thread(std::uint64_t channel_id, std::string_view name) const {
  const std::lock_guard lock(mutex_);
  // Either way the channel may hold a thread-created notice whose id is not known here.
  forget_history(channel_id);
  return board_.create_thread(channel_id, name);
}

Status CycleBoard::rename_thread(std::uint64_t thread_id, std::string_view name) const {
  const std::lock_guard lock(mutex_);
  return board_.rename_thread(thread_id, name);
}

Status CycleBoard::unarchive_thread(std::uint64_t thread_id) const {
  const std::lock_guard lock(mutex_);
  return board_.unarchive_thread(thread_id);
}

Status CycleBoard::set_thread_auto_archive(std::uint64_t thread_id, std::uint16_t minutes) const {
  const std::lock_guard lock(mutex_);
  return board_.set_thread_auto_archive(thread_id, minutes);
}

// --- messages, posts and pins ---------------------------------------------------

Result<std::vector<board::BotPost>> CycleBoard::list_pinned_bot_posts(std::uint64_t channel_id) const {
  const std::lock_guard lock(mutex_);
  const auto kept = histories_.find(channel_id);
  // For a channel that is not kept, the board is asked directly, and its answer is not kept.
  if (kept == histories_.end()) return board_.list_pinned_bot_posts(channel_id);
  // The history the cycle holds shows which posts are pinned. Discord lists
  // pins by when they were pinned and the history by when they were posted;
  // the board pins each of its posts once, right after posting it, so the
  // two orders agree.
  History pinned;
  for (const board::HistoryMessage& message : kept->second)
    if (message.pinned) pinned.push_back(message);
  return board::keep_bot_posts(std::move(pinned), bot_user_id_);
}

Result<std::vector<board::HistoryMessage>> CycleBoard::list_messages(std::uint64_t channel_id) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const History* kept, history(channel_id));
  return *kept;
}

Result<std::vector<board::BotPost>> CycleBoard::list_bot_posts(std::uint64_t channel_id) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const History* kept, history(channel_id));
  // The kept history is copied, because keep_bot_posts takes its history by value.
  return board::keep_bot_posts(History(*kept), bot_user_id_);
}

Result<std::vector<board::BotPost>> CycleBoard::list_bot_posts_after(std::uint64_t channel_id,
                                                                     std::uint64_t after_id) const {
  // This takes no lock and keeps nothing: the call goes straight to the wrapped board.
  return board_.list_bot_posts_after(channel_id, after_id);
}

Result<std::vector<board::HumanMessage>> CycleBoard::list_human_messages(std::uint64_t channel_id) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const History* kept, history(channel_id));
  // The history is copied before filtering, so the kept one stays whole.
  return board::filter_fetched_messages(History(*kept));
}

Result<std::vector<std::uint64_t>> CycleBoard::list_thread_notice_ids(std::uint64_t channel_id) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const History* kept, history(channel_id));
  // Thread notices are picked from the kept history rather than read again.
  return board::keep_thread_notices(*kept, bot_user_id_);
}

Result<std::uint64_t> CycleBoard::after_send(std::uint64_t channel_id, Result<std::uint64_t> sent,
                                             const std::function<void(board::HistoryMessage&)>& fill) const {
  // After a failed send the channel's history is dropped, so the next read asks the board again.
  if (!sent) {
    forget_history(channel_id);
    return sent;
  }
  board::HistoryMessage message = bot_message(*sent, bot_user_id_);
  // fill adds the text or card before the message joins the kept history.
  fill(message);
  add_newest(channel_id, std::move(message));
  return sent;
}

Status CycleBoard::after_edit(std::uint64_t channel_id, std::uint64_t message_id, Status edited,
                              const std::function<void(board::HistoryMessage&)>& fill) const {
  // A failed edit, or an edit to a message missing from the kept history, drops the channel's
  // history. Otherwise the kept message is updated in place.
  board::HistoryMessage* message = edited ? kept_message(channel_id, message_id) : nullptr;
  if (message == nullptr) {
    forget_history(channel_id);
    return edited;
  }
  fill(*message);
  return edited;
}

Result<std::uint64_t> CycleBoard::send_text(std::uint64_t channel_id, std::string_view text) const {
  const std::lock_guard lock(mutex_);
  return after_send(channel_id, board_.send_text(channel_id, text),
                    [&](board::HistoryMessage& message) { message.content = std::string(text); });
}

Status CycleBoard::edit_text(std::uint64_t channel_id, std::uint64_t message_id, std::string_view text) const {
  const std::lock_guard lock(mutex_);
  return after_edit(channel_id, message_id, board_.edit_text(channel_id, message_id, text),
                    [&](board::HistoryMessage& message) { message.content = std::string(text); });
}

Result<std::uint64_t> CycleBoard::send_card(std::uint64_t channel_id, const board::Card& card) const {
  const std::lock_guard lock(mutex_);
  return after_send(channel_id, board_.send_card(channel_id, card),
                    [&](board::HistoryMessage& message) { message.card = read_back(card); });
}

Status CycleBoard::edit_card(std::uint64_t channel_id, std::uint64_t message_id, const board::Card& card) const {
  const std::lock_guard lock(mutex_);
  return after_edit(channel_id, message_id, board_.edit_card(channel_id, message_id, card),
                    [&](board::HistoryMessage& message) { message.card = read_back(card); });
}

Status CycleBoard::delete_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  const std::lock_guard lock(mutex_);
  // The reaction lists kept for the message are dropped whether or not the delete succeeded.
  Status deleted = board_.delete_message(channel_id, message_id);
  forget_reactions(channel_id, message_id);
  if (!deleted) {
    forget_history(channel_id);
    return deleted;
  }
  // After a successful delete, the message is also removed from the kept history, when the channel
  // is kept.
  if (const auto kept = histories_.find(channel_id); kept != histories_.end())
    std::erase_if(kept->second, [&](const board::HistoryMessage& m) { return m.id == message_id; });
  return deleted;
}

Status CycleBoard::pin_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  const std::lock_guard lock(mutex_);
  // Either way the channel may hold a pin notice whose id is not known here.
  forget_history(channel_id);
  return board_.pin_message(channel_id, message_id);
}

// --- reactions ------------------------------------------------------------------

Status CycleBoard::add_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const {
  const std::lock_guard lock(mutex_);
  return after_own_reaction(board_.add_reaction(channel_id, message_id, emoji), channel_id, message_id, emoji, true);
}

Status CycleBoard::remove_own_reaction(std::uint64_t channel_id, std::uint64_t message_id,
                                       std::string_view emoji) const {
  const std::lock_guard lock(mutex_);
  return after_own_reaction(board_.remove_own_reaction(channel_id, message_id, emoji), channel_id, message_id, emoji,
                            false);
}

Status CycleBoard::after_own_reaction(Status done, std::uint64_t channel_id, std::uint64_t message_id,
                                      std::string_view emoji, bool add) const {
  // A failed reaction change drops both the channel's history and the message's reaction lists.
  if (done) {
    fold_own_reaction(channel_id, message_id, emoji, add);
  } else {
    forget_history(channel_id);
    forget_reactions(channel_id, message_id);
  }
  return done;
}

Result<std::vector<std::uint64_t>> CycleBoard::list_reaction_users(std::uint64_t channel_id, std::uint64_t message_id,
                                                                   std::string_view emoji) const {
  const std::lock_guard lock(mutex_);
  ReactionKey key{channel_id, message_id, std::string(emoji)};
  // A kept list is returned as is. A fresh read is kept under its key, and a failed read keeps
  // nothing.
  if (const auto kept = reaction_users_.find(key); kept != reaction_users_.end()) return kept->second;
  TRY_ASSIGN(std::vector<std::uint64_t> read, board_.list_reaction_users(channel_id, message_id, emoji));
  return reaction_users_.emplace(std::move(key), std::move(read)).first->second;
}

Status CycleBoard::remove_user_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                                        std::string_view emoji) const {
  const std::lock_guard lock(mutex_);
  // A failed removal drops both the history and the reaction lists, so both are read again.
  Status removed = board_.remove_user_reaction(channel_id, message_id, user_id, emoji);
  if (!removed) {
    forget_history(channel_id);
    forget_reactions(channel_id, message_id);
    return removed;
  }
  // Removing the bot's own reaction follows the same path as remove_own_reaction.
  if (user_id == bot_user_id_) {
    fold_own_reaction(channel_id, message_id, emoji, false);
    return removed;
  }
  const auto users = reaction_users_.find(ReactionKey{channel_id, message_id, std::string(emoji)});
  if (users != reaction_users_.end()) {
    const auto person = std::find(users->second.begin(), users->second.end(), user_id);
    // A list at the cap may have left people out, so an exact edit is possible only below it.
    const bool full = users->second.size() >= kReactionUsersListed;
    if (person != users->second.end()) {
      // A full list without them may have room for someone it left out.
      if (full) {
        reaction_users_.erase(users);
      } else {
        users->second.erase(person);
      }
      // The kept count drops by one, and me stays as it was, since this is someone else's
      // reaction.
      if (board::HistoryMessage* message = kept_message(channel_id, message_id))
        count_reaction(*message, emoji, false, false);
      return removed;
    }
    // They had not reacted, so nothing changed.
    if (!full) return removed;
    reaction_users_.erase(users);
  }
  // Whether they had reacted is not known here.
  forget_history(channel_id);
  return removed;
}

// --- role members and display names -------------------------------------------

Result<const std::vector<board::DisplayName>*> CycleBoard::role_members(std::string_view role_name) const {
  // Each role is read once. A failed read keeps nothing.
  if (const auto kept = role_members_.find(role_name); kept != role_members_.end()) return &kept->second;
  TRY_ASSIGN(std::vector<board::DisplayName> read, board_.list_role_members(role_name));
  return &role_members_.emplace(std::string(role_name), std::move(read)).first->second;
}

Result<std::vector<std::uint64_t>> CycleBoard::list_role_member_ids(std::string_view role_name) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const std::vector<board::DisplayName>* members, role_members(role_name));
  std::vector<std::uint64_t> ids;
  ids.reserve(members->size());
  // Ids come out in the listing's order.
  for (const board::DisplayName& member : *members) ids.push_back(member.user_id);
  return ids;
}

Result<std::vector<board::DisplayName>> CycleBoard::list_role_members(std::string_view role_name) const {
  const std::lock_guard lock(mutex_);
  TRY_ASSIGN(const std::vector<board::DisplayName>* members, role_members(role_name));
  return *members;
}

// Names come back in the order of user_ids, skipping any id neither kept nor resolved. For
// example, ids [1, 2, 3], with 1 in a kept role listing and only 3 resolved by the board, give the
// names of 1 and 3.
std::vector<board::DisplayName> CycleBoard::resolve_display_names(std::span<const std::uint64_t> user_ids) const {
  const std::lock_guard lock(mutex_);
  // A member a kept role listing carries is named from it; only the others are asked for.
  std::map<std::uint64_t, const board::DisplayName*> known;
  // When a member appears in several kept roles, the first listing seen is used.
  for (const auto& [role, members] : role_members_)
    for (const board::DisplayName& member : members) known.try_emplace(member.user_id, &member);
  std::vector<std::uint64_t> unknown;
  for (const std::uint64_t id : user_ids)
    if (!known.contains(id)) unknown.push_back(id);
  // The board is asked only when some id is unknown, and its answer is not kept.
  const std::vector<board::DisplayName> asked =
      unknown.empty() ? std::vector<board::DisplayName>{} : board_.resolve_display_names(unknown);
  // The pointers into asked stay valid, because asked lives until the names are copied out below.
  for (const board::DisplayName& name : asked) known.try_emplace(name.user_id, &name);
  std::vector<board::DisplayName> names;
  for (const std::uint64_t id : user_ids)
    if (const auto found = known.find(id); found != known.end()) names.push_back(*found->second);
  return names;
}

}  // namespace tess::reconcile
