#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/hub_handler.hpp"

// The daemon's one periodic board task.
namespace tess::daemon {

// The shortest poll interval, in seconds.
inline constexpr std::uint64_t kMinPollIntervalSecs = 10;

// `poll_interval_secs` with the floor applied.
std::uint64_t poll_interval(std::uint64_t poll_interval_secs);

// What the READY handler hands the loop; the loop owns it for its whole life.
struct PollLoopSetup {
  std::filesystem::path config_dir;
  std::vector<config::OwnerRepo> projects;  // the list the board was provisioned from
  GatewayContext context;
  std::uint64_t bot_user_id = 0;
  std::uint64_t owner_user_id = 0;
  std::shared_ptr<BoardLock> board;
  std::uint64_t guild_id = 0;  // the board operations' and the cycles' guild, for good
  std::uint64_t poll_interval_secs = 0;
  std::shared_ptr<reconcile::CycleState> cycles;  // the handler state's
  std::shared_ptr<std::mutex> provisioning;       // the handler state's, for a reprovisioning
  std::shared_ptr<LogSink> log;                   // the handler state's: the loop's lines, the board's, the cycles'
};

// Logs "poll loop started ({n} projects, {interval}s)" and runs a pass at
// once, then one pass per interval, for ever. A pass re-reads `daemon.toml`
// (a failure keeps the last registry: "registry reload failed ({chain}) —
// keeping the last", or "daemon.toml gone — keeping the last registry"),
// takes its interval (at least 10 s), reprovisions when its Project list
// differs from the loop's position by position ("registry reloaded — {n}
// projects ({list}); reprovisioning", then "provision: {line}" per report
// line or "reprovision FAILED: {chain}", in which case the old board and list
// stay), then runs one cycle per Project of the board in board order between
// "cycle: {channel} begin" and "cycle: {channel} end", then waits through
// the Clock seam without holding a thread (an interval past a century waits a
// century, the longest wait the clock can hold). A reloaded guild id reaches
// only the Contents links of a reprovisioning. No error ends it; only a clock
// whose wait throws does, by throwing, and a cancellation of its task, by
// returning.
boost::asio::awaitable<void> poll_loop(PollLoopSetup setup);

// Starts the poll loop as a detached task; should anything escape it, that is
// logged as "poll loop failed: {what}".
void spawn_poll_loop(PollLoopSetup setup);

}  // namespace tess::daemon
