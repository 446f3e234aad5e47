#pragma once

// The gateway connection over one Beast WebSocket stream type; included only
// by the two files that instantiate it, one for each kind of stream.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "discord/gateway_connection.hpp"

namespace tess::discord::connection_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using boost::system::error_code;
using std::chrono::milliseconds;

inline constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

template <class Ws>
class BasicConnection final : public GatewayConnection {
 public:
  // `context` is null for a plain connection.
  BasicConnection(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> context)
      : resolver_(executor), context_(std::move(context)), ws_(make_stream(executor)) {
    // Called as a close frame is read, before the echo is sent: the code is
    // kept here whether or not the rest of the closing handshake succeeds.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) close_code_ = ws_.reason().code;
    });
  }

  awaitable<error_code> open(const GatewayEndpoint& endpoint, milliseconds timeout) override {
    auto [resolve_error, results] = co_await resolver_.async_resolve(endpoint.host, endpoint.port, kNoThrow);
    if (resolve_error) co_return resolve_error;
    auto& tcp = beast::get_lowest_layer(ws_);
    tcp.expires_after(timeout);
    auto [connect_error, connected] = co_await tcp.async_connect(results, kNoThrow);
    if (connect_error) co_return connect_error;
    if constexpr (kTls) {
      // Server Name Indication for a host name; an address literal has none.
      error_code not_address;
      asio::ip::make_address(endpoint.host, not_address);
      if (not_address && SSL_ctrl(ws_.next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                                  TLSEXT_NAMETYPE_host_name, const_cast<char*>(endpoint.host.c_str())) != 1)
        co_return error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
      ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
      auto [tls_error] = co_await ws_.next_layer().async_handshake(asio::ssl::stream_base::client, kNoThrow);
      if (tls_error) co_return tls_error;
    }
    tcp.expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = timeout;
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(beast::http::field::user_agent, "tessary"); }));
    const bool default_port = endpoint.port == (kTls ? "443" : "80");
    const std::string host = default_port ? endpoint.host : endpoint.host + ":" + endpoint.port;
    auto [handshake_error] = co_await ws_.async_handshake(host, endpoint.target, kNoThrow);
    if (handshake_error) co_return handshake_error;
    ws_.text(true);
    opened_ = true;
    co_return error_code{};
  }

  awaitable<std::tuple<error_code, std::size_t>> read(beast::flat_buffer& buffer) override {
    auto [ec, size] = co_await ws_.async_read(buffer, kNoThrow);
    // The answer to a close of our own may be read by the closing handshake
    // itself, which calls no control callback.
    if (ec == websocket::error::closed) close_code_ = ws_.reason().code;
    co_return std::tuple{ec, size};
  }

  awaitable<error_code> write(const std::string& text) override {
    auto [ec, written] = co_await ws_.async_write(asio::buffer(text), kNoThrow);
    co_return ec;
  }

  void close(std::uint16_t code) override {
    if (!opened_) return abort();
    if (closing_) return;
    closing_ = true;
    ws_.async_close(websocket::close_reason(code), [self = shared_from_this()](error_code) {});
  }

  void abort() override {
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  std::uint16_t close_code() const override { return close_code_; }

 private:
  static constexpr bool kTls = !std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>;

  Ws make_stream(asio::any_io_executor executor) {
    if constexpr (kTls)
      return Ws(executor, *context_);
    else
      return Ws(executor);
  }

  asio::ip::tcp::resolver resolver_;
  std::shared_ptr<asio::ssl::context> context_;  // outlives the stream that uses it
  Ws ws_;
  std::uint16_t close_code_ = 0;  // see close_code()
};

}  // namespace tess::discord::connection_detail
