/*
 * Builds the Project's bag index from its Targets. Display names are fetched once, for the
 * deduplicated set of holder ids. Each Target becomes an entry carrying its holders paired with
 * those names, and the entries go to the writer along with the timestamp.
 */
#include "reconcile/targets_index.hpp"

#include <algorithm>
#include <string>

namespace tess::reconcile {

std::vector<board::Tessarist> resolve_tessarist_names(std::span<const std::uint64_t> ids,
                                                      std::span<const board::DisplayName> names) {
  std::vector<board::Tessarist> tessarists;
  tessarists.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    // The linear search takes the first pair with the id, so a later duplicate pair is ignored.
    // For ids 7 and 9 with only 7 named "ann", the result is {7,"ann"},{9,"9"}.
    const auto named =
        std::find_if(names.begin(), names.end(), [&](const board::DisplayName& name) { return name.user_id == id; });
    tessarists.push_back(board::Tessarist{id, named == names.end() ? std::to_string(id) : named->name});
  }
  return tessarists;
}

std::vector<board::IndexEntry> build_index_entries(std::span<const board::Target> targets,
                                                   std::span<const board::DisplayName> names) {
  std::vector<board::IndexEntry> entries;
  entries.reserve(targets.size());
  for (const board::Target& target : targets) {
    entries.push_back(board::IndexEntry{target.number, target.title, target.thread, target.issue_url,
                                        resolve_tessarist_names(target.tessarists, names)});
  }
  return entries;
}

Status write_targets_index(const board::DiscordOps& ops, std::span<const board::Target> targets,
                           const std::filesystem::path& config_dir, std::string_view project, std::uint64_t now_ms,
                           board::BagIndexWriter& writer) {
  std::vector<std::uint64_t> holders;
  for (const board::Target& target : targets)
    holders.insert(holders.end(), target.tessarists.begin(), target.tessarists.end());
  // Sorting must come before unique, because unique only drops adjacent repeats; holders [5,3,5]
  // become [3,5], so each id is asked for once.
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());

  std::vector<board::DisplayName> names;
  // The lookup call is skipped entirely when no Target has a holder, leaving names empty.
  if (!holders.empty()) names = ops.resolve_display_names(holders);
  return writer.write(config_dir, std::string(project), build_index_entries(targets, names), now_ms);
}

}  // namespace tess::reconcile
