#include "discord/gateway.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <deque>
#include <exception>
#include <random>
#include <utility>
#include <variant>

#include "core/clock.hpp"
#include "discord/clock_wait.hpp"
#include "discord/gateway_connection.hpp"
#include "discord/gateway_send_limiter.hpp"

namespace tess::discord {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using boost::system::error_code;
using std::chrono::milliseconds;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Gateway opcodes.
constexpr int kOpDispatch = 0;
constexpr int kOpHeartbeat = 1;
constexpr int kOpIdentify = 2;
constexpr int kOpResume = 6;
constexpr int kOpReconnect = 7;
constexpr int kOpInvalidSession = 9;
constexpr int kOpHello = 10;
constexpr int kOpHeartbeatAck = 11;

// The close code this client sends when it leaves a connection meaning to
// resume: anything but 1000 and 1001, which would end the session.
constexpr std::uint16_t kCloseToResume = 4900;
// Close codes after which the session is gone but a fresh Identify may follow.
constexpr std::uint16_t kCloseInvalidSequence = 4007;
constexpr std::uint16_t kCloseSessionTimedOut = 4009;
// The shortest heartbeat interval taken from a Hello, so that a nonsense
// value cannot make the client spin.
constexpr milliseconds kMinHeartbeatInterval{10};

// How one connection ended, which decides what the next one does.
struct End {
  enum class Kind {
    Stopped,          // stop() was called
    Fatal,            // a close code that ends the gateway
    Reconnect,        // op 7: reconnect and resume at once
    InvalidSession,   // op 9: wait, then resume or identify
    Dropped,          // the connection broke, closed or went silent: resume after a delay
    ConnectFailed,    // no WebSocket came up, or no Hello arrived
    SessionRejected,  // a close code that ends the session but not the gateway: identify after a delay
  };
  Kind kind = Kind::Dropped;
  std::uint16_t code = 0;
  bool resumable = false;
};

std::string heartbeat_frame(const std::optional<std::uint64_t>& sequence) {
  json::Value frame = {{"op", kOpHeartbeat}, {"d", nullptr}};
  if (sequence) frame["d"] = *sequence;
  return json::dump_compact(frame);
}

}  // namespace

Result<GatewayEndpoint> parse_gateway_url(std::string_view url) {
  const auto invalid = [&] { return failf("invalid gateway address {}", json::debug_quoted(url)); };
  GatewayEndpoint out;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return invalid();
  }
  const std::size_t path_at = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_at);
  std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
  path = path.substr(0, path.find_first_of("?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return invalid();
  out.port = out.tls ? "443" : "80";
  if (authority.front() == '[') {  // an IPv6 literal
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return invalid();
    out.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority.front() != ':') return invalid();
    if (!authority.empty()) out.port = std::string(authority.substr(1));
  } else {
    const std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) out.port = std::string(authority.substr(colon + 1));
  }
  if (out.host.empty() || out.port.empty() || out.port.size() > 5 ||
      !std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return invalid();
  out.target = std::string(path.empty() ? "/" : path) + "?v=10&encoding=json";
  return out;
}

std::optional<std::string_view> fatal_close_meaning(std::uint16_t code) {
  switch (code) {
    case 4004:
      return "authentication failed: the bot token was refused";
    case 4010:
      return "invalid shard";
    case 4011:
      return "sharding required";
    case 4012:
      return "invalid API version";
    case 4013:
      return "invalid intents";
    case 4014:
      return "disallowed intents: the application is not allowed a privileged intent it asked for";
    default:
      return std::nullopt;
  }
}

struct Gateway::Impl : std::enable_shared_from_this<Gateway::Impl> {
  // What one connection shares between its reader, heartbeat and writer.
  struct Link {
    std::shared_ptr<GatewayConnection> connection;
    std::deque<std::string> outbox;
    asio::steady_timer outbox_ready;
    GatewaySendLimiter limiter;
    bool acked = true;
    std::optional<End> end;

    Link(asio::any_io_executor executor, std::shared_ptr<GatewayConnection> c, Clock& clock)
        : connection(std::move(c)), outbox_ready(executor), limiter(clock) {}

    void send(std::string frame) {
      outbox.push_back(std::move(frame));
      outbox_ready.cancel();
    }
    // Ends the connection for `why`: the first reason given is the one kept.
    void finish(End why, bool hard, std::uint16_t close_code) {
      if (!end) end = why;
      if (hard)
        connection->abort();
      else
        connection->close(close_code);
    }
  };

