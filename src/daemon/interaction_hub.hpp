#pragma once

#include <memory>

#include "daemon/hub_handler.hpp"
#include "interactions/hub.hpp"

namespace tess::daemon {

// What the interaction handlers reach of the daemon, for one event task: the
// board and identity read under their locks (copies only), the board
// operations and direct calls over the gateway's REST client, the services'
// GitHub client factory, HTTP agents and clock, and reconcile cycles started
// as tasks of their own or run on the calling thread.
interactions::Hub interaction_hub(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context);

}  // namespace tess::daemon
