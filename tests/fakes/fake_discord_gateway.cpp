/*
 * Serves the Discord gateway protocol to tests over WebSocket on a loopback port, plain or TLS, on
 * one I/O thread. Each connection gets a hello, heartbeat acks, READY on identify or a replay on
 * resume, and dispatches numbered and kept in a log for that replay. Public methods post their
 * work to the I/O thread through on_io, so it runs in the order the calls were made; the readers
 * take the mutex and copy the records. Every change a test may wait for bumps `version`, which
 * wait_until watches. Dispatches pushed before any session wait in `early` until the next
 * identify.
 */
#include "fakes/fake_discord_gateway.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace tess::fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using boost::system::error_code;
using Json = nlohmann::json;

// as_tuple hands the error_code back in a tuple instead of throwing, so each await below checks ec
// itself and a failed connection ends its coroutine quietly.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// One client connection, plain or TLS. Lives on the fake's I/O thread only.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  virtual ~Peer() = default;
  virtual void send(std::string text) = 0;
  virtual void close(std::uint16_t code) = 0;
  // Sends a close frame with `code` after the frames already queued, then
  // resets the TCP connection at once, without waiting for the echo.
  virtual void close_and_reset(std::uint16_t code) = 0;
  // Shuts the socket underneath with no close frame, so the client sees the connection end without
  // a close handshake.
  virtual void drop() = 0;
  virtual bool closing() const = 0;  // this side closed or dropped it

  // Numbered in accept order from 1, and copied into each GatewayFrame read from this connection.
  int id = 0;
  bool ready = false;  // identified or resumed: dispatches go to it
};

// Peer over a Beast WebSocket stream on either a plain or a TLS socket, so State can hold either
// kind behind one pointer.
template <class Ws>
class BasicPeer final : public Peer {
 public:
  template <class... Args>
  explicit BasicPeer(Args&&... args) : ws(std::forward<Args>(args)...) {}

  // Queued so that only one async_write is in flight at a time, as a Beast stream requires; text
  // sent after closing is dropped.
  void send(std::string text) override {
    if (closing_) return;
    outbox_.push_back(std::move(text));
    if (!writing_) write_next();
  }

  // async_close runs the close handshake; its handler only keeps the peer alive until then, and
  // its result is ignored.
  void close(std::uint16_t code) override {
    if (closing_) return;
    closing_ = true;
    ws.async_close(websocket::close_reason(code), [self = shared_from_this()](error_code) {});
  }

  // Unlike close, this waits for the outbox: if a write is running, write_next sends the raw frame
  // once the queue drains. Setting closing_ first stops new sends from getting in behind it.
  void close_and_reset(std::uint16_t code) override {
    if (closing_) return;
    closing_ = true;
    reset_code_ = code;
    if (!writing_) write_next();
  }

  // Setting closing_ means serve, when the read then fails, does not record a client close code.
  void drop() override {
    closing_ = true;
    error_code ignored;
    beast::get_lowest_layer(ws).close(ignored);
  }

  bool closing() const override { return closing_; }

  Ws ws;

 private:
  // Each completion pops the frame it wrote and starts the next one, so the string stays in the
  // deque until its write ends; on an error the rest of the queue is thrown away.
  void write_next() {
    if (outbox_.empty()) {
      writing_ = false;
      // std::exchange clears reset_code_ as it is read, so the reset runs once.
      if (reset_code_) reset_after_close_frame(*std::exchange(reset_code_, std::nullopt));
      return;
    }
    writing_ = true;
    ws.async_write(asio::buffer(outbox_.front()),
                   [self = std::static_pointer_cast<BasicPeer>(shared_from_this())](error_code ec, std::size_t) {
                     self->outbox_.pop_front();
                     if (ec) {
                       self->outbox_.clear();
                       self->writing_ = false;
                       return;
                     }
                     self->write_next();
                   });
  }

  // Written past the WebSocket layer, which would wait for the echo: an
  // unmasked final close frame (opcode 8) whose two-byte payload is the code.
  // No delay holds it back, and a zero linger makes the close a reset.
  void reset_after_close_frame(std::uint16_t code) {
    // The handler holds the frame's shared_ptr, so the buffer outlives the write. On TLS,
    // next_layer() is the SSL stream, so the frame goes out encrypted.
    auto frame = std::make_shared<std::array<unsigned char, 4>>(std::array<unsigned char, 4>{
        0x88, 0x02, static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xff)});
    error_code no_delay_failed;  // the frame then goes a little later
    beast::get_lowest_layer(ws).set_option(asio::ip::tcp::no_delay(true), no_delay_failed);
    asio::async_write(ws.next_layer(), asio::buffer(*frame),
                      [self = std::static_pointer_cast<BasicPeer>(shared_from_this()), frame](error_code, std::size_t) {
                        // The socket is closed whether or not writing the frame succeeded.
                        auto& socket = beast::get_lowest_layer(self->ws);
                        error_code ignored;
                        socket.set_option(asio::socket_base::linger(true, 0), ignored);
                        socket.close(ignored);
                      });
  }

  // Frames waiting to go out; writing_ is true while one of them is being written.
  std::deque<std::string> outbox_;
  bool writing_ = false;
  bool closing_ = false;
  std::optional<std::uint16_t> reset_code_;  // a close_and_reset() waiting for the outbox to empty
};

