#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "discord/gateway.hpp"

namespace boost::asio::ssl {
class context;
}

// One WebSocket connection of the gateway client, plain or over TLS, behind
// one interface. Each kind lives in a file of its own: Beast's operations
// instantiated for coroutines make these the costliest files to compile, and
// apart they build side by side.
namespace tess::discord {

class GatewayConnection : public std::enable_shared_from_this<GatewayConnection> {
 public:
  virtual ~GatewayConnection() = default;
  // Resolves, connects and performs the TLS and WebSocket handshakes.
  virtual boost::asio::awaitable<boost::system::error_code> open(const GatewayEndpoint& endpoint,
                                                                 std::chrono::milliseconds timeout) = 0;
  virtual boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read(
      boost::beast::flat_buffer& buffer) = 0;
  virtual boost::asio::awaitable<boost::system::error_code> write(const std::string& text) = 0;
  // Starts the closing handshake with `code`, once; the pending read ends
  // when it is done (or when the handshake time limit passes).
  virtual void close(std::uint16_t code) = 0;
  // Drops the transport at once: every pending operation fails.
  virtual void abort() = 0;
  // The close code of the close frame the server sent, once a read has seen
  // it, whatever the closing handshake met after it (a server that resets the
  // connection right after its close frame makes the echo fail, and the read
  // then ends with a transport error instead of websocket::error::closed).
  // 0 while no close frame (or one without a code) has been read.
  virtual std::uint16_t close_code() const = 0;
  bool opened() const { return opened_; }

 protected:
  bool opened_ = false;
  bool closing_ = false;
};

// Both run all of their work on `executor`, which must be a strand.
std::shared_ptr<GatewayConnection> make_plain_gateway_connection(boost::asio::any_io_executor executor);
// `context` outlives the connection's stream, which holds on to it.
std::shared_ptr<GatewayConnection> make_tls_gateway_connection(boost::asio::any_io_executor executor,
                                                               std::shared_ptr<boost::asio::ssl::context> context);

}  // namespace tess::discord
