/*
 * Builds and finds the Contents post of a Project channel. compose_contents_post reads the board
 * through DiscordOps: a bot-post count per thread, then the members of the Tessarist role. It
 * hands those results to render_contents_post, which lays out the heading, thread lines and roster
 * within kMessageLimit. The other functions recognise an existing Contents post by its heading and
 * map a channel or thread id back to its Project, or find a thread by name.
 */
#include "board/contents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "board/links.hpp"
#include "board/mentions.hpp"
#include "board/seed_texts.hpp"
#include "core/text.hpp"

namespace tess::board {

namespace {

// Appended after the last roster line that fits when the roster has to be cut. It is four
// characters long: line feed, "-", space and the ellipsis.
constexpr std::string_view kRosterCut = "\n- …";

Result<ContentsEntry> counted_entry(const DiscordOps& ops, std::string_view base, std::uint64_t number,
                                    std::uint64_t thread_id) {
  // The count is the number of posts the listing returns. A failed listing returns its error
  // through TRY_ASSIGN.
  TRY_ASSIGN(const auto posts, ops.list_bot_posts(thread_id));
  return ContentsEntry{posts.size(), full_thread_name(base, number), thread_id};
}

}  // namespace

Result<std::string> compose_contents_post(const DiscordOps& ops, const ProjectBoard& project, std::uint64_t guild_id,
                                          std::uint64_t owner_user_id) {
  // Must be in the same order as kFixedThreadNames. The static_assert checks only that the two
  // counts agree.
  const std::uint64_t fixed_ids[] = {project.seeds, project.active_milestones, project.inactive_milestones,
                                     project.updates, project.releases};
  static_assert(std::size(fixed_ids) == kFixedThreadNames.size());
  std::vector<ContentsEntry> fixed;
  for (std::size_t i = 0; i < kFixedThreadNames.size(); ++i) {
    const std::string_view base = kFixedThreadNames[i];
    // Updates is picked out by its base name, so renaming it in kFixedThreadNames would make it
    // counted.
    if (base == "Updates") {
      // Updates holds short-lived notes: a count there would say nothing.
      fixed.push_back(ContentsEntry{std::nullopt, full_thread_name(base, project.number), fixed_ids[i]});
      continue;
    }
    TRY_ASSIGN(auto entry, counted_entry(ops, base, project.number, fixed_ids[i]));
    fixed.push_back(std::move(entry));
  }
  std::vector<ContentsEntry> states;
  for (const auto& [base, thread_id] : project.state_threads) {
    TRY_ASSIGN(auto entry, counted_entry(ops, base, project.number, thread_id));
    states.push_back(std::move(entry));
  }
  // The role is read only after every thread count has succeeded. Any earlier failure returns
  // before this call.
  TRY_ASSIGN(const auto roster, ops.list_role_member_ids(tessarist_role_name(project.legacy_name)));
  return render_contents_post(guild_id, project.project.text(), fixed, states, roster, owner_user_id);
}

std::string render_contents_post(std::uint64_t guild_id, std::string_view project,
                                 std::span<const ContentsEntry> fixed_entries,
                                 std::span<const ContentsEntry> state_entries, std::span<const std::uint64_t> roster,
                                 std::uint64_t owner_user_id) {
  std::string text = fmt::format("# [{}]({}/{})\n\n{}", project, kGitHubWebBase, project, kContentsHeading);
  for (const auto& entry : fixed_entries) text += render_contents_entry(guild_id, entry);
  text += "\n\n**State threads**";
  for (const auto& entry : state_entries) text += render_contents_entry(guild_id, entry);
  text += "\n\n**Tessarists**";
  text += fmt::format("\n- <@{}> (bot owner)", owner_user_id);

  // The owner is dropped from the roster because the owner already has a line. The rest are sorted
  // and duplicates removed, so each id is mentioned once.
  std::vector<std::uint64_t> others;
  for (const std::uint64_t id : roster) {
    if (id != owner_user_id) others.push_back(id);
  }
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  std::vector<std::string> lines;
  for (const auto& mention : format_mentions(others)) lines.push_back("\n- " + mention);

  // Roster lines are ASCII, so their bytes are their characters.
  std::size_t length = text::scalar_count(text);
  std::size_t total = length;
  for (const auto& line : lines) total += line.size();
  // Everything is appended when it all fits, or when there are no roster lines; in that case
  // nothing can be cut, even if the header alone is too long.
  if (total <= kMessageLimit || lines.empty()) {
    for (const auto& line : lines) text += line;
    return text;
  }
  const std::size_t cut = text::scalar_count(kRosterCut);
  // Room for the cut marker is kept in reserve. For example, with length at L − 20 and a
  // 20-character line, the line fails since 20 + 4 > 20, and the marker follows. The first line
  // that does not fit ends the loop.
  for (const auto& line : lines) {
    if (length + line.size() + cut > kMessageLimit) break;
    text += line;
    length += line.size();
  }
  text += kRosterCut;
  return text;
}

std::string render_contents_entry(std::uint64_t guild_id, const ContentsEntry& entry) {
  std::string line = fmt::format("\n- [{}]({}/{}/{})", entry.label, kMessageLinkBase, guild_id, entry.thread_id);
  // A zero count is still shown. Only a missing count, as for Updates, leaves the bold number off.
  if (entry.count) line += fmt::format(" - **{}**", *entry.count);
  return line;
}

bool is_contents_post(std::string_view text) {
  if (text.starts_with(kContentsHeading)) return true;
  // A post whose heading line comes first also counts, as long as "**Contents**" appears anywhere
  // after it.
  return text.starts_with("# [") && text.find(kContentsHeading) != std::string_view::npos;
}

// Takes the posts by value. Only the first match is moved out; the rest are dropped with the
// vector.
std::optional<BotPost> find_contents_post(std::vector<BotPost>&& posts) {
  for (auto& post : posts) {
    if (is_contents_post(post.content)) return std::move(post);
  }
  return std::nullopt;
}

// Projects are scanned in board order, checking the channel and fixed threads before the State
// threads. The first Project holding the id wins.
const ProjectBoard* find_board_for_channel(const Board& board, std::uint64_t id) {
  for (const auto& project : board.projects) {
    if (id == project.channel_id || id == project.seeds || id == project.active_milestones ||
        id == project.inactive_milestones || id == project.updates || id == project.releases) {
      return &project;
    }
    for (const auto& [name, thread_id] : project.state_threads) {
      if (id == thread_id) return &project;
    }
  }
  return nullptr;
}

const ThreadInfo* find_thread_by_name(std::span<const ThreadInfo> threads, std::string_view name) {
  for (const auto& thread : threads) {
    if (thread.name == name) return &thread;
  }
  return nullptr;
}

}  // namespace tess::board