using PlainWs = websocket::stream<asio::ip::tcp::socket>;
using TlsWs = websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>>;

// Snowflake ids travel as decimal strings, e.g. 42 becomes "42".
std::string snowflake_text(std::uint64_t id) { return std::to_string(id); }

}  // namespace

// -1 for a frame that is not JSON, not an object, or has no integer "op"; on_frame's switch
// ignores it.
int GatewayFrame::op() const {
  if (json.is_object() && json.contains("op") && json["op"].is_number_integer()) return json["op"].get<int>();
  return -1;
}

// Shared by the public methods and the I/O thread. Fields from `mutex` down are guarded by it: the
// I/O thread takes it for each frame it handles and each posted task, and the test thread for each
// read or setting.
struct FakeDiscordGateway::State {
  // First member, so that it is destroyed last: the connections that its
  // pending coroutines hold go before it.
  asio::io_context io;
  Options options;
  asio::ip::tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  std::thread thread;
  // The port the OS picked for the loopback listener, fixed once the constructor returns.
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::uint64_t version = 0;  // moves on with every change a waiter may look for
  int failed_tls_handshakes = 0;
  // Every frame read from any connection, in arrival order, tagged with its connection id.
  std::vector<GatewayFrame> frames;
  // Every frame written to any connection, as JSON.
  std::vector<Json> sent;
  int connections = 0;
  // Only codes from closes the client began.
  std::vector<std::uint16_t> close_codes;
  // Whether a heartbeat (op 1) gets an ack (op 11).
  bool acking = true;
  // While set, every identify is answered by closing with this code instead of READY.
  std::optional<std::uint16_t> close_on_identify;
  CloseEnding close_on_identify_ending = CloseEnding::Handshake;
  // The session.
  std::string session_id;
  // Cleared by invalidate_session and by a non-resumable invalid session; while false, resumes are
  // refused and new dispatches wait in `early`.
  bool session_valid = false;
  // The last sequence number given out; identify resets it to 0, so READY is 1.
  std::uint64_t sequence = 0;
  // A dispatch's "d": a JSON value, or text sent just as it is.
  struct Payload {
    Json data;
    std::optional<std::string> text;
  };
  // A dispatch as it goes out: its frame's text, and the frame as `sent` records it.
  struct Dispatch {
    std::uint64_t sequence = 0;
    std::string text;
    Json frame;
  };
  std::vector<Dispatch> log;                           // its dispatches, for replay
  std::vector<std::pair<std::string, Payload>> early;  // pushed before any session
  // Seeded from random_device once per State; it only makes session ids.
  std::mt19937_64 random{std::random_device{}()};
  // The live connection (I/O thread only).
  std::shared_ptr<Peer> live;

  std::string url() const { return std::string(tls ? "wss://" : "ws://") + options.host + ":" + std::to_string(port); }

  // Under `mutex`.
  void touch() {
    // Wakes every wait_until so that it re-checks its predicate.
    ++version;
    changed.notify_all();
  }

  // Under `mutex`, on the I/O thread.
  void emit(Peer& peer, Json frame) {
    // `sent` records the frame even when the peer is closing and send() drops it.
    peer.send(frame.dump());
    sent.push_back(std::move(frame));
  }

  // Under `mutex`, on the I/O thread.
  void emit(Peer& peer, const Dispatch& dispatch) {
    peer.send(dispatch.text);
    sent.push_back(dispatch.frame);
  }

  static void close(Peer& peer, std::uint16_t code, CloseEnding ending) {
    if (ending == CloseEnding::Reset)
      peer.close_and_reset(code);
    else
      peer.close(code);
  }

  // Non-dispatch frames carry null s and t; callers add "d" where the op has one.
  static Json control(int op) { return {{"op", op}, {"s", nullptr}, {"t", nullptr}}; }

