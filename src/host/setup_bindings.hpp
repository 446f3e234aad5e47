#pragma once

#include "daemon/setup.hpp"
#include "host/services.hpp"
#include "shell/context.hpp"

// `daemon setup` wired to the process services, for both of its callers: the
// command line's `tessary daemon setup ...` and the shell's structured
// `daemon` op `setup`, so the two behave alike.
namespace tess::host {

// The Discord REST base of the endpoints, the process's HTTP agents, the
// Discord token lookup (TESSARY_DISCORD_TOKEN, then the keyring credential
// 'tessary-discord-token'), the keyring write of that credential and the
// daemon status line. `services` must outlive the bindings.
daemon::SetupBindings setup_bindings(const Services& services);

// The setup flow as the shell context carries it.
shell::DaemonSetup daemon_setup(const Services& services);

}  // namespace tess::host
