#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "daemon/hub_handler.hpp"
#include "discord/events.hpp"

// The handlers of the message, reaction and interaction events. Each runs as
// a task of its own per event, reads the handler state without writing it
// and logs its own outcome.
namespace tess::daemon {

// MESSAGE_CREATE: the new message.
boost::asio::awaitable<void> on_message(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                        discord::MessageCreate event);
// MESSAGE_UPDATE: the update event (no message cache is kept).
boost::asio::awaitable<void> on_message_update(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                               discord::MessageUpdate event);
// MESSAGE_DELETE: channel id, message id, optional guild id.
boost::asio::awaitable<void> on_message_delete(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                               discord::MessageDelete event);
// MESSAGE_REACTION_ADD: the reaction.
boost::asio::awaitable<void> on_reaction_add(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                             discord::ReactionAdd event);
// INTERACTION_CREATE: a slash command, a button, a select menu or a modal submit.
boost::asio::awaitable<void> on_interaction(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                            discord::Interaction event);

}  // namespace tess::daemon