  // Text is put into the frame unparsed, and `sent` records it as a string,
  // so that a test can send what no JSON value here could hold or copy.
  Dispatch next_dispatch(const std::string& event, Payload payload) {
    Dispatch out;
    // Each dispatch takes the next number, so a session's sequences run 1, 2, 3 with no gaps.
    out.sequence = ++sequence;
    out.frame = {{"op", 0}, {"s", out.sequence}, {"t", event}};
    // The frame's dump loses its closing brace and the text is appended: at sequence 3, event "X"
    // with text [1,2] goes out as {"op":0,"s":3,"t":"X","d":[1,2]}.
    if (payload.text) {
      out.text = out.frame.dump();
      out.text.pop_back();
      out.text += ",\"d\":" + *payload.text + "}";
      out.frame["d"] = std::move(*payload.text);
      return out;
    }
    // A null payload leaves "d" out altogether, as RESUMED goes out.
    if (!payload.data.is_null()) out.frame["d"] = std::move(payload.data);
    out.text = out.frame.dump();
    return out;
  }

  // Without a valid session the dispatch waits unnumbered; with one it is numbered and logged even
  // when no connection is ready, so a later resume can replay it.
  void push_dispatch(const std::string& event, Payload payload) {
    if (session_id.empty() || !session_valid) {
      early.emplace_back(event, std::move(payload));
      return;
    }
    log.push_back(next_dispatch(event, std::move(payload)));
    if (live && live->ready) emit(*live, log.back());
  }

  Json user() const {
    // The READY user: options.user when set, otherwise a bot with id "1".
    if (!options.user.is_null()) return options.user;
    return {
        {"id", "1"},  {"username", "fake-bot"}, {"discriminator", "0"}, {"global_name", nullptr}, {"avatar", nullptr},
        {"bot", true}};
  }

