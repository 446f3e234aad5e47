#pragma once

#include <string>

// What `daemon setup` and `daemon status` answer, byte for byte, written out
// once for the unit and the end-to-end tests that expect them.
namespace tess::setup_texts {

// The walk-through when no bot token is stored anywhere (the command line
// prints it with a newline after).
inline const std::string kWalkThrough =
    "daemon setup — no bot token stored yet. Walk the user through the portal:\n"
    "1. Open https://discord.com/developers/applications and click **New Application** (name it e.g. \"Tessary "
    "Hub\").\n"
    "2. **Bot** tab → **Reset Token** → copy the token shown once.\n"
    "3. Still on the Bot tab, under **Privileged Gateway Intents**, enable **SERVER MEMBERS INTENT** and **MESSAGE "
    "CONTENT INTENT** and save.\n"
    "4. Ask the user for: the token, and which repos are Projects (owner/repo).\n"
    "Then run: daemon setup \"--token <TOKEN> --project <owner/repo> [--project ...]\"\n"
    "(Alternative to --token: the user may set TESSARY_DISCORD_TOKEN or store the\n"
    "'tessary-discord-token' credential themselves — setup will pick it up.)";

// A token the fake Discord accepts for "tessary-bot", stored.
inline const std::string kStoredLine =
    "Token verified as bot \"tessary-bot\" and stored ('tessary-discord-token'). It will not be shown again.";

inline const std::string kNotRunning =
    "daemon: not running — the orv daemon's supervisor owns the Hub Daemon's lifecycle (declared as a "
    "ResidentService, start = \"boot\"). Tessary no longer starts, stops or restarts it. Inspect with: orv adapter "
    "service status tessary";

// The last lines of a completed setup.
inline const std::string kClosingNote =
    "The Hub Daemon is supervised by orv (ResidentService, start = \"boot\"), so it comes up on the supervisor's next "
    "reconcile — adapter registration, update-hold release, or the next shell bind. If it stays down, re-register "
    "the adapter to clear a startup latch: orv adapter add <adapter-dir>.";

// After a token was validated but could not be stored.
inline const std::string kNoKeyring =
    "Without a usable keyring, set TESSARY_DISCORD_TOKEN to the token instead (in the environment of this setup and "
    "of the Hub Daemon's service), then run: daemon setup";

}  // namespace tess::setup_texts
