#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "discord/events.hpp"
#include "interactions/hub.hpp"

// The steps every handler shares: the guild check, finding the Project of a
// channel, the Tessarist capability, and bringing a Project's board in line
// after a GitHub write. None of them keeps state of its own; only the
// capability check writes to the log, when a listing of the roles fails.
namespace tess::interactions {

// The reaction on a card while a write to its Request is in flight.
inline constexpr std::string_view kProgressEmoji = "🔄";

// Whether an event comes from the guild the daemon serves. An event without a
// guild (a direct message) never does, and with no guild configured (0) none does.
bool in_served_guild(const Hub& hub, std::optional<std::uint64_t> guild_id);

// The first Project, in board order, whose channel or one of whose threads is
// `channel_id`; none before the board is provisioned.
std::optional<board::ProjectBoard> project_for_channel(const Hub& hub, std::uint64_t channel_id);
// The first Project whose own channel is `channel_id`; its threads do not count.
std::optional<board::ProjectBoard> project_for_project_channel(const Hub& hub, std::uint64_t channel_id);

// The answer to a person who is not a Tessarist of the Project.
inline constexpr std::string_view kCapabilityRequired = "Tessarist capability required.";
// The answer to a person whose capability could not be told because the
// guild's roles could not be read in time.
inline constexpr std::string_view kDiscordTooSlow =
    "Discord did not answer in time — nothing was done. Try again in a moment.";
// How long after a press its handler waits at most for a call it needs
// before the first answer: inside Discord's 3 s with room for the answer.
inline constexpr std::chrono::milliseconds kFirstAnswerWait{2000};
// The longest one exchange of such a call may take: a little longer than
// the wait, so that the deadline rather than the exchange's end decides the
// answer, and a call given up at its deadline gives its thread back soon after.
inline constexpr std::chrono::milliseconds kAnswerCallTimeout = kFirstAnswerWait + std::chrono::milliseconds(1000);

// The deadline for the calls an interaction's first answer waits for,
// kFirstAnswerWait from now on the hub's clock.
SteadyTime first_answer_deadline(const Hub& hub);

// Whether the person may act as a Tessarist of the Project keyed `role_key`:
// the bot's owner always may (nobody is the owner before the first READY);
// anyone else needs, among the given role ids, a guild role named exactly
// "tessarist:{role_key}". Unread: the guild's roles could not be read (in
// time) to tell.
enum class Capability { Granted, Refused, Unread };

// What the person is told when the capability is not granted: that Discord
// did not answer in time for Unread, else that the Tessarist capability is
// required.
std::string_view refusal_text(Capability capability);

// The capability from the role names the daemon keeps: granted at once when
// one of the person's roles grants it by those names, whatever other roles
// they hold. Only when none does and some role id is not known there are
// the guild's roles listed (and kept), and the capability read from the kept
// names after that. Blocking, without a deadline: for steps after the first
// answer. A failed listing is Unread, and its cause goes to the hub's log as
// "capability check: listing the guild's roles failed: {chain}".
Capability read_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                           std::string_view role_key);
// read_capability(...) == Capability::Granted.
bool has_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                    std::string_view role_key);
// The same for a step before the first answer: `then` gets the capability
// at once when the kept names tell it; otherwise the listing runs through
// Hub::race_deadline and `then` gets Unread when it fails or has not ended by
// `deadline`. A failed listing is logged once, even past the deadline.
void check_capability(const Hub& hub, std::uint64_t user_id, std::span<const std::uint64_t> role_ids,
                      std::string_view role_key, SteadyTime deadline, std::function<void(Capability)> then);

// Runs `read`, the call `call`, through Hub::race_deadline and hands `then` what
// it gave, or the error `too_late` when it has not ended by `deadline`; what
// `read` throws is "internal error: {what}".
template <class T>
void read_by_deadline(const Hub& hub, SteadyTime deadline, const DeadlineCall& call, std::function<Result<T>()> read,
                      std::string too_late, std::function<void(Result<T>)> then);

// The role ids of the member who acted; none outside a guild.
std::span<const std::uint64_t> member_role_ids(const discord::Interaction& interaction);

