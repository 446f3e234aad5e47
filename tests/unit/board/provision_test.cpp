/*
 * Drives provision_board against MemoryBoard, an in-memory guild that records each call, and
 * checks the report lines, the returned Board and what the guild holds afterwards. A first run
 * builds the category, Project channels, their threads and a pinned Contents post; later runs on a
 * changed guild show what is found, adopted, reopened, renamed, retimed, edited or sent, and that
 * a consistent guild is only read. Helpers build expected reports and check a laid-out Project
 * against the guild; the last tests cover refused registries, a failing call ending the run with
 * its error, and runs sharing one mutex.
 */
#include "board/provision.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "board/contents.hpp"
#include "board/history.hpp"
#include "fakes/board_layout.hpp"
#include "fakes/memory_board.hpp"
#include "unit/config/owner_repo_values.hpp"

namespace tess::board {
namespace {

using fakes::MemoryBoard;

// Guild id placed in the registry; the Contents links must carry it.
constexpr std::uint64_t kGuild = 77;
// Passed both to provision_board and to compose_contents_post, so the expected Contents text is
// built for the same owner.
constexpr std::uint64_t kOwner = 500;
// Channel name expected for owner/Board-Tools: the repo name lowercased behind the gear sign, as
// ⚙widgets is for acme/Widgets.
constexpr std::string_view kChannel = "⚙board-tools";

// The thirteen threads in the order they are laid out, with their hide times.
constexpr const auto& kThreads = fakes::kExpectedThreads;

config::DaemonConfig registry(const std::vector<std::string>& projects) {
  return config::DaemonConfig{.guild_id = kGuild, .projects = config::test::owner_repos(projects)};
}

// A provisioning that shares its lock with no other.
Result<Provisioned> provision(const MemoryBoard& board, std::vector<std::string> projects = {"owner/Board-Tools"}) {
  // A fresh mutex per call, so nothing serializes these runs; ProvisioningsAtOnceMakeOneBoard
  // passes one shared mutex instead.
  std::mutex alone;
  return provision_board(board, registry(std::move(projects)), kOwner, alone);
}

// The lines of a Project channel laid out in an empty category.
std::vector<std::string> fresh_channel_report(std::string_view channel, int number) {
  // Order on an empty category: the channel, then each thread's creation and hide time in kThreads
  // order, then one notice cleared per thread, each creation having left a thread-created message,
  // and the Contents post last.
  std::vector<std::string> lines{fmt::format("channel {} created", channel)};
  for (const auto& t : kThreads) {
    lines.push_back(fmt::format("{}/{} {} created", channel, t.base, number));
    lines.push_back(fmt::format("{}/{} hide time set to {}m", channel, t.base, t.minutes));
  }
  for (std::size_t i = 0; i < std::size(kThreads); ++i)
    lines.push_back(fmt::format("{}: thread notice cleared", channel));
  lines.push_back(fmt::format("{} contents post pinned", channel));
  return lines;
}

std::vector<std::string> ops_of(const std::vector<MemoryBoard::Call>& calls) {
  std::vector<std::string> ops;
  for (const auto& c : calls) ops.push_back(c.op);
  return ops;
}

// State threads are matched by name first, then the five fixed threads by their fields; an unknown
// base gives 0.
std::uint64_t thread_id(const ProjectBoard& p, std::string_view base) {
  for (const auto& [name, id] : p.state_threads) {
    if (name == base) return id;
  }
  if (base == "Seeds") return p.seeds;
  if (base == "Active Milestones") return p.active_milestones;
  if (base == "Inactive Milestones") return p.inactive_milestones;
  if (base == "Updates") return p.updates;
  if (base == "Releases") return p.releases;
  return 0;
}

// Checks on the guild itself that the returned board describes it.
void expect_laid_out(const MemoryBoard& board, const Board& laid, std::size_t index, std::string_view channel_name) {
  ASSERT_LT(index, laid.projects.size());
  const ProjectBoard& p = laid.projects[index];
  EXPECT_EQ(p.number, index);
  EXPECT_EQ(p.channel_name, channel_name);
  const auto channel = board.channel(p.channel_id);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->name, channel_name);
  ASSERT_EQ(p.state_threads.size(), kStateThreadNames.size());
  for (std::size_t i = 0; i < kStateThreadNames.size(); ++i) EXPECT_EQ(p.state_threads[i].first, kStateThreadNames[i]);
  for (const auto& t : kThreads) {
    const auto thread = board.channel(thread_id(p, t.base));
    ASSERT_TRUE(thread) << t.base;
    EXPECT_EQ(thread->name, fmt::format("{} {}", t.base, index));
    EXPECT_EQ(thread->parent_id, p.channel_id);
    EXPECT_FALSE(thread->archived) << t.base;
    EXPECT_EQ(thread->auto_archive_minutes, t.minutes) << t.base;
  }
  // One pinned Contents post, with the text the Contents composer gives now,
  // its links in the registry's guild; no thread notice left.
  const auto text = compose_contents_post(board, p, kGuild, kOwner);
  ASSERT_TRUE(text);
  std::size_t pinned_contents = 0;
  for (const auto& m : board.messages(p.channel_id)) {
    EXPECT_NE(m.type, kMessageThreadCreated);
    if (m.pinned && is_contents_post(m.content)) {
      ++pinned_contents;
      EXPECT_EQ(m.content, *text);
    }
  }
  EXPECT_EQ(pinned_contents, 1u);
  // The Seeds thread link proves the text uses kGuild and not another guild id.
  EXPECT_NE(text->find(fmt::format("https://discord.com/channels/{}/{}", kGuild, p.seeds)), std::string::npos);
}

TEST(ProvisionBoard, EmptyGuildGetsTheWholeBoard) {
  MemoryBoard board;
  const auto done = provision(board);
  ASSERT_TRUE(done) << done.error().full();

  // A first run on an empty guild reports the category, then exactly the fresh report of Project
  // 0.
  std::vector<std::string> report{"category 「Tessary」 created"};
  for (auto& line : fresh_channel_report(kChannel, 0)) report.push_back(std::move(line));
  EXPECT_EQ(done->report, report);

  const auto category = board.channel(done->board.category_id);
  ASSERT_TRUE(category);
  EXPECT_EQ(category->name, "「Tessary」");
  EXPECT_EQ(category->type, MemoryBoard::kCategory);
  ASSERT_EQ(done->board.projects.size(), 1u);
  EXPECT_EQ(done->board.projects[0].project.text(), "owner/Board-Tools");
  // Matches the _board-tools channel that gets adopted and the tessarist:_board-tools role that is
  // read.
  EXPECT_EQ(done->board.projects[0].legacy_name, "_board-tools");
  EXPECT_EQ(board.channel(done->board.projects[0].channel_id)->parent_id, done->board.category_id);
  expect_laid_out(board, done->board, 0, kChannel);
}

TEST(ProvisionBoard, ConsistentGuildIsOnlyRead) {
  MemoryBoard board;
  const auto first = provision(board);
  ASSERT_TRUE(first) << first.error().full();
  // Only the second run's calls are compared.
  board.clear_calls();

  const auto again = provision(board);
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->report, std::vector<std::string>{});
  EXPECT_EQ(again->board, first->board);

