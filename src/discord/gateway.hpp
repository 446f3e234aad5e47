#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "discord/events.hpp"
#include "discord/models.hpp"

// The Discord gateway: one shard's WebSocket session (JSON encoding, API v10,
// no compression) that identifies, keeps itself alive and hands every
// dispatch to one sink.
namespace tess::discord {

// One dispatch (op 0) as the gateway sent it.
struct GatewayDispatch {
  std::string name;            // "t", e.g. "MESSAGE_CREATE"
  json::Value data;            // "d"
  std::uint64_t sequence = 0;  // "s"
  // Why the frame could not be read as JSON (it nests too deep, say) when
  // only its "op", "s" and "t" could; `data` is then null.
  std::optional<Error> unreadable;
};

struct GatewayOptions {
  std::string token;  // sent in Identify and Resume only; never in an error text
  std::uint32_t intents = 0;
  std::uint32_t shard_id = 0;
  std::uint32_t shard_count = 1;
  // The wait after an Invalid Session before identifying or resuming again:
  // a random time between the two (Discord asks for 1 to 5 seconds).
  std::chrono::milliseconds invalid_session_wait_min{1000};
  std::chrono::milliseconds invalid_session_wait_max{5000};
  // The wait before reconnecting after a close or a failed connection; it
  // doubles with each further attempt that fails before the session is ready
  // again, up to the maximum.
  std::chrono::milliseconds reconnect_delay{1000};
  std::chrono::milliseconds reconnect_delay_max{60000};
  // The limit on connecting (TCP, TLS and WebSocket handshakes), on the close
  // handshake, and on the server's Hello after connecting.
  std::chrono::milliseconds handshake_timeout{30000};
  // What the client's own waits go by: heartbeats, the waits before
  // reconnecting, the limits on connecting and on the Hello, the send limit
  // (the WebSocket layer's own handshake timeouts follow real time). None:
  // the system's clock.
  std::shared_ptr<Clock> clock;
};

// Where a gateway address leads: "ws://" or "wss://", the host, the port
// (80 or 443 unless given) and the request target with the query
// "?v=10&encoding=json" (the path kept, "/" when there is none; any query of
// the address dropped).
struct GatewayEndpoint {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;
};

Result<GatewayEndpoint> parse_gateway_url(std::string_view url);

// The meaning of a close code after which Discord will not take the session
// again (4004, 4010, 4011, 4012, 4013, 4014); none for any other code.
std::optional<std::string_view> fatal_close_meaning(std::uint16_t code);

// Receives every dispatch, READY and RESUMED included, in sequence order, on
// the gateway's own strand. It must not block: work goes to a task of its own.
using DispatchSink = std::function<void(GatewayDispatch)>;

// One shard's gateway session. `url` is the address from `GET /gateway/bot`
// ("wss://…"; "ws://" is accepted for loopback tests); the query
// "?v=10&encoding=json" is added here. `wss://` verifies the peer and its host
// name against OpenSSL's default verify paths (SSL_CERT_FILE and
// SSL_CERT_DIR are honoured).
//
// run() connects, identifies and keeps the session going: heartbeats with the
// first one jittered and every ack checked (a missed ack is a dead connection,
// closed and resumed), an immediate heartbeat when asked, Resume on the
// session's resume address after a drop, a fresh Identify after a
// non-resumable Invalid Session, reconnects with backoff after other closes,
// and at most 120 frames sent per 60 seconds. It completes with an error on a
// fatal close code (4004, 4010, 4011, 4012, 4013, 4014; the error says which)
// and with success once stop() was called.
class Gateway {
 public:
  Gateway(boost::asio::any_io_executor executor, std::string url, GatewayOptions options, DispatchSink sink);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  boost::asio::awaitable<Status> run();
  // Ends run() without error; safe from any thread.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tess::discord
