#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/error.hpp"
#include "daemon/hub_handler.hpp"
#include "discord/events.hpp"

// The handlers of the message, reaction, role and interaction events. Each
// runs as a task of its own per event (a role event is applied at once, in
// the gateway's order) and reads the handler state without writing it. What
// the interactions do is logged by them; what escapes them is each handler's
// failure, which the event's task logs (route_dispatch).
namespace tess::daemon {

// MESSAGE_CREATE: the new message.
boost::asio::awaitable<Status> on_message(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                          discord::MessageCreate event);
// MESSAGE_UPDATE: the update event (no message cache is kept).
boost::asio::awaitable<Status> on_message_update(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                                 discord::MessageUpdate event);
// MESSAGE_DELETE: channel id, message id, optional guild id.
boost::asio::awaitable<Status> on_message_delete(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                                 discord::MessageDelete event);
// MESSAGE_REACTION_ADD: the reaction.
boost::asio::awaitable<Status> on_reaction_add(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                               discord::ReactionAdd event);
// GUILD_ROLE_CREATE, GUILD_ROLE_UPDATE and GUILD_ROLE_DELETE: a role of the
// configured guild made, renamed or deleted is told to the role names the
// capability checks read (HubServices::role_names), so that they follow it
// without waiting for the next listing. Another guild's role, or any role
// with no guild configured, changes nothing. Only a map update under the
// names' own lock: it runs on the gateway's strand, in the gateway's order.
// Never fails and logs nothing.
Status on_guild_role(const HubHandler& handler, const GatewayContext& context, discord::GuildRoleChange event);
// INTERACTION_CREATE: a slash command, a button, a select menu or a modal submit.
boost::asio::awaitable<Status> on_interaction(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                              discord::Interaction event);

}  // namespace tess::daemon