  const ProjectBoard& p = first->board.projects[0];
  const std::string channel = std::to_string(p.channel_id);
  // A consistent guild costs only reads, in this order: the channel list, the Project channel's
  // threads and thread notices, then the Contents inputs; no write appears.
  std::vector<MemoryBoard::Call> expected{{"list_channels", {}, std::nullopt},
                                          {"list_threads", {channel}, std::nullopt},
                                          {"list_thread_notice_ids", {channel}, std::nullopt}};
  // The Contents counts: every thread but Updates, fixed threads first.
  for (const std::uint64_t id : {p.seeds, p.active_milestones, p.inactive_milestones, p.releases})
    expected.push_back({"list_bot_posts", {std::to_string(id)}, std::nullopt});
  for (const auto& [base, id] : p.state_threads)
    expected.push_back({"list_bot_posts", {std::to_string(id)}, std::nullopt});
  // Role name built from the legacy name; the Contents post lists its members.
  expected.push_back({"list_role_member_ids", {"tessarist:_board-tools"}, std::nullopt});
  expected.push_back({"list_pinned_bot_posts", {channel}, std::nullopt});
  EXPECT_EQ(board.calls(), expected);
}

TEST(ProvisionBoard, ChangedContentsTextIsTheOnlyChange) {
  MemoryBoard board;
  const auto first = provision(board);
  ASSERT_TRUE(first) << first.error().full();
  const ProjectBoard& p = first->board.projects[0];
  // A new Tessarist and a new card in Backlog change the Contents text.
  const std::uint64_t user = board.add_user("ada");
  board.add_member(user);
  board.grant_role(user, board.add_role("tessarist:_board-tools"));
  // state_threads[0] is Backlog, as the thread tests also treat it.
  board.post(p.state_threads[0].second, MemoryBoard::kBotUserId, "a card");
  board.clear_calls();

  const auto again = provision(board);
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->report, std::vector<std::string>{"⚙board-tools contents post updated"});
  EXPECT_EQ(again->board, first->board);
  // The pinned post is edited in place and not pinned again.
  EXPECT_EQ(board.calls_of("edit_text").size(), 1u);
  EXPECT_TRUE(board.calls_of("pin_message").empty());
  expect_laid_out(board, again->board, 0, kChannel);
  const auto pinned = board.list_pinned_bot_posts(p.channel_id);
  ASSERT_TRUE(pinned);
  ASSERT_EQ(pinned->size(), 1u);
  // The new Tessarist shows in the pinned text as a mention line.
  EXPECT_NE(pinned->front().content.find(fmt::format("- <@{}>", user)), std::string::npos);
}

