/*
 * Collects the Requests that roster members hold, read live from the bot's cards in the bag
 * threads. read_targets walks the Project's state threads and keeps only the bag threads. It lists
 * each thread's bot posts, sorts them by id and passes each one to read_post_target, which counts
 * 🎒 reactors, carried mentions and new roster 🎯 marks as holders. Any failed listing ends the
 * whole read with that error.
 */
#include "board/targets.hpp"

#include <algorithm>
#include <utility>

#include "board/bag_line.hpp"
#include "board/bags.hpp"
#include "board/card_refs.hpp"
#include "board/links.hpp"
#include "board/staging_posts.hpp"

namespace tess::board {

namespace {

// The Target a post of a bag thread stands for, or none when nobody holds it
// or it is no Request card.
Result<std::optional<Target>> read_post_target(const DiscordOps& ops, std::string_view thread_name,
                                               std::uint64_t thread_id, std::uint64_t guild_id,
                                               std::span<const std::uint64_t> roster, std::uint64_t bot_user_id,
                                               BotPost& post) {
  // Staging posts are ruled out before their footer is parsed as a card reference.
  if (!post.card || is_staging_footer(post.card->footer)) return std::optional<Target>{};
  const auto ref = parse_footer_ref(post.card->footer);
  if (!ref) return std::optional<Target>{};

  TRY_ASSIGN(std::vector<std::uint64_t> reactors, list_bag_reactors(ops, post.reactions, thread_id, post.id));
  std::vector<std::uint64_t> marks;
  // The 🎯 users are listed only when the card shows that reaction, which saves a request for most
  // cards.
  if (find_reaction(post.reactions, kRetiredBagEmoji) != nullptr) {
    TRY_ASSIGN(marks, ops.list_reaction_users(thread_id, post.id, kRetiredBagEmoji));
  }
  // The bot's own reactions are removed before any holder is counted.
  drop_bot_marks(reactors, bot_user_id);
  drop_bot_marks(marks, bot_user_id);

  // A roster 🎯 without a 🎒 holds the Request as a carried mention would.
  std::vector<std::uint64_t> carried = parse_carried(post.card->description);
  // The added entries of this diff are appended to the carried mentions, so they count as holders
  // exactly as a carried line does.
  const BagDiff new_marks = diff_bag_carriers(marks, reactors, roster);
  carried.insert(carried.end(), new_marks.added.begin(), new_marks.added.end());
  BagMerge merged = merge_bag_carriers(reactors, carried, roster);
  // When nobody is left after merging, the card is not bagged and yields no Target.
  if (merged.either.empty()) return std::optional<Target>{};

  Target target;
  target.number = ref->number;
  target.title = target_title(post.card->title);
  target.card_link = message_link(guild_id, thread_id, post.id);
  target.issue_url = post.card->url;
  target.thread = std::string(thread_name);
  target.thread_id = thread_id;
  target.message_id = post.id;
  target.tessarists = std::move(merged.either);
  // Unlike tessarists, this list is only filtered to the roster, not sorted or deduplicated.
  target.bag_reactors = retain_roster_ids(reactors, roster);
  // The card is moved out of the caller's post, so that post's card is left moved-from afterwards.
  target.card = std::move(*post.card);
  return std::optional<Target>(std::move(target));
}

}  // namespace

std::string target_title(std::string_view card_title) {
  // Only the first " | " splits the title. "#12 | Fix | now" gives "Fix | now", because the three
  // characters of the separator are skipped.
  const auto bar = card_title.find(" | ");
  return std::string(bar == std::string_view::npos ? card_title : card_title.substr(bar + 3));
}

Result<std::vector<Target>> read_targets(const DiscordOps& ops, const ProjectBoard& project, std::uint64_t guild_id,
                                         std::span<const std::uint64_t> roster, std::uint64_t bot_user_id) {
  std::vector<Target> targets;
  for (const auto& [name, thread_id] : project.state_threads) {
    if (!is_bag_thread(name)) continue;
    TRY_ASSIGN(std::vector<BotPost> posts, ops.list_bot_posts(thread_id));
    // Message ids grow over time, so sorting by id puts cards oldest first. The stable sort keeps
    // the listed order for equal ids.
    std::stable_sort(posts.begin(), posts.end(), [](const BotPost& a, const BotPost& b) { return a.id < b.id; });
    for (BotPost& post : posts) {
      TRY_ASSIGN(std::optional<Target> target,
                 read_post_target(ops, name, thread_id, guild_id, roster, bot_user_id, post));
      if (target) targets.push_back(std::move(*target));
    }
  }
  return targets;
}

}  // namespace tess::board