// Hands the rest of an interaction handler over once its first answer is
// sent (Hub::after_answer); runs it at once when the hub takes no work.
void continue_after_answer(const Hub& hub, std::function<void()> work);

// Starts one reconcile cycle of the channel's Project in a task of its own
// and returns at once. Nothing happens without a Project or an identity.
void spawn_cycle(const Hub& hub, std::uint64_t channel_id);
// Runs one reconcile cycle of the channel's Project and returns when it has
// ended; nothing happens without a Project or an identity.
void refresh_project_now(const Hub& hub, std::uint64_t channel_id);

// How the end of a job reads for the person or the log: the phrase put
// before the job's own failure, and the one put before the text of whatever
// it threw. An empty phrase puts nothing before.
struct JobWords {
  std::string failed;
  std::string crashed = "internal error";
};

namespace gate_detail {
template <class R>
struct JobResult {
  using type = Result<R>;
};
template <class T>
struct JobResult<Result<T>> {
  using type = Result<T>;
};
}  // namespace gate_detail

// What run_job gives for a job returning R: the job's own Result<T> for a
// Result<T>, else Result<R>.
template <class R>
using JobResult = typename gate_detail::JobResult<R>::type;

// Runs a blocking job on the calling thread, the one place where a handler
// catches what a job throws. The job's own outcome, its failure wrapped in
// `words.failed`; when it throws, "{words.crashed}: {what}" ("unknown
// failure" for what is no exception).
template <class F>
JobResult<std::invoke_result_t<F&>> run_job(F&& job, const JobWords& words = {}) {
  using Out = JobResult<std::invoke_result_t<F&>>;
  std::optional<Out> out;
  std::string thrown;
  try {
    out.emplace(job());
  } catch (const std::exception& e) {
    thrown = e.what();
  } catch (...) {
    thrown = "unknown failure";
  }
  if (out) {
    if (!*out && !words.failed.empty()) out->error().wrap(words.failed);
    return std::move(*out);
  }
  Error crash(std::move(thrown));
  if (!words.crashed.empty()) crash.wrap(words.crashed);
  return fail(std::move(crash));
}

template <class T>
void read_by_deadline(const Hub& hub, SteadyTime deadline, const DeadlineCall& call, std::function<Result<T>()> read,
                      std::string too_late, std::function<void(Result<T>)> then) {
  auto out = std::make_shared<std::optional<Result<T>>>();
  std::function<void()> work = [out, read = std::move(read)] { out->emplace(run_job(read)); };
  std::function<void(bool)> done = [out, too_late = std::move(too_late), then = std::move(then)](bool in_time) {
    // Past the deadline the read may still be writing `out`: it is not looked at.
    if (in_time && out->has_value()) return then(std::move(**out));
    then(fail(too_late));
  };
  hub.race_deadline(deadline, call, std::move(work), std::move(done));
}

// The text for the person's reply after a write, and whether it succeeded.
struct WriteOutcome {
  std::string text;
  bool ok = false;
  bool operator==(const WriteOutcome&) const = default;
};

// Runs the write job; after a successful one runs the channel's Project's
// cycle (refresh_project_now) before handing back the job's text. A failed
// job runs no cycle: "GitHub write failed: {chain}", or "internal error:
// {what}" for a job that threw.
WriteOutcome finish_github_write(const Hub& hub, std::uint64_t channel_id,
                                 const std::function<Result<std::string>()>& write);

// Runs the write with the bot's 🔄 on the card meanwhile: placed first when
// there are board operations, removed after the write only when placing it
// worked. Failures of either reaction are dropped. The write's result.
template <class Write>
std::invoke_result_t<Write&> with_progress_reaction(const board::DiscordOps* ops, std::uint64_t channel_id,
                                                    std::uint64_t message_id, Write&& write) {
  const bool placed = ops != nullptr && ops->add_reaction(channel_id, message_id, kProgressEmoji).has_value();
  auto result = write();
  if (placed) (void)ops->remove_own_reaction(channel_id, message_id, kProgressEmoji);
  return result;
}

}  // namespace tess::interactions
