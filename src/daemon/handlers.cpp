#include "daemon/handlers.hpp"

// Placeholders: the interaction work replaces these bodies with the Seed,
// edit, reaction and interaction handling. Until then every such event is
// received and ignored.
namespace tess::daemon {

boost::asio::awaitable<void> on_message(std::shared_ptr<HubHandler>, GatewayContext, discord::MessageCreate) {
  co_return;
}

boost::asio::awaitable<void> on_message_update(std::shared_ptr<HubHandler>, GatewayContext, discord::MessageUpdate) {
  co_return;
}

boost::asio::awaitable<void> on_message_delete(std::shared_ptr<HubHandler>, GatewayContext, discord::MessageDelete) {
  co_return;
}

boost::asio::awaitable<void> on_reaction_add(std::shared_ptr<HubHandler>, GatewayContext, discord::ReactionAdd) {
  co_return;
}

boost::asio::awaitable<void> on_interaction(std::shared_ptr<HubHandler>, GatewayContext, discord::Interaction) {
  co_return;
}

}  // namespace tess::daemon
