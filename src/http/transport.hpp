#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace tess::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Response headers, looked up without regard to the case of their names.
class Headers {
 public:
  void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  void clear() { items_.clear(); }
  std::optional<std::string> get(std::string_view name) const;
  const HeaderList& items() const { return items_; }

 private:
  HeaderList items_;
};

struct Request {
  std::string method = "GET";
  std::string url;     // full URL, query included
  HeaderList headers;  // sent in this order
  std::optional<std::string> body;
  // Read at most this many body bytes; the rest is dropped and `truncated` set.
  std::optional<std::size_t> max_body;
  // Ask for a compressed answer (gzip); the body handed back is always decoded.
  bool accept_compressed = false;
  // This exchange's whole time limit (connect, send, read), in place of the
  // agent's own; none: the agent's. A caller that cannot wait long sets it.
  std::optional<std::chrono::milliseconds> timeout;
};

// Any answer with a status line, 2xx to 5xx alike; a status of 400 or above is a
// status failure that the caller interprets.
struct Response {
  long status = 0;
  Headers headers;
  std::string body;
  bool truncated = false;
};

struct AgentOptions {
  std::chrono::milliseconds timeout{30000};  // whole exchange: connect, send, read
  bool follow_redirects = true;
};

// One HTTP agent. A transport failure (no usable response: name lookup,
// connection, TLS, time limit, broken stream) is an error whose text describes it.
// A request is sent at most once: no transport failure leads to a second
// attempt, so a write the server may already have acted on is never repeated.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> send(const Request& request) = 0;
};

using AgentFactory = std::function<std::unique_ptr<Transport>(const AgentOptions&)>;

// Builds libcurl agents.
AgentFactory curl_agent_factory();

// The kind of a refused exchange that every service we call shares: 401
// Unauthorized, 404 NotFound, 429 RateLimited, any other 4xx Refused,
// anything else Other.
Error::Kind status_kind(long status);

}  // namespace tess::http
