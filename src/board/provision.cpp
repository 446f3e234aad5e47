#include "board/provision.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "board/contents.hpp"

namespace tess::board {

namespace {

bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A thread belongs to a base name when it carries that name bare or followed
// by a space and a number: a Project that moved keeps its threads.
bool belongs_to(std::string_view name, std::string_view base) {
  if (name == base) return true;
  const std::size_t space = name.rfind(' ');
  if (space == std::string_view::npos) return false;
  return name.substr(0, space) == base && all_ascii_digits(name.substr(space + 1));
}

// The thread of `base`: the one carrying its full name first, else the first
// that belongs to it.
const ThreadInfo* find_thread(std::span<const ThreadInfo> threads, std::string_view base, std::string_view full) {
  if (const ThreadInfo* named = find_thread_by_name(threads, full)) return named;
  for (const ThreadInfo& t : threads) {
    if (belongs_to(t.name, base)) return &t;
  }
  return nullptr;
}

const ThreadInfo* find_thread_by_id(std::span<const ThreadInfo> threads, std::uint64_t id) {
  for (const ThreadInfo& t : threads) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// Projects whose repository parts agree in lower case would share one channel
// and take each other's threads by turns; the registry has to tell them apart.
Status refuse_shared_channels(const std::vector<config::OwnerRepo>& projects) {
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const std::string name = project_channel_name(projects[i]);
    for (std::size_t j = i + 1; j < projects.size(); ++j) {
      if (project_channel_name(projects[j]) == name) {
        return failf("projects '{}' and '{}' would share the channel {}", projects[i].text(), projects[j].text(), name);
      }
    }
  }
  return {};
}

// One provisioning run: the operations, in order, and the lines of what changed.
class Provisioner {
 public:
  Provisioner(const DiscordOps& ops, std::uint64_t guild_id, std::uint64_t owner_user_id)
      : ops_(ops), guild_id_(guild_id), owner_user_id_(owner_user_id) {}

  Result<Provisioned> run(const std::vector<config::OwnerRepo>& projects) {
    // Discord lists the channels once; everything below is matched against this list.
    TRY_ASSIGN(const auto channels, ops_.list_channels());
    TRY_ASSIGN(const std::uint64_t category_id, category(channels));
    Board board;
    board.category_id = category_id;
    for (std::size_t n = 0; n < projects.size(); ++n) {
      TRY_ASSIGN(auto project, provision_project(channels, category_id, projects[n], n));
      board.projects.push_back(std::move(project));
    }
    return Provisioned{std::move(report_), std::move(board)};
  }

