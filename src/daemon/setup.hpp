#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/error.hpp"
#include "daemon/setup_probe.hpp"
#include "http/transport.hpp"

// `daemon setup`: onboards a node for the Hub Daemon one call at a time. Each
// call reads what earlier calls left (the stored token, `daemon-setup.toml`)
// and answers with either the next thing it needs, with the command to run
// again, or the finished setup. Nothing is asked interactively.
namespace tess::daemon {

// Discord's web pages: the developer portal and the bot invite live under it.
inline constexpr std::string_view kDiscordWebBase = "https://discord.com";
// What the invite asks for: manage channels (bit 4), add reactions (6), view
// channel (10), send messages (11), manage messages (13), read message history
// (16), manage roles (28), manage threads (34), create public threads (35),
// send messages in threads (38) and pin messages (51).
inline constexpr std::uint64_t kInvitePermissions = 2252126499712080ULL;

struct SetupFlags {
  std::optional<std::string> token;    // the last --token
  std::vector<std::string> projects;   // every --project, in order, duplicates kept
  std::optional<std::uint64_t> guild;  // the last --guild
  bool operator==(const SetupFlags&) const = default;
};

// Reads `--token T`, `--project owner/repo` (repeatable) and `--guild N` from
// words split at white space. Errors (the first ends the reading): "{flag}
// needs a value", "--guild takes the numeric server id", "unknown setup flag
// '{word}' — use --token / --project / --guild".
tl::expected<SetupFlags, std::string> parse_setup_flags(std::string_view text);

// "  {id} — {name}", one line per guild, joined by "\n".
std::string format_guild_choices(const std::vector<GuildChoice>& guilds);

// What setup reaches outside the configuration directory.
struct SetupBindings {
  std::string api_base;       // the Discord REST base of API v10
  http::AgentFactory agents;  // the probes' HTTP agent
  // The token already known to the node (environment, then keyring); none
  // when there is none or the lookup failed.
  std::function<std::optional<std::string>()> lookup_token;
  // Keeps a token given with --token for the daemon.
  std::function<Status(const std::string& token)> store_token;
  // The daemon's one-line status for a configuration directory.
  std::function<std::string(const std::filesystem::path& config_dir)> status_line;
};

// One setup call with the setup argument text. Never fails: every failure is
// an answer. No answer ever holds the token.
std::string run_daemon_setup(const std::filesystem::path& config_dir, std::string_view args,
                             const SetupBindings& bindings);

}  // namespace tess::daemon