  Impl(asio::any_io_executor executor, std::string url, GatewayOptions options, DispatchSink sink)
      : strand_(asio::make_strand(executor)),
        url_(std::move(url)),
        options_(std::move(options)),
        sink_(std::move(sink)),
        clock_(options_.clock ? options_.clock : std::make_shared<SystemClock>()),
        stop_signal_(strand_),
        random_(std::random_device{}()) {}

  asio::any_io_executor strand_;
  std::string url_;
  GatewayOptions options_;
  DispatchSink sink_;
  std::shared_ptr<Clock> clock_;

  // The session, kept across connections for Resume.
  std::string session_id_;
  std::string resume_url_;
  std::optional<std::uint64_t> sequence_;

  bool stopped_ = false;
  Link* link_ = nullptr;            // the live connection, if any
  asio::steady_timer stop_signal_;  // cancelled by stop(), which ends a wait between connections
  int failures_ = 0;                // connections in a row that ended before the session was ready
  std::mt19937_64 random_;

  void forget_session() {
    session_id_.clear();
    resume_url_.clear();
    sequence_.reset();
  }

  void stop_on_strand() {
    stopped_ = true;
    stop_signal_.cancel();
    if (link_) link_->finish(End{End::Kind::Stopped}, false, websocket::close_code::normal);
  }

  milliseconds random_between(milliseconds low, milliseconds high) {
    if (high <= low) return low;
    std::uniform_int_distribution<std::int64_t> pick(low.count(), high.count());
    return milliseconds(pick(random_));
  }

  milliseconds backoff() {
    milliseconds delay = options_.reconnect_delay;
    for (int i = 0; i < failures_ && delay < options_.reconnect_delay_max; ++i) delay *= 2;
    ++failures_;
    return std::min(delay, options_.reconnect_delay_max);
  }

  std::string identify_frame() const {
    const json::Value frame = {{"op", kOpIdentify},
                               {"d",
                                {{"token", options_.token},
                                 {"intents", options_.intents},
                                 {"shard", {options_.shard_id, options_.shard_count}},
                                 {"properties", {{"os", "linux"}, {"browser", "tessary"}, {"device", "tessary"}}}}}};
    return json::dump_compact(frame);
  }

  std::string resume_frame() const {
    const json::Value frame = {
        {"op", kOpResume},
        {"d", {{"token", options_.token}, {"session_id", session_id_}, {"seq", sequence_.value_or(0)}}}};
    return json::dump_compact(frame);
  }

  awaitable<Status> run() {
    try {
      co_return co_await run_loop();
    } catch (const std::exception& e) {
      co_return failf("gateway client failed: {}", e.what());
    }
  }

  awaitable<Status> run_loop() {
    if (auto endpoint = parse_gateway_url(url_); !endpoint) co_return fail(std::move(endpoint).error());
    for (;;) {
      if (stopped_) co_return Status{};
      const bool resume = !session_id_.empty() && !resume_url_.empty();
      auto endpoint = parse_gateway_url(resume ? resume_url_ : url_);
      if (!endpoint) {  // a resume address Discord gave that cannot be used: start afresh
        forget_session();
        continue;
      }
      const End end = co_await run_connection(*endpoint, resume);
      if (stopped_ || end.kind == End::Kind::Stopped) co_return Status{};
      milliseconds wait{0};
      switch (end.kind) {
        case End::Kind::Fatal:
          co_return failf("closed by Discord with code {} ({})", end.code, *fatal_close_meaning(end.code));
        case End::Kind::Reconnect:
          break;
        case End::Kind::InvalidSession:
          if (!end.resumable) forget_session();
          wait = random_between(options_.invalid_session_wait_min, options_.invalid_session_wait_max);
          break;
        case End::Kind::SessionRejected:
          forget_session();
          wait = backoff();
          break;
        case End::Kind::Dropped:
        case End::Kind::ConnectFailed:
        case End::Kind::Stopped:
          wait = backoff();
          break;
      }
      if (wait.count() > 0) {
        using namespace asio::experimental::awaitable_operators;
        auto pause = wait_for(*clock_, wait) || until_stopped();
        co_await std::move(pause);
      }
    }
  }