TEST(ProvisionBoard, ProjectChannelIsFoundTakenOverOrMade) {
  struct Case {
    std::string_view name;
    std::string_view channel;  // the channel present besides the category
    enum { InCategory, Outside, OtherCategory } where;
    bool used;                        // the present channel becomes the Project channel
    std::optional<std::string> line;  // the channel's report line
  };
  // A legacy-named channel is renamed into use only inside the category; a channel of the
  // Project's own name is used wherever it is; another Project's name is not taken.
  const Case cases[] = {
      {"legacy channel in the category is adopted", "_board-tools", Case::InCategory, true,
       "channel _board-tools adopted as ⚙board-tools"},
      {"legacy channel outside any category stays", "_board-tools", Case::Outside, false,
       "channel ⚙board-tools created"},
      {"legacy channel in another category stays", "_board-tools", Case::OtherCategory, false,
       "channel ⚙board-tools created"},
      {"Project channel in the category is used", "⚙board-tools", Case::InCategory, true, std::nullopt},
      {"Project channel outside any category is used where it stands", "⚙board-tools", Case::Outside, true,
       std::nullopt},
      {"Project channel in another category is used where it stands", "⚙board-tools", Case::OtherCategory, true,
       std::nullopt},
      {"a channel of another Project is not taken", "⚙tools", Case::InCategory, false, "channel ⚙board-tools created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board;
    const std::uint64_t category = board.add_category("「Tessary」");
    std::optional<std::uint64_t> parent;
    if (c.where == Case::InCategory) parent = category;
    if (c.where == Case::OtherCategory) parent = board.add_category("Elsewhere");
    const std::uint64_t present = board.add_channel(c.channel, parent);
    // Posted by a person so there is history to lose.
    const std::uint64_t history = board.post(present, board.add_user("ada"), "hello");

    const auto done = provision(board);
    ASSERT_TRUE(done) << done.error().full();
    EXPECT_EQ(done->board.category_id, category);
    const ProjectBoard& p = done->board.projects[0];
    EXPECT_EQ(p.channel_id == present, c.used);
    ASSERT_FALSE(done->report.empty());
    // With no channel line the first thing reported is the first thread, Backlog 0, created in the
    // found channel.
    EXPECT_EQ(done->report.front(), c.line.value_or("⚙board-tools/Backlog 0 created"));
    // The category already exists in every case.
    EXPECT_TRUE(board.calls_of("create_category").empty());
    // A channel is never moved, and one taken over keeps its history.
    EXPECT_EQ(board.channel(present)->parent_id, parent);
    EXPECT_TRUE(board.message(present, history));
    // An unused channel keeps its name, and the new one is made inside the category.
    if (!c.used) {
      EXPECT_EQ(board.channel(present)->name, c.channel);
      EXPECT_EQ(board.channel(p.channel_id)->parent_id, category);
    }
    expect_laid_out(board, done->board, 0, kChannel);
  }
}

TEST(ProvisionBoard, CategoryIsTheOneOfExactlyThatName) {
  MemoryBoard board;
  // Only a category of exactly this name counts: neither a text channel of that name, another
  // casing nor the name without brackets stops a new category being made.
  board.add_channel("「Tessary」");  // a text channel of the name is no category
  board.add_category("「tessary」");
  board.add_category("Tessary");
  const auto done = provision(board);
  ASSERT_TRUE(done) << done.error().full();
  ASSERT_FALSE(done->report.empty());
  EXPECT_EQ(done->report.front(), "category 「Tessary」 created");
  EXPECT_EQ(board.calls_of("create_category").size(), 1u);
}

// The threads of a laid-out Project are changed one way, then provisioned again.
TEST(ProvisionBoard, ThreadsAreFoundReopenedRenamedAndTimed) {
  using Setup = std::function<void(MemoryBoard&, const ProjectBoard&)>;
  // Builds a setup that renames the thread of base to name.
  auto rename = [](std::string_view base, std::string name) {
    return
        [base, name](MemoryBoard& b, const ProjectBoard& p) { ASSERT_TRUE(b.rename_thread(thread_id(p, base), name)); };
  };
  struct Case {
    std::string_view name;
    Setup setup;
    std::vector<std::string> report;
    bool same_backlog = true;  // Backlog keeps its thread
  };
  // When the old Backlog is not recognised, a new Backlog 0 is made beside it, timed and its
  // notice cleared; its new id changes the Contents links, so that post is updated too.
  const std::vector<std::string> made_beside{
      "⚙board-tools/Backlog 0 created", "⚙board-tools/Backlog hide time set to 10080m",
      "⚙board-tools: thread notice cleared", "⚙board-tools contents post updated"};
  // A thread is adopted under the bare base or the base, one space and digits only, with case
  // kept; any other name is passed over.
  const Case cases[] = {
      {"bare base name is adopted", rename("Backlog", "Backlog"), {"⚙board-tools/Backlog adopted as Backlog 0"}},
      {"another Project number is adopted",
       rename("Backlog", "Backlog 2"),
       {"⚙board-tools/Backlog 2 adopted as Backlog 0"}},
      {"a number of several digits is adopted",
       rename("Backlog", "Backlog 17"),
       {"⚙board-tools/Backlog 17 adopted as Backlog 0"}},
      {"a base name of two words is adopted",
       rename("Active Milestones", "Active Milestones 3"),
       {"⚙board-tools/Active Milestones 3 adopted as Active Milestones 0"}},
      {"a word after the base name is not a number", rename("Backlog", "Backlog x"), made_beside, false},
      {"text after the number does not belong", rename("Backlog", "Backlog 3 old"), made_beside, false},
      {"digits and letters do not make a number", rename("Backlog", "Backlog 3a"), made_beside, false},
      {"a hyphen does not join a number", rename("Backlog", "Backlog-3"), made_beside, false},
      {"no space at all does not belong", rename("Backlog", "Backlog3"), made_beside, false},
      {"the case of the base name counts", rename("Backlog", "backlog 0"), made_beside, false},
      {"the full name wins over the bare name listed before it",
       [](MemoryBoard& b, const ProjectBoard& p) {
         // The original Backlog takes the bare name while a new open thread gets the exact name
         // and right hide time; the exact one is used, so only the Contents post changes.
         ASSERT_TRUE(b.rename_thread(p.state_threads[0].second, "Backlog"));
         b.add_thread(p.channel_id, "Backlog 0", false, 10080);
       },
       {"⚙board-tools contents post updated"},
       false},
      {"an archived thread is reopened",
       [](MemoryBoard& b, const ProjectBoard& p) { b.set_archived(thread_id(p, "Done"), true); },
       {"⚙board-tools/Done unarchived"}},
      {"an archived thread of another number is reopened, then renamed",
       [](MemoryBoard& b, const ProjectBoard& p) {
         // The expected report shows the thread is reopened before it is renamed.
         ASSERT_TRUE(b.rename_thread(thread_id(p, "Backlog"), "Backlog 4"));
         b.set_archived(thread_id(p, "Backlog"), true);
       },
       {"⚙board-tools/Backlog unarchived", "⚙board-tools/Backlog 4 adopted as Backlog 0"}},
      {"an archived thread with the wrong hide time gets both",
       [](MemoryBoard& b, const ProjectBoard& p) {
         ASSERT_TRUE(b.set_thread_auto_archive(thread_id(p, "Shelved"), 1440));
         b.set_archived(thread_id(p, "Shelved"), true);
       },
       {"⚙board-tools/Shelved unarchived", "⚙board-tools/Shelved hide time set to 10080m"}},
      {"a wrong hide time is set",
       [](MemoryBoard& b, const ProjectBoard& p) {
         // Updates expects 60 minutes, unlike 10080 for Backlog and Shelved.
         ASSERT_TRUE(b.set_thread_auto_archive(thread_id(p, "Updates"), 1440));
       },
       {"⚙board-tools/Updates hide time set to 60m"}},
      {"an archived thread past the first page of archived threads is not seen",
       [](MemoryBoard& b, const ProjectBoard& p) {
         b.set_archived(thread_id(p, "Backlog"), true);
         // Fifty archived threads made after Backlog push it past the first page of archived
         // threads, so it is not found and a new one is made.
         for (int i = 0; i < 50; ++i) b.add_thread(p.channel_id, fmt::format("old {}", i), true);
       },
       made_beside, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board;
    const auto first = provision(board);
    ASSERT_TRUE(first) << first.error().full();
    const ProjectBoard& before = first->board.projects[0];
    c.setup(board, before);
    // Read before provisioning so a passed-over thread can be checked for being left alone.
    const std::uint64_t old_backlog = before.state_threads[0].second;
    const std::string old_name = board.channel(old_backlog)->name;
    board.clear_calls();

    const auto done = provision(board);
    ASSERT_TRUE(done) << done.error().full();
    EXPECT_EQ(done->report, c.report);
    expect_laid_out(board, done->board, 0, kChannel);
    const ProjectBoard& after = done->board.projects[0];
    EXPECT_EQ(after.channel_id, before.channel_id);
    EXPECT_EQ(after.state_threads[0].second == before.state_threads[0].second, c.same_backlog);
    for (const auto& t : kThreads) {
      // Threads other than Backlog keep their ids in every case.
      if (t.base != "Backlog") {
        EXPECT_EQ(thread_id(after, t.base), thread_id(before, t.base)) << t.base;
      }
    }
    // A thread passed over is left as it is.
    if (!c.same_backlog) {
      EXPECT_EQ(board.channel(old_backlog)->name, old_name);
      // No call takes the old Backlog's id as its first argument, so it is neither reopened,
      // renamed nor retimed.
      for (const auto& call : board.calls()) {
        if (!call.args.empty()) {
          EXPECT_NE(call.args[0], std::to_string(old_backlog)) << call.op;
        }
      }
    }
  }
}

// The Contents post after a first provisioning is changed one way, then provisioned again.
TEST(ProvisionBoard, ContentsPostIsEditedPinnedOrSent) {
  // What a setup needs: the fake, the first run's Project, and its pinned Contents post with the
  // text that run wrote.
  struct Guild {
    MemoryBoard& board;
    const ProjectBoard& p;
    std::uint64_t contents;  // the pinned Contents post
    std::string text;        // its current text
  };
  struct Case {
    std::string_view name;
    std::function<void(Guild&)> setup;
    std::vector<std::string> ops;  // the writes, in order
    std::vector<std::string> report;
  };
  // Removes the pinned Contents post by deleting it.
  auto unpin = [](Guild& g) { ASSERT_TRUE(g.board.delete_message(g.p.channel_id, g.contents)); };
  // A Contents post is a bot post led by the Contents heading, or by a Project line then that
  // heading; a pinned one is edited if stale, an unpinned one is edited as needed and pinned, the
  // newer of two taken, and with none a new one is sent and pinned.
  const Case cases[] = {
      {"a pinned Contents post with other text is edited",
       [](Guild& g) { ASSERT_TRUE(g.board.edit_text(g.p.channel_id, g.contents, "**Contents**\nold")); },
       {"edit_text"},
       {"⚙board-tools contents post updated"}},
      {"a pinned post led by the Project line counts as the Contents post",
       [](Guild& g) { ASSERT_TRUE(g.board.edit_text(g.p.channel_id, g.contents, "# [x](y)\n\n**Contents**")); },
       {"edit_text"},
       {"⚙board-tools contents post updated"}},
      {"an unpinned Contents post with other text is edited and pinned",
       [&](Guild& g) {
         unpin(g);
         g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, "**Contents**\nold");
       },
       {"edit_text", "pin_message"},
       {"⚙board-tools contents post pinned"}},
      {"an unpinned Contents post with today's text is pinned alone",
       [&](Guild& g) {
         unpin(g);
         g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, g.text);
       },
       {"pin_message"},
       {"⚙board-tools contents post pinned"}},
      {"of two unpinned Contents posts the newer is taken",
       [&](Guild& g) {
         unpin(g);
         g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, "**Contents**\nolder");
         g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, g.text);
       },
       {"pin_message"},
       {"⚙board-tools contents post pinned"}},
      {"a second pinned Contents post is ignored",
       [](Guild& g) {
         // The original pinned post goes stale while a newer pinned copy holds today's text;
         // nothing is written, so the listed-first one is the one judged.
         ASSERT_TRUE(g.board.edit_text(g.p.channel_id, g.contents, "**Contents**\nold"));
         // Pinned later, so listed first.
         g.board.set_pinned(g.p.channel_id, g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, g.text));
       },
       {},
       {}},
      {"no Contents post at all: a new one is sent and pinned",
       [&](Guild& g) {
         unpin(g);
         // Neither a pinned bot post of other text nor someone else's Contents post counts.
         g.board.set_pinned(g.p.channel_id, g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, "hello"));
         g.board.post(g.p.channel_id, g.board.add_user("ada"), g.text);
       },
       {"send_text", "pin_message"},
       {"⚙board-tools contents post pinned"}},
      {"text holding the heading but led otherwise is not a Contents post",
       [&](Guild& g) {
         unpin(g);
         g.board.post(g.p.channel_id, MemoryBoard::kBotUserId, "see **Contents**");
       },
       {"send_text", "pin_message"},
       {"⚙board-tools contents post pinned"}},
  };
  // Calls that change the guild; reads are left out of the compared ops.
  const std::vector<std::string> writes{
      "create_category",  "create_text_channel",     "rename_channel", "create_thread", "rename_thread",
      "unarchive_thread", "set_thread_auto_archive", "delete_message", "send_text",     "edit_text",
      "pin_message"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBoard board;
    const auto first = provision(board);
    ASSERT_TRUE(first) << first.error().full();
    const ProjectBoard& p = first->board.projects[0];
    const auto pinned = board.list_pinned_bot_posts(p.channel_id);
    ASSERT_TRUE(pinned && pinned->size() == 1u);
    Guild guild{board, p, pinned->front().id, pinned->front().content};
    c.setup(guild);
    // The pin notices that pinning leaves are no concern of provisioning.
    board.clear_calls();

    const auto done = provision(board);
    ASSERT_TRUE(done) << done.error().full();
    EXPECT_EQ(done->report, c.report);
    std::vector<std::string> made;
    for (const auto& op : ops_of(board.calls())) {
      if (std::find(writes.begin(), writes.end(), op) != writes.end()) made.push_back(op);
    }
    EXPECT_EQ(made, c.ops);
    // The post written is the one pinned, and it now holds today's text.
    const auto now = board.list_pinned_bot_posts(p.channel_id);
    ASSERT_TRUE(now);
    // find_contents_post must land on the post holding today's text, which in the two-pinned case
    // is the newer one.
    const auto contents = find_contents_post(std::vector<BotPost>(*now));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->content, guild.text);
    // args[1] is the message id, so every edit and pin hit that same post.
    for (const auto& call : board.calls_of("edit_text")) EXPECT_EQ(call.args[1], std::to_string(contents->id));
    for (const auto& call : board.calls_of("pin_message")) EXPECT_EQ(call.args[1], std::to_string(contents->id));
  }
}

