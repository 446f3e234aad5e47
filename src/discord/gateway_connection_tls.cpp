/*
 * Builds the TLS gateway connection: the shared connection template over a Beast SSL stream,
 * keeping hold of the caller's SSL context.
 */
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "discord/gateway_connection_stream.hpp"

namespace tess::discord {

std::shared_ptr<GatewayConnection> make_tls_gateway_connection(boost::asio::any_io_executor executor,
                                                               std::shared_ptr<boost::asio::ssl::context> context) {
  using Stream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
  // The connection declares its context before its stream, so the stream is destroyed first and
  // never outlives the context it refers to.
  return std::make_shared<connection_detail::BasicConnection<Stream>>(std::move(executor), std::move(context));
}

}  // namespace tess::discord
