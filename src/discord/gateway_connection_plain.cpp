/*
 * Builds the plain-TCP gateway connection: the shared Beast WebSocket connection template, given
 * no TLS context.
 */
#include "discord/gateway_connection_stream.hpp"

namespace tess::discord {

std::shared_ptr<GatewayConnection> make_plain_gateway_connection(boost::asio::any_io_executor executor) {
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  return std::make_shared<connection_detail::BasicConnection<Stream>>(std::move(executor), nullptr);
}

}  // namespace tess::discord
