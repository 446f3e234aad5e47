/*
 * Shared fixture for the interactions tests. InteractionsTest lays out two Projects' boards in a
 * MemoryBoard, adds a FakeDirect for direct Discord calls, the fake GitHub and a manual clock, and
 * wires them into hub_ through make_hub. The hub's lambdas read board_, identity_ and
 * github_token_ on each call, board_ and identity_ under mutex_, so tests change behaviour by
 * setting these fields or by replacing hub_ members. Started and run cycles land in cycles_ and in
 * the memory log, and helpers read back the GitHub requests, the log lines and the board writes.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_model.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "fakes/memory_log.hpp"
#include "fakes/null_hub_parts.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "interactions/hub.hpp"
#include "support/github_clients.hpp"
#include "support/test_support.hpp"
#include "unit/config/owner_repo_values.hpp"

// A Project board in the in-memory guild, the fake GitHub in process, a
// manual clock and a recorded stand-in for the daemon's cycles, wired into
// one Hub as the daemon wires its own.
namespace tess::interactions::test {

// Matches the guild_id the hub is wired with.
inline constexpr std::uint64_t kGuild = 555;
inline constexpr std::uint64_t kBot = fakes::MemoryBoard::kBotUserId;
// The owner half of the default identity, which passes capability checks without holding any role.
inline constexpr std::uint64_t kOwner = 77;
// 2023-11-14T22:13:20Z
inline constexpr std::uint64_t kNowSecs = 1700000000;

// The direct Discord calls over the in-memory guild: messages and deletions
// go to the memory board; users, members, roles and attachments are kept here.
class FakeDirect final : public DiscordDirect {
 public:
  // Messages and deletions are forwarded to this board by reference, so the board must outlive the
  // fake; the fixture declares memory_ before direct_ for that reason.
  explicit FakeDirect(fakes::MemoryBoard& board) : board_(board) {}

  void add_user(std::uint64_t id, std::string username, bool bot = false) {
    std::lock_guard lock(mutex_);
    // Adding the same id again replaces the earlier user.
    users_[id] = discord::User{id, std::move(username), std::nullopt, bot};
  }
  // Makes the user a member holding these role ids.
  void add_member(std::uint64_t user_id, std::vector<std::uint64_t> role_ids) {
    std::lock_guard lock(mutex_);
    members_[user_id] = std::move(role_ids);
  }
  void add_role(std::uint64_t id, std::string name) {
    std::lock_guard lock(mutex_);
    // A later role with an id already present is appended, not merged.
    roles_.push_back(discord::Role{id, std::move(name), 0, 0});
  }
  void attach(std::uint64_t message_id, std::string filename, std::string url) {
    std::lock_guard lock(mutex_);
    attachments_[message_id].push_back(discord::Attachment{0, std::move(filename), std::move(url), std::nullopt, 0});
  }
  void fail_roles(bool failing) {
    std::lock_guard lock(mutex_);
    roles_fail_ = failing;
  }
  // Runs before every role listing answers (for holding concurrent handlers).
  void on_list_roles(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    roles_hook_ = std::move(hook);
  }
  // Counts every call to list_roles, including failed ones and those made through list_roles_by.
  int role_listings() const {
    std::lock_guard lock(mutex_);
    return role_listings_;
  }
  std::vector<discord::Role> roles() const {
    std::lock_guard lock(mutex_);
    return roles_;
  }
  // The role ids the member holds now; none when the user is no member.
  std::optional<std::vector<std::uint64_t>> member_roles(std::uint64_t user_id) const {
    std::lock_guard lock(mutex_);
    const auto member = members_.find(user_id);
    if (member == members_.end()) return std::nullopt;
    return member->second;
  }
  // The role writes asked for, in order: "create {name}", "add {user} {role}", "remove {user} {role}".
  std::vector<std::string> role_writes() const {
    std::lock_guard lock(mutex_);
    return role_writes_;
  }
  void fail_role_writes(bool failing) {
    std::lock_guard lock(mutex_);
    role_writes_fail_ = failing;
  }

  // A missing message fails with kind NotFound; the author comes from users_ when known, but its
  // id is always the held author id.
  Result<discord::Message> fetch_message(std::uint64_t channel_id, std::uint64_t message_id) const override {
    const std::optional<fakes::MemoryBoard::Message> held = board_.message(channel_id, message_id);
    if (!held) return fail("Discord API error 404: Unknown Message (code 10008)", Error::Kind::NotFound);
    std::lock_guard lock(mutex_);
    discord::Message message;
    message.id = held->id;
    message.channel_id = held->channel_id;
    message.content = held->content;
    message.type = static_cast<std::uint32_t>(held->type);
    if (const auto user = users_.find(held->author_id); user != users_.end()) message.author = user->second;
    message.author.id = held->author_id;
    if (const auto files = attachments_.find(message_id); files != attachments_.end())
      message.attachments = files->second;
    for (const auto& held_reaction : held->reactions) {
      discord::Reaction reaction;
      // A reaction's count is the number of users who placed it, me is set when kBot is among
      // them, and a custom emoji is given the id 1.
      reaction.count = held_reaction.users.size();
      reaction.me =
          std::find(held_reaction.users.begin(), held_reaction.users.end(), kBot) != held_reaction.users.end();
      reaction.emoji.name = held_reaction.emoji;
      if (held_reaction.custom) reaction.emoji.id = 1;
      message.reactions.push_back(std::move(reaction));
    }
    return message;
  }
  // A user who is no member fails with Discord's Unknown Member text; the user part is filled only
  // when add_user knows the id.
  Result<discord::Member> fetch_member(std::uint64_t user_id) const override {
    std::lock_guard lock(mutex_);
    const auto member = members_.find(user_id);
    if (member == members_.end()) return fail("Discord API error 404: Unknown Member (code 10007)");
    discord::Member out;
    if (const auto user = users_.find(user_id); user != users_.end()) out.user = user->second;
    out.roles = member->second;
    return out;
  }
  // The count and the hook are taken under the lock, the hook runs unlocked so it may call back
  // into the hub or throw, and only then are the fail flag and the roles read; a hook can
  // therefore change what the listing answers.
  Result<std::vector<discord::Role>> list_roles() const override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      ++role_listings_;
      hook = roles_hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    if (roles_fail_) return fail("Discord API error 500: roles down");
    return roles_;
  }
  // The same listing: no time passes here.
  Result<std::vector<discord::Role>> list_roles_by(SteadyTime, std::chrono::milliseconds) const override {
    return list_roles();
  }
  // The write is recorded before the failure check, so refused creations also appear in
  // role_writes; new ids count up from 900.
  Result<discord::Role> create_role(std::string_view name) const override {
    std::lock_guard lock(mutex_);
    role_writes_.push_back("create " + std::string(name));
    if (role_writes_fail_) return fail("Discord API error 403: Missing Permissions (code 50013)");
    discord::Role role{next_role_id_++, std::string(name), 0, 0};
    roles_.push_back(role);
    return role;
  }
  Status add_member_role(std::uint64_t user_id, std::uint64_t role_id) const override {
    return change_member_role("add", user_id, role_id);
  }
  Status remove_member_role(std::uint64_t user_id, std::uint64_t role_id) const override {
    return change_member_role("remove", user_id, role_id);
  }
  Status delete_message(std::uint64_t channel_id, std::uint64_t message_id) const override {
    return board_.delete_message(channel_id, message_id);
  }

 private:
  // As Discord does it: the member and the role must exist; granting a held
  // role or revoking one not held succeeds without change.
  Status change_member_role(const char* how, std::uint64_t user_id, std::uint64_t role_id) const {
    std::lock_guard lock(mutex_);
    role_writes_.push_back(fmt::format("{} {} {}", how, user_id, role_id));
    if (role_writes_fail_) return fail("Discord API error 403: Missing Permissions (code 50013)");
    const auto member = members_.find(user_id);
    if (member == members_.end()) return fail("Discord API error 404: Unknown Member (code 10007)");
    if (std::none_of(roles_.begin(), roles_.end(), [&](const discord::Role& r) { return r.id == role_id; }))
      return fail("Discord API error 404: Unknown Role (code 10011)");
    auto& held = member->second;
    // The role is removed and then added back for "add", so a member never holds it twice and an
    // added role ends up last.
    held.erase(std::remove(held.begin(), held.end(), role_id), held.end());
    if (std::string_view(how) == "add") held.push_back(role_id);
    return {};
  }

  fakes::MemoryBoard& board_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, discord::User> users_;
  // These are mutable because the const overrides of the interface change them.
  mutable std::map<std::uint64_t, std::vector<std::uint64_t>> members_;
  mutable std::vector<discord::Role> roles_;
  mutable std::vector<std::string> role_writes_;
  mutable std::uint64_t next_role_id_ = 900;
  bool role_writes_fail_ = false;
  std::map<std::uint64_t, std::vector<discord::Attachment>> attachments_;
  std::function<void()> roles_hook_;
  bool roles_fail_ = false;
  mutable int role_listings_ = 0;
};

// One Project "acme/widgets" on a provisioned board in the memory guild.
class InteractionsTest : public ::testing::Test {
 protected:
  // Only acme/widgets exists in the fake GitHub; the second Project, acme/gadgets, gives the board
  // a second Project channel.
  InteractionsTest() {
    github_.add_repo("acme", "widgets");
    project_ = lay_out("acme/widgets");
    other_ = lay_out("acme/gadgets");
    board_ = board::Board{{project_, other_}, 4};
  }

  // The Hub as the daemon wires its own, over this fixture's fakes; what a
  // test does not look at (the answers, the hand-over after them) is a null
  // object until the test gives its own.
  Hub make_hub() {
    // The hub is built once into hub_, after every fake it captures; its lambdas capture this, so
    // they read the fixture's current fields on each call.
    return Hub{
        .log = log_,
        .guild_id = kGuild,
        .find_project = [this](const ProjectPick& pick) -> std::optional<board::ProjectBoard> {
          std::lock_guard lock(mutex_);
          if (!board_) return std::nullopt;
          const board::ProjectBoard* picked = pick(*board_);
          if (picked == nullptr) return std::nullopt;
          return *picked;
        },
        .identity = [this]() -> std::optional<Identity> {
          std::lock_guard lock(mutex_);
          return identity_;
        },
        .board_ops = [this](std::uint64_t bot) -> std::shared_ptr<const board::DiscordOps> {
          EXPECT_EQ(bot, kBot);
          return std::shared_ptr<const board::DiscordOps>(memory_, memory_.get());
        },
        .discord = direct_,
        .replies = std::make_shared<fakes::NullReplies>(),
        .github = [this, make = github::test::fake_github_clients(github_)]() -> Result<github::GitHubClient> {
          if (!github_token_) return fail("no GitHub token found");
          return make();
        },
        .downloads = http::curl_agent_factory(),
        .clock = clock_,
        .seed_mints = std::make_shared<board::SeedMints>(),
        .start_cycle = [this](const board::ProjectBoard& p, const Identity& who) { record_cycle("started", p, who); },
        .run_cycle = [this](const board::ProjectBoard& p, const Identity& who) { record_cycle("ran", p, who); },
        .after_answer = fakes::run_after_answer_now,
        .project_locks = std::make_shared<board::ProjectLocks>(),
        .tessarist_roles = std::make_shared<std::mutex>(),
        // Nothing kept yet: every capability check lists the roles.
        .role_names = std::make_shared<discord::RoleNames>(),
        .race_deadline = fakes::race_deadline_at_once,
    };
  }

  // The Project channel and its thirteen threads.
  board::ProjectBoard lay_out(const std::string& project) {
    // Builds a channel, one thread per name in kStateThreadNames in that order, and then the five
    // named threads, recording each id the memory board hands out.
    board::ProjectBoard p;
    p.project = config::test::owner_repo(project);
    p.channel_name = board::project_channel_name(p.project);
    p.legacy_name = board::legacy_channel_name(p.project);
    p.channel_id = memory_->add_channel(p.channel_name);
    for (const auto name : board::kStateThreadNames)
      p.state_threads.emplace_back(std::string(name), memory_->add_thread(p.channel_id, name));
    p.seeds = memory_->add_thread(p.channel_id, "Seeds");
    p.active_milestones = memory_->add_thread(p.channel_id, "Active Milestones");
    p.inactive_milestones = memory_->add_thread(p.channel_id, "Inactive Milestones");
    p.updates = memory_->add_thread(p.channel_id, "Updates");
    p.releases = memory_->add_thread(p.channel_id, "Releases");
    return p;
  }

  // The log line is appended before taking mutex_, and the record keeps the Project's text and the
  // identity passed in.
  void record_cycle(const std::string& how, const board::ProjectBoard& p, const Identity& who) {
    log_->append(how + " cycle " + p.channel_name);
    std::lock_guard lock(mutex_);
    cycles_.push_back({how, p.project.text(), who});
  }

  struct CycleSeen {
    std::string how;  // "started" or "ran"
    std::string project;
    Identity identity;
    bool operator==(const CycleSeen&) const = default;
  };
  std::vector<CycleSeen> cycles() {
    std::lock_guard lock(mutex_);
    return cycles_;
  }
  void set_identity(std::optional<Identity> identity) {
    std::lock_guard lock(mutex_);
    identity_ = identity;
  }
  void set_board(std::optional<board::Board> board) {
    std::lock_guard lock(mutex_);
    board_ = std::move(board);
  }

  // The first state thread is the one the tests use as Backlog.
  std::uint64_t backlog() const { return project_.state_threads.front().second; }

  std::string log() const { return log_->text(); }
  std::vector<std::string> log_lines() const { return log_->lines(); }
  // Requests the fake GitHub saw as "METHOD path".
  std::vector<std::string> github_calls() const {
    std::vector<std::string> calls;
    for (const auto& request : github_.requests()) calls.push_back(request.method + " " + request.path);
    return calls;
  }
  // The JSON bodies of the requests with this method and path.
  std::vector<fakes::Json> github_bodies(const std::string& method, const std::string& path) const {
    std::vector<fakes::Json> bodies;
    for (const auto& request : github_.requests())
      if (request.method == method && request.path == path) bodies.push_back(fakes::Json::parse(request.body));
    return bodies;
  }
  // The board calls that change something.
  std::vector<fakes::MemoryBoard::Call> board_writes() const {
    std::vector<fakes::MemoryBoard::Call> writes;
    for (auto& call : memory_->calls())
      if (!call.op.starts_with("list_") && call.op != "resolve_display_names") writes.push_back(call);
    return writes;
  }

  // Order matters: memory_ must exist before direct_ is constructed from it, and every member hub_
  // captures is declared before hub_.
  std::shared_ptr<fakes::MemoryLog> log_ = std::make_shared<fakes::MemoryLog>();
  std::shared_ptr<fakes::MemoryBoard> memory_ = std::make_shared<fakes::MemoryBoard>();
  std::shared_ptr<FakeDirect> direct_ = std::make_shared<FakeDirect>(*memory_);
  fakes::FakeGitHub github_;
  bool github_token_ = true;
  std::shared_ptr<fakes::ManualClock> clock_ =
      std::make_shared<fakes::ManualClock>(SystemTime{std::chrono::seconds(kNowSecs)});
  board::ProjectBoard project_;
  board::ProjectBoard other_;
  std::mutex mutex_;
  std::optional<board::Board> board_;
  // By default an identity is present, so the owner is known and cycles may run.
  std::optional<Identity> identity_ = Identity{kBot, kOwner};
  std::vector<CycleSeen> cycles_;
  Hub hub_ = make_hub();
};

}  // namespace tess::interactions::test
