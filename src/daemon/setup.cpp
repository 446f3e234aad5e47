/*
 * Runs the `daemon setup` conversation, one call at a time, and answers each call with one text,
 * failures included. A call parses its flags, refuses to touch an existing daemon.toml, finds a
 * bot token (flag, then lookup) and probes it with Discord, stores a token given by flag, warns
 * about missing intents, stages Projects in a staging file, picks the guild and, once all are
 * known, writes the registry and removes the staging file. A call that stops early says what to
 * pass next time. Between calls, state lives in the credential store, the staging file and the
 * registry.
 */
#include "daemon/setup.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "config/file_io.hpp"
#include "config/records.hpp"
#include "config/registry.hpp"
#include "config/setup_staging.hpp"
#include "core/atomic_file.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "credentials/token.hpp"

namespace tess::daemon {
namespace {

using credentials::kDiscordCredential;
using credentials::kDiscordTokenVar;

// Application flag bits: the privileged gateway intents as the portal's
// switches set them (each has a "limited" twin for unverified apps).
constexpr std::uint64_t kGuildMembersIntent = 1ULL << 14;
constexpr std::uint64_t kGuildMembersIntentLimited = 1ULL << 15;
constexpr std::uint64_t kMessageContentIntent = 1ULL << 18;
constexpr std::uint64_t kMessageContentIntentLimited = 1ULL << 19;

// Appended only to the answer of a completed setup.
constexpr std::string_view kClosingNote =
    "The Hub Daemon is supervised by orv (ResidentService, start = \"boot\"), so it comes up on the supervisor's next "
    "reconcile — adapter registration, update-hold release, or the next shell bind. If it stays down, re-register "
    "the adapter to clear a startup latch: orv adapter add <adapter-dir>.";

// The answer once a token is proven but no Projects are staged yet.
constexpr std::string_view kAskForProjects =
    "Next: which repos are Projects? Re-run with --project <owner/repo> (repeatable).";

// Shared by the walk-through and the intent fixes, so both point at the same portal page.
std::string portal_link() { return fmt::format("{}/developers/applications", kDiscordWebBase); }

// The answer whenever neither the flag nor the lookup yields a token; nothing is probed or stored
// then.
std::string walk_through() {
  const std::string lines[] = {
      "daemon setup — no bot token stored yet. Walk the user through the portal:",
      fmt::format("1. Open {} and click **New Application** (name it e.g. \"Tessary Hub\").", portal_link()),
      "2. **Bot** tab → **Reset Token** → copy the token shown once.",
      "3. Still on the Bot tab, under **Privileged Gateway Intents**, enable **SERVER MEMBERS INTENT** and **MESSAGE "
      "CONTENT INTENT** and save.",
      "4. Ask the user for: the token, and which repos are Projects (owner/repo).",
      "Then run: daemon setup \"--token <TOKEN> --project <owner/repo> [--project ...]\"",
      fmt::format("(Alternative to --token: the user may set {} or store the", kDiscordTokenVar),
      fmt::format("'{}' credential themselves — setup will pick it up.)", kDiscordCredential),
  };
  // The lines are joined with newlines between them and none at the end.
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Warnings for privileged intents the application has not switched on. The
// board still starts without them, but reads blank Seeds (message content)
// or cannot list its Tessarists (server members).
void add_intent_warnings(std::vector<std::string>& lines, std::uint64_t flags) {
  // Either bit counts as switched on: flags with only the limited bit set give no warning.
  if ((flags & (kMessageContentIntent | kMessageContentIntentLimited)) == 0) {
    lines.emplace_back("⚠ MESSAGE CONTENT INTENT is OFF for this application — Seeds will arrive blank.");
    lines.push_back(
        fmt::format("Fix: {} → your app → Bot tab → Privileged Gateway Intents → enable MESSAGE CONTENT INTENT → save.",
                    portal_link()));
  }
  // The same test for the server-members pair; both warnings can appear together.
  if ((flags & (kGuildMembersIntent | kGuildMembersIntentLimited)) == 0) {
    lines.emplace_back("⚠ SERVER MEMBERS INTENT is OFF for this application — the board cannot read its Tessarists.");
    lines.push_back(
        fmt::format("Fix: {} → your app → Bot tab → Privileged Gateway Intents → enable SERVER MEMBERS INTENT → save.",
                    portal_link()));
  }
}

// An empty list gives an empty string; three lines give two newlines.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// The staged Projects, or none when the file is missing, unreadable, not a
// staging record or empty: every such case asks for Projects again.
std::optional<std::vector<std::string>> staged_projects(const std::filesystem::path& path) {
  // A read error and a missing file both end here as nullopt.
  const auto text = config::read_text_file(path);
  if (!text || !*text) return std::nullopt;
  auto projects = config::read_setup_staging(**text);
  if (!projects || projects->empty()) return std::nullopt;
  return projects;
}

// Writes the Projects given in this call; an error text (the whole answer) on failure.
std::optional<std::string> stage_projects(const std::filesystem::path& config_dir,
                                          const std::vector<std::string>& projects) {
  // Every name is checked before anything is written, so one bad name leaves the earlier staging
  // file as it was.
  for (const auto& project : projects)
    if (!config::split_owner_repo(project)) return fmt::format("daemon setup: project '{}' is not owner/repo", project);
  // The config directory may not exist yet on a fresh node, and the staging write needs it.
  Status staged = config::create_dir_all(config_dir);
  // The write runs only when the directory exists; either failure gives the same error text.
  if (staged) staged = config::write_setup_staging(config::setup_staging_path(config_dir), projects);
  if (!staged) return fmt::format("daemon setup: staging projects failed: {}", staged.error().full());
  return std::nullopt;
}

// The scope holds two scopes, bot and applications.commands, with the space between them
// URL-encoded as %20.
std::string invite_link(const std::string& application_id) {
  return fmt::format("{}/oauth2/authorize?client_id={}&scope=bot%20applications.commands&permissions={}",
                     kDiscordWebBase, application_id, kInvitePermissions);
}

}  // namespace

// Every flag takes the next word as its value. A repeated --token or --guild keeps the last one,
// while --project accumulates: "--project a/b --project c/d --guild 12" gives two projects and
// guild 12. Empty text gives empty flags.
tl::expected<SetupFlags, std::string> parse_setup_flags(std::string_view text) {
  SetupFlags flags;
  const std::vector<std::string_view> words = text::split_tokens(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word != "--token" && word != "--project" && word != "--guild")
      return tl::make_unexpected(
          fmt::format("unknown setup flag '{}' — use --token / --project / --guild", std::string(word)));
    // A flag as the last word, such as a trailing "--guild", has no value and is refused.
    if (i + 1 >= words.size()) return tl::make_unexpected(fmt::format("{} needs a value", std::string(word)));
    const std::string_view value = words[++i];
    if (word == "--token") {
      flags.token = std::string(value);
    } else if (word == "--project") {
      flags.projects.emplace_back(value);
    } else {
      const auto guild = parse_u64_decimal(value);
      // Any value that parse_u64_decimal refuses gives this same error, without the value in the
      // text.
      if (!guild) return tl::make_unexpected(std::string("--guild takes the numeric server id"));
      flags.guild = *guild;
    }
  }
  return flags;
}

// One line per guild, indented two spaces: "  123 — Requests".
std::string format_guild_choices(const std::vector<GuildChoice>& guilds) {
  std::vector<std::string> lines;
  lines.reserve(guilds.size());
  for (const auto& guild : guilds) lines.push_back(fmt::format("  {} — {}", guild.id, guild.name));
  return joined(lines);
}

std::string run_daemon_setup(const std::filesystem::path& config_dir, std::string_view args,
                             const SetupBindings& bindings) {
  // 1. Flags.
  auto parsed = parse_setup_flags(args);
  if (!parsed) return fmt::format("daemon setup: {}", parsed.error());
  const SetupFlags flags = std::move(*parsed);

  // 2. An existing registry is never touched.
  const std::filesystem::path registry_path = config::daemon_config_path(config_dir);
  // An error means a daemon.toml is there but unreadable; setup then stops rather than overwrite
  // it.
  const auto existing = config::load_daemon_config(config_dir);
  if (!existing) return fmt::format("daemon setup: existing daemon.toml is invalid: {}", existing.error().full());
  if (*existing)
    return fmt::format(
        "daemon setup: already configured — guild {}, {} project(s) in {}. Edit or delete that file to reconfigure.",
        (*existing)->guild_id, (*existing)->projects.size(), registry_path.string());

  // 3. Token.
  std::optional<std::string> token = flags.token;
  // A token given by flag wins; an empty lookup binding is simply skipped.
  if (!token && bindings.lookup_token) token = bindings.lookup_token();
  if (!token) return walk_through();

  // 4. Prove the token before anything is kept.
  auto probe = probe_discord_bot(bindings.agents, bindings.api_base, *token);
  if (!probe)
    return fmt::format(
        "daemon setup: Discord refused that token ({}). Re-check step 2 (Bot tab → Reset Token) and try again. The "
        "token was NOT stored.",
        probe.error().full());

  std::vector<std::string> lines;
  // 5. Store a token given on this call; one found by the lookup is already kept.
  if (flags.token) {
    const Status stored = bindings.store_token ? bindings.store_token(*token) : fail("no credential store");
    if (!stored)
      return fmt::format(
          "daemon setup: token validated but storing it failed: {}\n"
          "Without a usable keyring, set {} to the token instead (in the environment of this setup and of the Hub "
          "Daemon's service), then run: daemon setup",
          stored.error().full(), kDiscordTokenVar);
    lines.push_back(fmt::format("Token verified as bot \"{}\" and stored ('{}'). It will not be shown again.",
                                probe->bot_name, kDiscordCredential));
  }

  // 6. Intents the board depends on.
  add_intent_warnings(lines, probe->application_flags);

  // 7. Projects: those given now replace the staged ones.
  const std::filesystem::path staging_path = config::setup_staging_path(config_dir);
  // Projects given now replace the staged list. Without --project, the list staged by an earlier
  // call is used.
  if (!flags.projects.empty()) {
    if (auto refused = stage_projects(config_dir, flags.projects)) return *refused;
  }
  // The list is re-read from the file even after it has just been written, so both cases go
  // through one path.
  const auto projects = staged_projects(staging_path);
  if (!projects) {
    lines.emplace_back(kAskForProjects);
    return joined(lines);
  }

  // 8. Guild.
  std::uint64_t guild_id = 0;
  // An explicit --guild wins even when the probe does not list that guild. One guild is taken as
  // is; none or several end this call with instructions.
  if (flags.guild) {
    guild_id = *flags.guild;
  } else if (probe->guilds.size() == 1) {
    guild_id = probe->guilds.front().id;
  } else if (probe->guilds.empty()) {
    lines.push_back(fmt::format(
        "Bot \"{}\" is not in any server yet. Have the user create the Requests server (a plain new Discord server), "
        "then open this invite link and add the bot to it:",
        probe->bot_name));
    lines.push_back(invite_link(probe->application_id));
    lines.emplace_back("When that's done, run: daemon setup");
    return joined(lines);
  } else {
    lines.emplace_back("Bot is in several servers — which is the Requests server?");
    lines.push_back(format_guild_choices(probe->guilds));
    lines.emplace_back("Re-run: daemon setup \"--guild <id>\"");
    return joined(lines);
  }

  // 9. The registry, written in place.
  const config::DaemonRecord registry{guild_id, *projects, 60};
  const auto text = config::write_daemon_record(registry, config::ListStyle::MultiLine);
  if (!text) return fmt::format("daemon setup: serialize config: {}", text.error().full());
  // Every failure up to here leaves the staging file in place, so a retry finds the Projects still
  // staged.
  if (const Status written = write_file(registry_path, *text); !written)
    return fmt::format("daemon setup: write {}: {}", registry_path.string(), written.error().full());

  // 10. The staging file has done its work; a failure to remove it is harmless.
  std::error_code ignored;
  // The staging file is removed only after the registry is written.
  std::filesystem::remove(staging_path, ignored);

  // 11. Done.
  lines.push_back(fmt::format("Setup complete: guild {} · {} project(s) → {}.", guild_id, projects->size(),
                              registry_path.string()));
  // An empty status binding still adds an empty line to the answer.
  lines.push_back(bindings.status_line ? bindings.status_line(config_dir) : std::string());
  lines.emplace_back(kClosingNote);
  return joined(lines);
}

}  // namespace tess::daemon