  void on_identify(Peer& peer, const Json& data) {
    // A wrong token, or data that is not an object, closes with 4004 and leaves any session as it
    // was.
    if (!data.is_object() || data.value("token", "") != options.token) return peer.close(4004);
    if (close_on_identify) return close(peer, *close_on_identify, close_on_identify_ending);
    std::uniform_int_distribution<std::uint64_t> pick;
    // Two random 64-bit halves, 16 hex digits each, make a 32-character id; the 33rd byte holds
    // snprintf's terminator.
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(pick(random)),
                  static_cast<unsigned long long>(pick(random)));
    session_id = id;
    session_valid = true;
    // A new identify starts a fresh log, so dispatches of an older session can no longer be
    // replayed.
    sequence = 0;
    log.clear();
    peer.ready = true;
    Json guilds = Json::array();
    for (const std::uint64_t g : options.guild_ids)
      guilds.push_back({{"id", snowflake_text(g)}, {"unavailable", true}});
    Json ready = {{"v", 10},
                  {"user", user()},
                  {"guilds", guilds},
                  {"session_id", session_id},
                  {"resume_gateway_url", url()},
                  {"application", {{"id", snowflake_text(options.application_id)}, {"flags", 0}, {"flags_new", "0"}}}};
    if (data.contains("shard")) ready["shard"] = data["shard"];
    log.push_back(next_dispatch("READY", Payload{std::move(ready), std::nullopt}));
    emit(peer, log.back());
    // Dispatches pushed before the session go out after READY, numbered 2, 3, … in the order
    // pushed; taking them out first leaves `early` empty for the next session.
    auto waiting = std::move(early);
    early.clear();
    for (auto& [event, payload] : waiting) push_dispatch(event, std::move(payload));
  }

  void on_resume(Peer& peer, const Json& data) {
    if (!data.is_object() || data.value("token", "") != options.token) return peer.close(4004);
    // Resuming needs a valid session, the same session_id and an unsigned seq; anything else gets
    // op 9 with d false, and the connection stays open but not ready.
    const bool known = session_valid && data.value("session_id", "") == session_id && data.contains("seq") &&
                       data["seq"].is_number_unsigned();
    if (!known) {
      Json frame = control(9);
      frame["d"] = false;
      return emit(peer, std::move(frame));
    }
    const std::uint64_t seen = data["seq"].get<std::uint64_t>();
    peer.ready = true;
    // With the log at 1 to 5 and seq 3, dispatches 4 and 5 are sent again, then RESUMED as 6.
    for (const Dispatch& dispatch : log)
      if (dispatch.sequence > seen) emit(peer, dispatch);
    // RESUMED takes a sequence number but is not logged, so a later resume never replays it.
    emit(peer, next_dispatch("RESUMED", Payload{}));
  }

  void on_frame(Peer& peer, const std::string& text) {
    // Each frame is recorded, and version bumped, before it is acted on, so a waiting test sees it
    // even when the answer closes the connection; unparseable text keeps its text with null json.
    GatewayFrame frame;
    frame.connection = peer.id;
    frame.text = text;
    frame.json = Json::parse(text, nullptr, false);
    if (frame.json.is_discarded()) frame.json = nullptr;
    const int op = frame.op();
    const Json data = frame.json.is_object() && frame.json.contains("d") ? frame.json["d"] : Json();
    frames.push_back(std::move(frame));
    touch();
    // Only heartbeat, identify and resume get an answer; every other op is recorded and ignored.
    switch (op) {
      case 1:
        if (acking) emit(peer, control(11));
        break;
      case 2:
        on_identify(peer, data);
        break;
      case 6:
        on_resume(peer, data);
        break;
      default:
        break;
    }
  }

  // Runs one connection from its TLS handshake to its last read; the coroutine owns the peer, so
  // the peer lives until serve and its pending handlers end.
  template <class Ws>
  awaitable<void> serve(std::shared_ptr<BasicPeer<Ws>> peer) {
    auto& ws = peer->ws;
    if constexpr (std::is_same_v<Ws, TlsWs>) {
      // A failed TLS handshake is counted and the connection dropped before any WebSocket traffic.
      auto [ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, kNoThrow);
      if (ec) {
        std::lock_guard lock(mutex);
        ++failed_tls_handshakes;
        touch();
        co_return;
      }
    }
    // The handshake must finish within 5 s; with no idle timeout and no pings from this side, a
    // silent client is kept until it closes.
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = std::chrono::seconds(5);
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws.set_option(limits);
    if (auto [ec] = co_await ws.async_accept(kNoThrow); ec) co_return;
    ws.text(true);
    {
      std::lock_guard lock(mutex);
      // Each accepted connection becomes live in place of any older one; the older one still reads
      // and records frames but gets none of the later dispatches or of the frames the public
      // methods send.
      peer->id = ++connections;
      live = peer;
      Json hello = control(10);
      // The interval's count() goes out as a bare number.
      hello["d"] = {{"heartbeat_interval", options.heartbeat_interval.count()}};
      emit(*peer, std::move(hello));
      touch();
    }
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      auto [ec, size] = co_await ws.async_read(buffer, kNoThrow);
      // The lock is held while the frame is handled, so a reader sees a frame and the answers to
      // it together.
      std::lock_guard lock(mutex);
      if (ec) {
        // Only a close the client began is recorded, with the code it sent; read errors and closes
        // begun here record nothing.
        if (ec == websocket::error::closed && !peer->closing()) close_codes.push_back(ws.reason().code);
        // A newer connection may already be live; live is cleared only if it is still this one.
        if (live == peer) live.reset();
        touch();
        co_return;
      }
      on_frame(*peer, beast::buffers_to_string(buffer.data()));
    }
  }

  // Ends on the first accept error; each socket gets its own serve coroutine on the same
  // io_context, so every connection runs on the one I/O thread.
  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      if (tls) {
        auto peer = std::make_shared<BasicPeer<TlsWs>>(std::move(socket), *tls);
        asio::co_spawn(io, serve(std::move(peer)), asio::detached);
      } else {
        auto peer = std::make_shared<BasicPeer<PlainWs>>(std::move(socket));
        asio::co_spawn(io, serve(std::move(peer)), asio::detached);
      }
    }
  }

  // Runs `f` under the lock on the I/O thread, after what was asked before it.
  template <class F>
  void on_io(F f) {
    // One thread runs io, so tasks run in posting order; the lambda captures `this`, so the State
    // must outlive the task.
    asio::post(io, [this, f = std::move(f)]() mutable {
      std::lock_guard lock(mutex);
      f();
    });
  }
};

FakeDiscordGateway::FakeDiscordGateway() : FakeDiscordGateway(Options{}) {}

