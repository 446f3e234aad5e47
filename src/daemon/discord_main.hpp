#pragma once

#include "daemon/hub_handler.hpp"
#include "daemon/run.hpp"

namespace tess::daemon {

// The daemon's Discord side: the real gateway session and the daemon's event
// handlers, over the given services.
DiscordMain discord_main(HubServices services);

}  // namespace tess::daemon
