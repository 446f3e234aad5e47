#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "board/board_records.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"

// Which of a Project's threads were archived when a card run began, and
// bringing each of them back at most once in that run, right before the first
// write that needs it.
namespace tess::reconcile {

class ArchivedThreads {
 public:
  // From `list_threads` of the Project channel; a thread listed twice counts
  // as its later entry says.
  explicit ArchivedThreads(std::span<const board::ThreadInfo> threads);

  // Unarchives the thread when it was archived at the start and this run has
  // not tried it yet, and appends "{label} unarchived" to `notes`. A thread
  // not listed, not archived or already tried is left alone. The failure of
  // `unarchive_thread` is returned unchanged; the thread still counts as tried.
  Status ensure_unarchived(const board::DiscordOps& ops, std::uint64_t thread_id, std::string_view label,
                           std::vector<std::string>& notes);

 private:
  std::unordered_map<std::uint64_t, bool> archived_;
  std::unordered_set<std::uint64_t> tried_;
};

// "{channel name}/{thread name}": how notes name a thread.
std::string thread_label(std::string_view channel_name, std::string_view thread_name);

}  // namespace tess::reconcile