 private:
  template <typename... Args>
  void note(fmt::format_string<Args...> format, Args&&... args) {
    report_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  Result<std::uint64_t> category(std::span<const ChannelInfo> channels) {
    for (const ChannelInfo& c : channels) {
      if (c.is_category && c.name == kCategoryName) return c.id;
    }
    TRY_ASSIGN(const std::uint64_t id, ops_.create_category(kCategoryName));
    note("category {} created", kCategoryName);
    return id;
  }

  Result<ProjectBoard> provision_project(std::span<const ChannelInfo> channels, std::uint64_t category_id,
                                         const config::OwnerRepo& project, std::uint64_t number) {
    ProjectBoard board;
    board.channel_name = project_channel_name(project);
    board.project = project;
    board.legacy_name = legacy_channel_name(project);
    board.number = number;
    TRY_ASSIGN(board.channel_id, channel(channels, category_id, board.channel_name, board.legacy_name));
    TRY(threads(board));
    TRY(clear_notices(board));
    TRY(contents(board));
    return board;
  }

  // The Project channel is used wherever it lies; a legacy-named one is taken
  // over only from inside the category, so an unrelated channel elsewhere
  // that happens to carry the old name stays as it is.
  Result<std::uint64_t> channel(std::span<const ChannelInfo> channels, std::uint64_t category_id,
                                const std::string& name, const std::string& legacy) {
    for (const ChannelInfo& c : channels) {
      if (!c.is_category && c.name == name) return c.id;
    }
    for (const ChannelInfo& c : channels) {
      if (!c.is_category && c.name == legacy && c.parent_id == category_id) {
        TRY(ops_.rename_channel(c.id, name));
        note("channel {} adopted as {}", legacy, name);
        return c.id;
      }
    }
    TRY_ASSIGN(const std::uint64_t id, ops_.create_text_channel(name, category_id));
    note("channel {} created", name);
    return id;
  }

  // The thirteen threads, State threads first, each found in one listing
  // taken before any change, so a thread made or renamed here is never taken
  // for another name.
  Status threads(ProjectBoard& board) {
    TRY_ASSIGN(const auto listed, ops_.list_threads(board.channel_id));
    std::array<std::uint64_t, kFixedThreadNames.size()> fixed{};
    for (std::size_t i = 0; i < kStateThreadNames.size() + kFixedThreadNames.size(); ++i) {
      const bool state = i < kStateThreadNames.size();
      const std::string_view base = state ? kStateThreadNames[i] : kFixedThreadNames[i - kStateThreadNames.size()];
      TRY_ASSIGN(const std::uint64_t id, thread(listed, board, base));
      if (state) {
        board.state_threads.emplace_back(base, id);
      } else {
        fixed[i - kStateThreadNames.size()] = id;
      }
    }
    board.seeds = fixed[0];
    board.active_milestones = fixed[1];
    board.inactive_milestones = fixed[2];
    board.updates = fixed[3];
    board.releases = fixed[4];
    return {};
  }

  Result<std::uint64_t> thread(std::span<const ThreadInfo> listed, const ProjectBoard& board, std::string_view base) {
    const std::string& channel = board.channel_name;
    const std::string full = full_thread_name(base, board.number);
    std::uint64_t id = 0;
    if (const ThreadInfo* found = find_thread(listed, base, full)) {
      id = found->id;
      // Reopened first: Discord refuses to rename an archived thread.
      if (found->archived) {
        TRY(ops_.unarchive_thread(id));
        note("{}/{} unarchived", channel, base);
      }
      if (found->name != full) {
        TRY(ops_.rename_thread(id, full));
        note("{}/{} adopted as {}", channel, found->name, full);
      }
    } else {
      TRY_ASSIGN(id, ops_.create_thread(board.channel_id, full));
      note("{}/{} created", channel, full);
    }
    const std::uint16_t wanted = hide_time_minutes(base);
    const ThreadInfo* listed_thread = find_thread_by_id(listed, id);
    if (listed_thread == nullptr || listed_thread->auto_archive_minutes != wanted) {
      TRY(ops_.set_thread_auto_archive(id, wanted));
      note("{}/{} hide time set to {}m", channel, base, wanted);
    }
    return id;
  }

  // Every thread made without a starter message leaves a notice of the bot in
  // the channel; the channel keeps only the Contents post and what people write.
  Status clear_notices(const ProjectBoard& board) {
    TRY_ASSIGN(const auto notices, ops_.list_thread_notice_ids(board.channel_id));
    for (const std::uint64_t id : notices) {
      TRY(ops_.delete_message(board.channel_id, id));
      note("{}: thread notice cleared", board.channel_name);
    }
    return {};
  }

  // One pinned Contents post with today's text. A pinned one is brought up to
  // date; else the newest unpinned one is brought up to date and pinned; else
  // a new one is sent and pinned.
  Status contents(const ProjectBoard& board) {
    TRY_ASSIGN(const std::string text, compose_contents_post(ops_, board, guild_id_, owner_user_id_));
    const std::uint64_t channel = board.channel_id;
    TRY_ASSIGN(auto pinned, ops_.list_pinned_bot_posts(channel));
    if (const auto post = find_contents_post(std::move(pinned))) {
      if (post->content != text) {
        TRY(ops_.edit_text(channel, post->id, text));
        note("{} contents post updated", board.channel_name);
      }
      return {};
    }
    TRY_ASSIGN(auto posts, ops_.list_bot_posts(channel));
    std::uint64_t id = 0;
    if (const auto post = find_contents_post(std::move(posts))) {
      id = post->id;
      if (post->content != text) TRY(ops_.edit_text(channel, id, text));
    } else {
      TRY_ASSIGN(id, ops_.send_text(channel, text));
    }
    TRY(ops_.pin_message(channel, id));
    note("{} contents post pinned", board.channel_name);
    return {};
  }

  const DiscordOps& ops_;
  std::uint64_t guild_id_;
  std::uint64_t owner_user_id_;
  std::vector<std::string> report_;
};

}  // namespace

Result<Provisioned> provision_board(const DiscordOps& ops, const config::DaemonConfig& registry,
                                    std::uint64_t owner_user_id, std::mutex& one_at_a_time) {
  TRY(refuse_shared_channels(registry.projects));
  const std::lock_guard lock(one_at_a_time);
  return Provisioner(ops, registry.guild_id, owner_user_id).run(registry.projects);
}

}  // namespace tess::board
