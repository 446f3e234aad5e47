/*
 * Forwards raw HTTP/1.1 requests from loopback clients to one upstream server and withholds
 * exactly one answer. The constructor binds a port and starts accept_loop on its own thread. For
 * each client, accept_loop records the socket in open_fds_ under mutex_ and starts a serve worker.
 * serve parses requests with read_request, replays them through a kept-alive httplib client, and
 * writes each answer back with answer_bytes and send_all. stopping_ and dropped_ are atomics
 * shared by every thread. The destructor stops the listener, joins the acceptor, shuts the client
 * sockets and joins the workers, in that order.
 */
#include "fakes/drop_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace tess::fakes {
namespace {

struct ProxiedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Header names compare case-insensitively. Only ASCII letters are folded.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Headers that describe one hop, or the body's framing, which the proxy sets itself.
bool hop_header(std::string_view name) {
  // These headers are stripped in both directions. answer_bytes writes its own Content-Length from
  // the body it holds.
  for (std::string_view hop : {"host", "connection", "keep-alive", "content-length", "transfer-encoding",
                               "content-encoding", "accept-encoding", "expect"})
    if (iequals(name, hop)) return true;
  return false;
}

// Reads more of the stream into `buffer`; false at its end or on an error.
bool fill(int fd, std::string& buffer) {
  char chunk[16384];
  for (;;) {
    // recv returning 0 (the peer closed) is handled like an error, so both give false. Only EINTR
    // retries.
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next request on the connection; none at its end or when it cannot be read
// (a chunked request body, which the clients under test never send, included).
std::optional<ProxiedRequest> read_request(int fd, std::string& buffer) {
  // Bytes after the blank line stay in buffer for the body or for the next pipelined request. The
  // caller must therefore keep one buffer per connection across calls.
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!fill(fd, buffer)) return std::nullopt;
  const std::string head = buffer.substr(0, end);
  buffer.erase(0, end + 4);

  ProxiedRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string_view first = std::string_view(head).substr(0, line_end);
  const auto space = first.find(' ');
  const auto second_space = first.find(' ', space + 1);
  // The request line needs two spaces, so "GET /x?a=1 HTTP/1.1" gives method GET and target
  // /x?a=1. The version is not kept.
  if (space == std::string_view::npos || second_space == std::string_view::npos) return std::nullopt;
  request.method = std::string(first.substr(0, space));
  request.target = std::string(first.substr(space + 1, second_space - space - 1));

  // A request without Content-Length has an empty body.
  std::size_t length = 0;
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // On the last header line the find returns npos, so substr runs to the end and the loop stops
    // after it. Lines without a colon are skipped.
    const std::string_view line = std::string_view(head).substr(start, line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "transfer-encoding")) return std::nullopt;
    if (iequals(name, "content-length") &&
        std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc())
      return std::nullopt;
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  // Blocks until the whole body has arrived. For example, Content-Length 12 with 5 bytes buffered
  // reads until 12 are there.
  while (buffer.size() < length)
    if (!fill(fd, buffer)) return std::nullopt;
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return request;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string answer_bytes(const httplib::Response& response) {
  // An empty reason phrase from upstream is replaced with "Answer" so the status line stays well
  // formed.
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    (response.reason.empty() ? std::string("Answer") : response.reason) + "\r\n";
  for (const auto& [name, value] : response.headers)
    if (!hop_header(name)) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
  out += response.body;
  return out;
}

}  // namespace

DropProxy::DropProxy(int upstream_port, std::string drop_method)
    : upstream_port_(upstream_port), drop_method_(std::move(drop_method)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port. getsockname then reads the chosen one back into
  // address.
  address.sin_port = 0;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  socklen_t size = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;  // port() stays 0: nothing listens
  port_ = ntohs(address.sin_port);
  // The acceptor starts only after port_ is set, and only if every socket step succeeded.
  acceptor_ = std::thread([this] { accept_loop(); });
}

DropProxy::~DropProxy() {
  // stopping_ is set before the listener is shut down, so accept_loop returns instead of retrying
  // or serving a late connection.
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  {
    std::lock_guard lock(mutex_);
    // Shutting the client sockets makes workers blocked in recv see end of stream and leave their
    // loops. No thread adds to workers_ after the acceptor is joined, so the join loop sees the
    // final list.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
}

std::string DropProxy::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DropProxy::accept_loop() {
  for (;;) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR && !stopping_) continue;
      return;
    }
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    // The fd is inserted before its worker starts. The worker erases it under the same mutex, so
    // the erase cannot come first.
    std::lock_guard lock(mutex_);
    open_fds_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void DropProxy::serve(int fd) {
  httplib::Client upstream("127.0.0.1", upstream_port_);
  upstream.set_keep_alive(true);
  // URL encoding is off so the client's target is forwarded byte for byte.
  upstream.set_url_encode(false);
  std::string buffer;
  while (!stopping_) {
    auto request = read_request(fd, buffer);
    if (!request) break;
    httplib::Request forwarded;
    forwarded.method = request->method;
    forwarded.path = request->target;
    for (auto& [name, value] : request->headers)
      if (!hop_header(name)) forwarded.headers.emplace(name, value);
    forwarded.body = std::move(request->body);
    // exchange lets only one request across all connections be dropped. Its upstream answer is
    // still awaited before the connection closes.
    const bool drop = request->method == drop_method_ && !dropped_.exchange(true);
    auto answer = upstream.send(forwarded);
    if (drop || !answer || !send_all(fd, answer_bytes(*answer))) break;
  }
  std::lock_guard lock(mutex_);
  // The fd leaves open_fds_ under the lock before it is closed, so the destructor never shuts down
  // a number already closed here.
  open_fds_.erase(fd);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace tess::fakes