TEST(ProvisionBoard, ProjectsFollowTheRegistry) {
  MemoryBoard board;
  // Each Project's number is its registry index, so Board-Tools is 0 and Widgets 1.
  const auto two = provision(board, {"owner/Board-Tools", "acme/Widgets"});
  ASSERT_TRUE(two) << two.error().full();
  std::vector<std::string> report{"category 「Tessary」 created"};
  for (auto& line : fresh_channel_report(kChannel, 0)) report.push_back(std::move(line));
  for (auto& line : fresh_channel_report("⚙widgets", 1)) report.push_back(std::move(line));
  EXPECT_EQ(two->report, report);
  ASSERT_EQ(two->board.projects.size(), 2u);
  EXPECT_EQ(two->board.projects[1].project.text(), "acme/Widgets");
  expect_laid_out(board, two->board, 0, kChannel);
  expect_laid_out(board, two->board, 1, "⚙widgets");
  const std::uint64_t tools_channel = two->board.projects[0].channel_id;
  const std::uint64_t widgets_channel = two->board.projects[1].channel_id;

  // Swapped places: each Project's threads take its new number.
  board.clear_calls();
  // Swapping the order keeps both channels, renames every thread of both to its new number and
  // updates each Contents post.
  const auto swapped = provision(board, {"acme/Widgets", "owner/Board-Tools"});
  ASSERT_TRUE(swapped) << swapped.error().full();
  std::vector<std::string> renames;
  for (const auto& [channel, from, to] : {std::tuple{"⚙widgets", 1, 0}, std::tuple{"⚙board-tools", 0, 1}}) {
    for (const auto& t : kThreads)
      renames.push_back(fmt::format("{}/{} {} adopted as {} {}", channel, t.base, from, t.base, to));
    renames.push_back(fmt::format("{} contents post updated", channel));
  }
  EXPECT_EQ(swapped->report, renames);
  EXPECT_EQ(swapped->board.projects[0].channel_id, widgets_channel);
  EXPECT_EQ(swapped->board.projects[1].channel_id, tools_channel);
  expect_laid_out(board, swapped->board, 0, "⚙widgets");
  expect_laid_out(board, swapped->board, 1, kChannel);

  // A Project dropped from the registry leaves the board; its channel stays untouched.
  board.clear_calls();
  const auto one = provision(board, {"owner/Board-Tools"});
  ASSERT_TRUE(one) << one.error().full();
  ASSERT_EQ(one->board.projects.size(), 1u);
  EXPECT_EQ(one->board.projects[0].channel_id, tools_channel);
  for (const auto& call : board.calls()) {
    if (!call.args.empty()) {
      EXPECT_NE(call.args[0], std::to_string(widgets_channel)) << call.op;
    }
  }
  EXPECT_TRUE(board.channel(widgets_channel));
  // Its Seeds thread still bears the number it had before being dropped.
  EXPECT_EQ(board.channel(swapped->board.projects[0].seeds)->name, "Seeds 0");
}

