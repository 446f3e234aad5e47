#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "board/project_lock.hpp"
#include "board/seed_mints.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "core/required.hpp"
#include "discord/models.hpp"
#include "discord/role_names.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "interactions/interaction_replies.hpp"

namespace tess::discord {
class DiscordClient;
}

// The Discord interactions: what people do on the board (Seeds, Type
// reactions, card controls, slash commands) turned into GitHub writes
// and board changes. Every handler here is plain blocking code; the daemon
// runs each one on a pool and hands it a `Hub`, so nothing here knows how
// tasks are scheduled. An interaction handler sends its first answer before
// any GitHub job or cycle, then hands the rest over through `after_answer`.
namespace tess::interactions {

// The bot's own user id and its application owner's, as the last READY told them.
struct Identity {
  std::uint64_t bot_user_id = 0;
  std::uint64_t owner_user_id = 0;
  bool operator==(const Identity&) const = default;
};

// The Discord calls the handlers make outside the board operations. Each
// blocks until Discord has answered and fails with the REST client's error,
// unchanged. Safe to call from several threads at once.
class DiscordDirect {
 public:
  virtual ~DiscordDirect() = default;
  virtual Result<discord::Message> fetch_message(std::uint64_t channel_id, std::uint64_t message_id) const = 0;
  // The member of the configured guild.
  virtual Result<discord::Member> fetch_member(std::uint64_t user_id) const = 0;
  // Every role of the configured guild.
  virtual Result<std::vector<discord::Role>> list_roles() const = 0;
  // The same for a caller that gives up on it at `deadline`: its exchange
  // takes `timeout` at most, and it fails rather than wait out a rate limit
  // past the deadline (see DiscordClient::request_by).
  virtual Result<std::vector<discord::Role>> list_roles_by(SteadyTime deadline,
                                                           std::chrono::milliseconds timeout) const = 0;
  // A new role of the configured guild with this name and Discord's defaults for the rest.
  virtual Result<discord::Role> create_role(std::string_view name) const = 0;
  // Grants or revokes a role of a member of the configured guild.
  virtual Status add_member_role(std::uint64_t user_id, std::uint64_t role_id) const = 0;
  virtual Status remove_member_role(std::uint64_t user_id, std::uint64_t role_id) const = 0;
  virtual Status delete_message(std::uint64_t channel_id, std::uint64_t message_id) const = 0;
};

// A call a first answer waits for: the service it waits on (the daemon
// keeps threads for such calls apart per service, so one that does not
// answer never holds up a call to the other) and how daemon.log names it
// when it misses its deadline.
struct DeadlineCall {
  enum class Service { GitHub, Discord };
  Service service = Service::GitHub;
  std::string name;  // such as "Edit's GitHub issue read"
};

// Picks one Project of the provisioned board, or none; it only looks.
using ProjectPick = std::function<const board::ProjectBoard*(const board::Board& board)>;

// What a handler reaches of the daemon. Copied per event; every member is a
// handle or a small value. Every handle is required: the daemon gives each
// one where it builds the Hub (a test gives a fake, or a null object for what
// it does not look at), so no handler checks for a missing one. The
// functions are safe to call from any thread.
struct Hub {
  Required<std::shared_ptr<LogSink>> log;  // the handlers' report lines
  std::uint64_t guild_id = 0;              // the one guild the daemon serves; 0 when none is configured
  // Runs `pick` over the provisioned board under the board's read lock and
  // returns a copy of what it picked; none before the first provisioning.
  Required<std::function<std::optional<board::ProjectBoard>(const ProjectPick& pick)>> find_project;
  // A copy of the identity; none before the first READY.
  Required<std::function<std::optional<Identity>()>> identity;
  // The board operations of the guild, acting as that bot.
  Required<std::function<std::shared_ptr<const board::DiscordOps>(std::uint64_t bot_user_id)>> board_ops;
  Required<std::shared_ptr<const DiscordDirect>> discord;
  Required<std::shared_ptr<const InteractionReplies>> replies;  // answers to interactions, reactions of `#edit`
  Required<github::ClientFactory> github;                       // a new client per job
  Required<http::AgentFactory> downloads;                       // plain HTTP agents for attachment downloads
  Required<std::shared_ptr<Clock>> clock;
  // The mint's memory of Seeds, one for the whole daemon, shared with its
  // reconcile cycles.
  Required<std::shared_ptr<board::SeedMints>> seed_mints;
  // Starts one reconcile cycle of the Project as a task of its own and returns at once.
  Required<std::function<void(const board::ProjectBoard& project, const Identity& identity)>> start_cycle;
  // Runs one reconcile cycle of the Project on the calling thread, to its end.
  Required<std::function<void(const board::ProjectBoard& project, const Identity& identity)>> run_cycle;
  // Takes what an interaction handler has left to do once its first answer is
  // sent (its GitHub jobs, cycles and the later edits and follow-ups); for an
  // interaction the daemon runs it after the answering step, on its pool for
  // blocking work, and for any other event at once on the calling thread.
  // A handler hands over at most once, as its last step, work that owns
  // copies of all it uses.
  Required<std::function<void(std::function<void()> work)>> after_answer;
  // The daemon's per-Project locks, which its reconcile cycles take too.
  Required<std::shared_ptr<board::ProjectLocks>> project_locks;
  // The daemon's lock around a Tessarist role lookup-and-create.
  Required<std::shared_ptr<std::mutex>> tessarist_roles;
  // The guild's role names by id as the daemon last read them, so that a
  // capability check needs no Discord call while they stay as they were.
  Required<std::shared_ptr<discord::RoleNames>> role_names;
  // Runs `work`, the call `call`, where it holds no thread that first
  // answers need and waits for no GitHub job or cycle (the daemon's threads
  // for such calls to `call.service`), then `then` once, on a thread that
  // may answer: with true when `work` has ended before `clock` reached
  // `deadline`, with false at the deadline otherwise. In the latter case
  // `work` runs on to its end (or never starts, when no thread took it up by
  // then), `then` must not look at what it made, and the daemon writes one
  // line naming the call to daemon.log. Outside an interaction the daemon
  // runs `work`, then `then(true)`, at once.
  Required<std::function<void(SteadyTime deadline, const DeadlineCall& call, std::function<void()> work,
                              std::function<void(bool in_time)> then)>>
      race_deadline;

  // The identity as `identity` gives it.
  std::optional<Identity> current_identity() const { return identity(); }
};

// The direct calls over the daemon's REST client, in the given guild.
std::shared_ptr<const DiscordDirect> rest_discord_direct(std::shared_ptr<discord::DiscordClient> rest,
                                                         std::uint64_t guild_id);

}  // namespace tess::interactions
