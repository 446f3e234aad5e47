#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// A fake of Discord's gateway on 127.0.0.1 (plain WebSocket, or TLS with a
// given certificate): Hello, heartbeat acks, Identify answered with READY,
// dispatches pushed by a test, Resume answered with the missed dispatches in
// order and then RESUMED, and misbehaviour on demand. It keeps one session
// at a time (a new Identify starts a new one) and records every frame it
// receives. Thread-safe: tests drive and read it while a client talks to it.
// The frames it sends follow Discord's shapes: "s" and "t" null on every
// opcode but dispatches, and no "d" where Discord sends none.
namespace tess::fakes {

struct GatewayFrame {
  int connection = 0;   // 1 for the first connection accepted, 2 for the next, …
  std::string text;     // as received
  nlohmann::json json;  // the frame parsed; null when it is not JSON
  int op() const;       // "op", or -1
};

class FakeDiscordGateway {
 public:
  struct Options {
    std::chrono::milliseconds heartbeat_interval{41250};
    // Identify and Resume with another token are closed with 4004.
    std::string token = "fake-discord-token";
    // The bot's user object READY carries; empty: a user of its own.
    nlohmann::json user;
    std::uint64_t application_id = 1;
    std::vector<std::uint64_t> guild_ids;
    // Both set: the gateway speaks TLS with this certificate chain and key (PEM files).
    std::string cert_file;
    std::string key_file;
    // The host named in url() and in READY's resume_gateway_url (it must
    // resolve to 127.0.0.1; "localhost" suits a certificate made for it).
    std::string host = "127.0.0.1";
  };

  FakeDiscordGateway();
  explicit FakeDiscordGateway(Options options);
  ~FakeDiscordGateway();
  FakeDiscordGateway(const FakeDiscordGateway&) = delete;
  FakeDiscordGateway& operator=(const FakeDiscordGateway&) = delete;

  int port() const;
  // "ws://{host}:{port}", or "wss://…" with TLS.
  std::string url() const;

  // --- what a test makes happen ---------------------------------------------
  // Sends a dispatch with the session's next sequence number to the live,
  // identified connection. Without one, a session keeps it for the replay of a
  // Resume; before the first Identify it is sent right after READY.
  void dispatch(const std::string& event, nlohmann::json data);
  // The same with "d" given as text and sent just as it is, for frames no
  // JSON value should hold (nested too deep to copy, say); sent() records
  // such a frame with its "d" as a string holding that text.
  void dispatch_text(const std::string& event, std::string data);
  // Closes the live connection's TCP connection without a closing handshake.
  void drop_connection();
  // Whether heartbeats are acknowledged (they are unless told otherwise).
  void set_acking(bool acking);
  // Asks the client for a heartbeat at once (op 1).
  void request_heartbeat();
  // Tells the client to reconnect (op 7).
  void send_reconnect();
  // Invalid Session (op 9); not resumable also ends the session, so that a
  // Resume of it fails.
  void send_invalid_session(bool resumable);
  // How the fake ends a connection it closes: with the whole closing
  // handshake, or by sending its close frame and resetting the TCP connection
  // at once, without waiting for the client's echo.
  enum class CloseEnding { Handshake, Reset };
  // Closes the live connection with this close code.
  void close_with(std::uint16_t code, CloseEnding ending = CloseEnding::Handshake);
  // Answers every following Identify by closing with this code (none: READY again).
  void close_on_identify(std::optional<std::uint16_t> code, CloseEnding ending = CloseEnding::Handshake);
  // Ends the session, so that the next Resume is refused with Invalid Session (d false).
  void invalidate_session();

  // --- what a test reads ----------------------------------------------------
  std::vector<GatewayFrame> frames() const;  // every frame received, in order
  std::vector<nlohmann::json> sent() const;  // every frame sent, in order
  int connections() const;                   // WebSocket connections accepted so far
  int failed_tls_handshakes() const;
  // The close codes clients sent in closing handshakes, in order.
  std::vector<std::uint16_t> client_close_codes() const;
  std::string session_id() const;  // the current session's id, or empty
  // Waits until `done()` holds, or `timeout` passes; says which. `done` is
  // called afresh after every change of the fake's state (and at least every
  // 20 ms), never under the fake's lock, so it may call the fake.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
  // Waits until `count` frames with opcode `op` have been received.
  bool wait_for_op(int op, std::size_t count, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tess::fakes