TEST(ProvisionBoard, EmptyRegistryMakesOnlyTheCategory) {
  MemoryBoard board;
  const auto done = provision(board, {});
  ASSERT_TRUE(done) << done.error().full();
  // With no Project, the category is still made and nothing else is reported.
  EXPECT_EQ(done->report, std::vector<std::string>{"category 「Tessary」 created"});
  EXPECT_TRUE(done->board.projects.empty());
}

TEST(ProvisionBoard, ProjectsSharingAChannelAreRefusedBeforeAnyCall) {
  MemoryBoard board;
  // alice/tools and bob/Tools both map to ⚙tools; the check comes before any call, so not even the
  // channel list is read.
  const auto done = provision(board, {"owner/Board-Tools", "alice/tools", "bob/Tools"});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().full(), "projects 'alice/tools' and 'bob/Tools' would share the channel ⚙tools");
  EXPECT_TRUE(board.calls().empty());
}

// Which call fails, in which guild; provisioning stops right there with that call's error.
TEST(ProvisionBoard, FirstFailingOperationEndsItWithItsError) {
  // Shapes that reach the later calls: Legacy forces rename_channel, Adoptable an archived bare
  // Backlog to reopen and rename, StaleContents a pinned old post to edit, UnpinnedContents an
  // unpinned old post to find, edit and pin.
  enum class Guild { Empty, Legacy, Adoptable, StaleContents, UnpinnedContents };
  struct Case {
    std::string_view op;
    Guild guild;
    bool on_channel = false;  // only the call on the Project channel fails
  };
  const Case cases[] = {
      {"list_channels", Guild::Empty},
      {"create_category", Guild::Empty},
      {"create_text_channel", Guild::Empty},
      {"rename_channel", Guild::Legacy},
      {"list_threads", Guild::Empty},
      {"create_thread", Guild::Empty},
      {"unarchive_thread", Guild::Adoptable},
      {"rename_thread", Guild::Adoptable},
      {"set_thread_auto_archive", Guild::Empty},
      {"list_thread_notice_ids", Guild::Empty},
      {"delete_message", Guild::Empty},
      {"list_bot_posts", Guild::Empty},  // the first Contents count
      {"list_role_member_ids", Guild::Empty},
      {"list_pinned_bot_posts", Guild::Empty},
      {"list_bot_posts", Guild::UnpinnedContents, true},  // the search for an unpinned Contents post
      {"send_text", Guild::Empty},
      {"pin_message", Guild::Empty},
      {"edit_text", Guild::StaleContents},
      {"edit_text", Guild::UnpinnedContents},
      {"pin_message", Guild::UnpinnedContents},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} in guild {}", c.op, static_cast<int>(c.guild)));
    MemoryBoard board;
    std::optional<std::uint64_t> channel;
    if (c.guild != Guild::Empty) {
      const std::uint64_t category = board.add_category("「Tessary」");
      channel = board.add_channel(c.guild == Guild::Legacy ? "_board-tools" : "⚙board-tools", category);
      if (c.guild == Guild::Adoptable) board.add_thread(*channel, "Backlog", true, 10080);
      if (c.guild == Guild::StaleContents) {
        board.set_pinned(*channel, board.post(*channel, MemoryBoard::kBotUserId, "**Contents**\nold"));
      }
      if (c.guild == Guild::UnpinnedContents) board.post(*channel, MemoryBoard::kBotUserId, "**Contents**\nold");
    }
    const Error refused("HTTP 403: Missing Permissions (code 50013)", Error::Kind::Unauthorized);
    // Makes op fail with refused, only on the Project channel when on_channel is set, so the
    // earlier list_bot_posts on threads still succeed.
    board.fail(c.op, refused, c.on_channel ? channel : std::nullopt, 1);

    const auto done = provision(board);
    ASSERT_FALSE(done);
    // The error reaches the caller unchanged in both chain and kind.
    EXPECT_EQ(done.error().chain(), refused.chain());
    EXPECT_EQ(done.error().kind(), refused.kind());
    const auto calls = board.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, c.op);  // nothing after the failing call
    if (c.on_channel) {
      // Shows it was the channel search that failed, not a thread count.
      EXPECT_EQ(calls.back().args.at(0), std::to_string(*channel));
    }
  }
}

