/*
 * Snapshots each thread's archived flag once and unarchives lazily. A thread is acted on only if
 * the snapshot says archived and the tried set has not yet seen it.
 */
#include "reconcile/archived_threads.hpp"

#include <fmt/format.h>

namespace tess::reconcile {

ArchivedThreads::ArchivedThreads(std::span<const board::ThreadInfo> threads) {
  for (const board::ThreadInfo& thread : threads) archived_[thread.id] = thread.archived;
}

Status ArchivedThreads::ensure_unarchived(const board::DiscordOps& ops, std::uint64_t thread_id, std::string_view label,
                                          std::vector<std::string>& notes) {
  const auto found = archived_.find(thread_id);
  if (found == archived_.end() || !found->second) return {};
  // The thread is recorded as tried before the call, so a failed unarchive is not retried in this
  // run.
  if (!tried_.insert(thread_id).second) return {};
  TRY(ops.unarchive_thread(thread_id));
  notes.push_back(fmt::format("{} unarchived", label));
  return {};
}

std::string thread_label(std::string_view channel_name, std::string_view thread_name) {
  return fmt::format("{}/{}", channel_name, thread_name);
}

}  // namespace tess::reconcile