FakeDiscordGateway::FakeDiscordGateway(Options options) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  if (!s.options.cert_file.empty() && !s.options.key_file.empty()) {
    s.tls.emplace(asio::ssl::context::tls_server);
    error_code ec;
    s.tls->use_certificate_chain_file(s.options.cert_file, ec);
    if (!ec) s.tls->use_private_key_file(s.options.key_file, asio::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("fake Discord gateway: cannot load the certificate: " + ec.message());
  }
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(asio::socket_base::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  asio::co_spawn(s.io, s.accept_loop(), asio::detached);
  s.thread = std::thread([&s] { s.io.run(); });
}

// Stopping io leaves the pending coroutines unrun; after the join nothing runs on the I/O thread,
// so live can be released here, and the rest goes with State, io last.
FakeDiscordGateway::~FakeDiscordGateway() {
  State& s = *state_;
  s.io.stop();
  if (s.thread.joinable()) s.thread.join();
  s.live.reset();
}

int FakeDiscordGateway::port() const { return state_->port; }
std::string FakeDiscordGateway::url() const { return state_->url(); }

// Returns at once; the push runs later on the I/O thread, in call order with the other posted
// calls, so a test waits on sent() to see it.
void FakeDiscordGateway::dispatch(const std::string& event, nlohmann::json data) {
  State& s = *state_;
  s.on_io([&s, event, data = std::move(data)]() mutable {
    s.push_dispatch(event, State::Payload{std::move(data), std::nullopt});
  });
}

// The text goes into the frame as "d" without being checked as JSON.
void FakeDiscordGateway::dispatch_text(const std::string& event, std::string data) {
  State& s = *state_;
  s.on_io([&s, event, data = std::move(data)]() mutable {
    s.push_dispatch(event, State::Payload{nullptr, std::move(data)});
  });
}

void FakeDiscordGateway::drop_connection() {
  State& s = *state_;
  s.on_io([&s] {
    if (s.live) s.live->drop();
  });
}

// Takes the lock directly instead of posting, so it applies to the next heartbeat handled, ahead
// of any tasks already queued; close_on_identify does the same.
void FakeDiscordGateway::set_acking(bool acking) {
  std::lock_guard lock(state_->mutex);
  state_->acking = acking;
}

void FakeDiscordGateway::request_heartbeat() {
  State& s = *state_;
  s.on_io([&s] {
    if (s.live) s.emit(*s.live, State::control(1));
  });
}

void FakeDiscordGateway::send_reconnect() {
  State& s = *state_;
  s.on_io([&s] {
    if (s.live) s.emit(*s.live, State::control(7));
  });
}

// A non-resumable invalid session ends the session even when no connection is live; the frame
// itself goes only to the live one.
void FakeDiscordGateway::send_invalid_session(bool resumable) {
  State& s = *state_;
  s.on_io([&s, resumable] {
    if (!resumable) s.session_valid = false;
    if (!s.live) return;
    Json frame = State::control(9);
    frame["d"] = resumable;
    s.emit(*s.live, std::move(frame));
  });
}

void FakeDiscordGateway::close_with(std::uint16_t code, CloseEnding ending) {
  State& s = *state_;
  s.on_io([&s, code, ending] {
    if (s.live) State::close(*s.live, code, ending);
  });
}

void FakeDiscordGateway::close_on_identify(std::optional<std::uint16_t> code, CloseEnding ending) {
  std::lock_guard lock(state_->mutex);
  state_->close_on_identify = code;
  state_->close_on_identify_ending = ending;
}

// The id, sequence and log stay, but new dispatches wait in `early` and resumes are refused until
// the next identify.
void FakeDiscordGateway::invalidate_session() {
  State& s = *state_;
  s.on_io([&s] { s.session_valid = false; });
}

// Copies under the lock, so a caller may read while the I/O thread appends.
std::vector<GatewayFrame> FakeDiscordGateway::frames() const {
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

std::vector<nlohmann::json> FakeDiscordGateway::sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

int FakeDiscordGateway::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

std::vector<std::uint16_t> FakeDiscordGateway::client_close_codes() const {
  std::lock_guard lock(state_->mutex);
  return state_->close_codes;
}

// Empty while the session is invalid, even though the old id is kept.
std::string FakeDiscordGateway::session_id() const {
  std::lock_guard lock(state_->mutex);
  return state_->session_valid ? state_->session_id : std::string();
}

// done() runs with the mutex released, since it may call frames() or sent(), which lock it. `seen`
// is taken before that, so a change during done() ends the next wait at once. Each wait lasts at
// most 20 ms, so a predicate that reads something `version` does not track is still re-checked.
// With a zero timeout, done() runs once and then false comes back.
bool FakeDiscordGateway::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  State& s = *state_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(s.mutex);
  for (;;) {
    const std::uint64_t seen = s.version;
    lock.unlock();
    if (done()) return true;
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    s.changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)),
                         [&] { return s.version != seen; });
  }
}

// Counts frames of that op across all connections; op 2 with count 2 waits for two identifies.
bool FakeDiscordGateway::wait_for_op(int op, std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        std::size_t seen = 0;
        for (const auto& f : frames()) seen += f.op() == op ? 1 : 0;
        return seen >= count;
      },
      timeout);
}

int FakeDiscordGateway::failed_tls_handshakes() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed_tls_handshakes;
}

}  // namespace tess::fakes