TEST(ProvisionBoard, WorkDoneBeforeAFailureStaysAndIsFoundNextTime) {
  MemoryBoard board;
  // Makes create_thread fail, so the run stops at the first thread after the category and channel
  // are made.
  board.fail("create_thread", Error("HTTP 403: Missing Permissions (code 50013)"));
  const auto failed = provision(board);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "HTTP 403: Missing Permissions (code 50013)");
  EXPECT_EQ(board.calls_of("create_thread").size(), 1u);
  ASSERT_EQ(board.calls_of("create_text_channel").size(), 1u);

  board.clear_failures();
  board.clear_calls();
  // The rerun finds the category and channel it made and starts from the first missing thread.
  const auto done = provision(board);
  ASSERT_TRUE(done) << done.error().full();
  EXPECT_TRUE(board.calls_of("create_category").empty());
  EXPECT_TRUE(board.calls_of("create_text_channel").empty());
  ASSERT_FALSE(done->report.empty());
  EXPECT_EQ(done->report.front(), "⚙board-tools/Backlog 0 created");
  expect_laid_out(board, done->board, 0, kChannel);
}

TEST(ProvisionBoard, ProvisioningsAtOnceMakeOneBoard) {
  MemoryBoard board;
  // Each slot starts as a failure, so a thread that never wrote its result would fail the check
  // below.
  std::vector<Result<Provisioned>> results(4, Result<Provisioned>(fail("not run")));
  std::vector<std::thread> threads;
  std::mutex one_at_a_time;
  for (auto& r : results)
    threads.emplace_back([&] { r = provision_board(board, registry({"owner/Board-Tools"}), kOwner, one_at_a_time); });
  for (auto& t : threads) t.join();
  std::size_t laid = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().full();
    laid += r->report.empty() ? 0 : 1;
    EXPECT_EQ(r->board, results[0]->board);
  }
  // Exactly one run reports work, and each thread is created once.
  EXPECT_EQ(laid, 1u);
  EXPECT_EQ(board.calls_of("create_category").size(), 1u);
  EXPECT_EQ(board.calls_of("create_thread").size(), std::size(kThreads));
}

}  // namespace
}  // namespace tess::board
