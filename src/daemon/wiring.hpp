#pragma once

#include "daemon/run.hpp"

namespace tess::daemon {

// The real services of a daemon process: the process environment, the
// Secret Service keyring, the configured GitHub endpoints, child processes,
// the system clock and operating-system threads. This build has no Discord
// client: its Discord side fails at once with "discord client build: not
// available in this build", which leaves the daemon in watch-only mode.
DaemonServices system_daemon_services();

}  // namespace tess::daemon