  // Ends once stop() was called.
  awaitable<void> until_stopped() {
    if (stopped_) co_return;
    stop_signal_.expires_at(asio::steady_timer::time_point::max());
    co_await stop_signal_.async_wait(kNoThrow);
  }

  std::shared_ptr<GatewayConnection> make_connection(const GatewayEndpoint& endpoint) {
    if (!endpoint.tls) return make_plain_gateway_connection(strand_);
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ignored;
    // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR; a failure here
    // leaves no trusted roots, and the handshake then fails verification.
    context->set_default_verify_paths(ignored);
    context->set_verify_mode(asio::ssl::verify_peer, ignored);
    return make_tls_gateway_connection(strand_, std::move(context));
  }

  // One connection from its handshake to its end.
  awaitable<End> run_connection(const GatewayEndpoint& endpoint, bool resume) {
    using namespace asio::experimental::awaitable_operators;
    Link current(strand_, make_connection(endpoint), *clock_);
    link_ = &current;
    struct Unlink {
      Impl* self;
      ~Unlink() { self->link_ = nullptr; }
    } unlink{this};

    auto opening = current.connection->open(endpoint, options_.handshake_timeout) || expire(options_.handshake_timeout);
    const auto opened = co_await std::move(opening);
    if (opened.index() != 0 || std::get<0>(opened)) {
      current.connection->abort();
      co_return current.end.value_or(End{End::Kind::ConnectFailed});
    }
    if (current.end) {  // stopped while connecting
      current.connection->abort();
      co_return *current.end;
    }
    beast::flat_buffer buffer;
    auto greeting = read_hello(current, buffer) || expire(options_.handshake_timeout);
    const auto hello = co_await std::move(greeting);
    if (hello.index() != 0 || !std::get<0>(hello)) {
      current.finish(End{End::Kind::ConnectFailed}, true, 0);
      co_return *current.end;
    }
    current.send(resume ? resume_frame() : identify_frame());
    auto session = read_frames(current, buffer) || beat(current, *std::get<0>(hello)) || write_frames(current);
    co_await std::move(session);
    co_return current.end.value_or(End{End::Kind::Dropped});
  }

  awaitable<void> expire(milliseconds after) { co_await wait_for(*clock_, after); }

