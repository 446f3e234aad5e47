#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "config/records.hpp"
#include "core/error.hpp"

// Laying the board out on Discord: the category, each Project's channel and
// threads, no thread-created notices, and one pinned Contents post.
namespace tess::board {

struct Provisioned {
  std::vector<std::string> report;  // one line per change made, in order
  Board board;
};

// Brings the guild that `ops` works on in line with the registry's Projects
// and returns what it changed and the board it found or made. Blocks on each
// call of `ops` in turn. The registry's guild id serves only the Contents
// links. Fails with the error of the first operation that failed, unchanged;
// what was made before it stays on Discord and is found the next time.
// Refuses, before any call, a registry in which two Projects would share one
// channel: "projects '{a}' and '{b}' would share the channel {name}".
// Provisionings that share `one_at_a_time` run one after the other: two at
// once would each find the board missing and each lay it out (two categories,
// two channels, two sets of threads), while the second of two in a row finds
// the first's work and only reads. The daemon hands every provisioning its one
// lock.
Result<Provisioned> provision_board(const DiscordOps& ops, const config::DaemonConfig& registry,
                                    std::uint64_t owner_user_id, std::mutex& one_at_a_time);

}  // namespace tess::board
