/*
 * Walks each State thread of one Project and then both Milestone threads, listing the bot's posts
 * in each through DiscordOps. Every post is filed in the BoardScan under the issue number its
 * reference names, or noted and left alone. Reference parsing comes from card_refs.
 */
#include "board/board_scan.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "board/card_refs.hpp"
#include "board/staging_posts.hpp"
#include "requests/vocabulary.hpp"

namespace tess::board {

Result<BoardScan> scan_board_posts(const DiscordOps& ops, const ProjectBoard& project) {
  const config::OwnerRepo& own = project.project;

  // A copy, so appending the two Milestone threads leaves the ProjectBoard untouched and fixes the
  // scan's thread order.
  std::vector<std::pair<std::string, std::uint64_t>> threads = project.state_threads;
  threads.emplace_back(requests::kActiveMilestonesThread, project.active_milestones);
  threads.emplace_back(requests::kInactiveMilestonesThread, project.inactive_milestones);

  BoardScan scan;
  for (auto& [thread_name, thread_id] : threads) {
    TRY_ASSIGN(std::vector<BotPost> posts, ops.list_bot_posts(thread_id));
    for (BotPost& post : posts) {
      // Staging posts are skipped silently, before any reference is sought, so they never become
      // orphan notes.
      if (post.card && is_staging_footer(post.card->footer)) continue;
      std::optional<requests::QualifiedRef> ref;
      if (post.card) ref = parse_footer_ref(post.card->footer);
      if (!ref) ref = find_ref_line(post.content);
      if (!ref) {
        scan.notes.push_back(fmt::format("{}/{}: bot post {} has no parseable ref — left alone (orphan)",
                                         project.channel_name, thread_name, post.id));
        continue;
      }
      if (ref->owner != own.owner() || ref->repo != own.repo()) {
        scan.notes.push_back(fmt::format("{}/{}: bot post {} refs foreign {}/{}#{} — left alone", project.channel_name,
                                         thread_name, post.id, ref->owner, ref->repo, ref->number));
        continue;
      }
      scan.posts[ref->number].push_back(
          BoardPost{thread_name, std::move(post.reactions), std::move(post.card), thread_id, post.id});
    }
  }
  return scan;
}

}  // namespace tess::board
