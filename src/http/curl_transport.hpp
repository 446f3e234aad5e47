#pragma once

#include "http/transport.hpp"

namespace tess::http {

// A libcurl agent. One easy handle lives as long as the agent and is reused for
// every request, so consecutive reads (GET, HEAD) from one host share a
// kept-alive connection. Every other method goes out on a connection of its
// own, closed after the answer: libcurl never resends it by itself. When
// redirects are followed, credentials are never carried to another host, port
// or scheme.
class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(AgentOptions options);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<Response> send(const Request& request) override;

 private:
  AgentOptions options_;
  void* handle_;  // CURL*; kept opaque so no other file includes curl
};

}  // namespace tess::http
