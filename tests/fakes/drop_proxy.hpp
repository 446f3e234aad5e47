#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP/1.1 proxy in front of one upstream server, for the fault of
// a connection that closes after the server acted but before it answered.
namespace tess::fakes {

// Listens on 127.0.0.1 (a port the system chooses) and forwards each request
// to the upstream, writing its answer back on the same kept-alive connection.
// The first request whose method is `drop_method` is forwarded and its answer
// awaited, so the upstream has acted on it; then the client's connection is
// closed without a byte of answer. Later requests are forwarded as usual.
class DropProxy {
 public:
  DropProxy(int upstream_port, std::string drop_method);
  ~DropProxy();
  DropProxy(const DropProxy&) = delete;
  DropProxy& operator=(const DropProxy&) = delete;

  int port() const { return port_; }
  std::string base_url() const;
  // Client connections accepted so far.
  std::size_t connections() const { return connections_; }
  // Whether the drop has happened.
  bool dropped() const { return dropped_; }

 private:
  void accept_loop();
  void serve(int fd);

  int upstream_port_;
  std::string drop_method_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<std::size_t> connections_{0};
  std::mutex mutex_;
  std::set<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tess::fakes