  // Reads up to the Hello and answers its heartbeat interval; none when the
  // connection ends first.
  awaitable<std::optional<milliseconds>> read_hello(Link& current, beast::flat_buffer& buffer) {
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
      buffer.clear();
      auto [ec, size] = co_await current.connection->read(buffer);
      if (ec) co_return std::nullopt;
      auto frame = json::parse(beast::buffers_to_string(buffer.data()));
      if (!frame || !frame->is_object() || frame->value("op", -1) != kOpHello) continue;
      const json::Value& data = (*frame)["d"];
      if (!data.is_object() || !data.contains("heartbeat_interval") || !data["heartbeat_interval"].is_number())
        co_return std::nullopt;
      const double interval = data["heartbeat_interval"].get<double>();
      co_return std::max(kMinHeartbeatInterval, milliseconds(static_cast<std::int64_t>(std::min(interval, 1e9))));
    }
  }

  awaitable<void> read_frames(Link& current, beast::flat_buffer& buffer) {
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
      buffer.clear();
      auto [ec, size] = co_await current.connection->read(buffer);
      if (ec) {
        // A close frame Discord sent decides, whatever the closing handshake
        // met after it: a server that resets the connection right after its
        // close frame fails the echo, and the read ends with that error.
        const std::uint16_t code = current.connection->close_code();
        if (fatal_close_meaning(code))
          current.end = End{End::Kind::Fatal, code};
        else if (code == kCloseInvalidSequence || code == kCloseSessionTimedOut)
          current.end = current.end.value_or(End{End::Kind::SessionRejected, code});
        if (!current.end) current.end = End{End::Kind::Dropped};
        current.connection->abort();
        co_return;
      }
      on_frame(current, beast::buffers_to_string(buffer.data()));
    }
  }

  void on_frame(Link& current, const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed) return on_unreadable(text, std::move(parsed).error());
    // A frame that is not a JSON object is ignored, as is an unknown opcode.
    if (!parsed->is_object()) return;
    json::Value& frame = *parsed;
    const json::Value& op = frame["op"];
    if (!op.is_number_integer()) return;
    switch (op.get<int>()) {
      case kOpDispatch:
        return on_dispatch(frame, std::nullopt);
      case kOpHeartbeat:
        return current.send(heartbeat_frame(sequence_));
      case kOpHeartbeatAck:
        current.acked = true;
        return;
      case kOpReconnect:
        return current.finish(End{End::Kind::Reconnect}, false, kCloseToResume);
      case kOpInvalidSession: {
        const json::Value& d = frame["d"];
        const bool resumable = d.is_boolean() && d.get<bool>();
        return current.finish(End{End::Kind::InvalidSession, 0, resumable}, false, kCloseToResume);
      }
      default:
        return;
    }
  }

  // A frame the JSON reader refuses (one nested too deep, say) may still be
  // a dispatch whose envelope reads: it goes on as unreadable, so that the
  // event is reported like any other it cannot read and the sequence number
  // stays in step. Anything else is ignored.
  void on_unreadable(const std::string& text, Error why) {
    auto envelope = json::parse_members(text, {"op", "s", "t"});
    if (!envelope) return;
    const json::Value& op = (*envelope)["op"];
    if (!op.is_number_integer() || op.get<std::int64_t>() != kOpDispatch) return;
    on_dispatch(*envelope, std::move(why));
  }

  void on_dispatch(json::Value& frame, std::optional<Error> unreadable) {
    GatewayDispatch dispatch;
    if (const json::Value& s = frame["s"]; s.is_number_unsigned()) {
      dispatch.sequence = s.get<std::uint64_t>();
      sequence_ = dispatch.sequence;
    }
    if (const json::Value& t = frame["t"]; t.is_string()) dispatch.name = t.get<std::string>();
    dispatch.data = std::move(frame["d"]);
    dispatch.unreadable = std::move(unreadable);
    if (dispatch.name == "READY") {
      if (auto ready = read_ready(dispatch.data)) {
        session_id_ = ready->session_id;
        resume_url_ = ready->resume_gateway_url;
      } else {
        forget_session();
      }
      failures_ = 0;
    } else if (dispatch.name == "RESUMED") {
      failures_ = 0;
    }
    try {
      sink_(std::move(dispatch));
    } catch (...) {
      // The sink promises not to throw; should it, the session goes on.
    }
  }

  awaitable<void> beat(Link& current, milliseconds interval) {
    co_await asio::this_coro::throw_if_cancelled(false);
    // The first heartbeat comes at a random point of the first interval, so
    // that many clients reconnecting at once do not beat in step.
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    milliseconds wait = std::chrono::duration_cast<milliseconds>(interval * jitter(random_));
    for (;;) {
      const bool reached = co_await wait_for(*clock_, wait);
      if (!reached) co_return;
      if (!current.acked) {  // the last heartbeat went unanswered: the connection is dead
        current.finish(End{End::Kind::Dropped}, true, 0);
        co_return;
      }
      current.acked = false;
      current.send(heartbeat_frame(sequence_));
      wait = interval;
    }
  }

  awaitable<void> write_frames(Link& current) {
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
      while (current.outbox.empty()) {
        current.outbox_ready.expires_at(asio::steady_timer::time_point::max());
        co_await current.outbox_ready.async_wait(kNoThrow);
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
      }
      if (const auto delay = current.limiter.reserve(); delay.count() > 0) {
        const bool reached = co_await wait_for(*clock_, delay);
        if (!reached) co_return;
      }
      const std::string frame = std::move(current.outbox.front());
      current.outbox.pop_front();
      if (auto ec = co_await current.connection->write(frame)) {
        current.finish(End{End::Kind::Dropped}, true, 0);
        co_return;
      }
    }
  }
};

Gateway::Gateway(boost::asio::any_io_executor executor, std::string url_, GatewayOptions options_, DispatchSink sink_)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(url_), std::move(options_), std::move(sink_))) {}

Gateway::~Gateway() { stop(); }

boost::asio::awaitable<Status> Gateway::run() {
  // Every operand of a co_await below is a named local: g++ 12 may destroy a
  // temporary of a co_await expression twice.
  const std::shared_ptr<Impl> impl = impl_;
  auto on_strand = boost::asio::co_spawn(impl->strand_, impl->run(), boost::asio::use_awaitable);
  co_return co_await std::move(on_strand);
}

void Gateway::stop() {
  boost::asio::post(impl_->strand_, [impl = impl_] { impl->stop_on_strand(); });
}

}  // namespace tess::discord
