#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "http/transport.hpp"

// The HTTP seam in memory, for tests that check what goes over the wire
// without a server.
namespace tess::fakes {

// The one recording transport of the tests. Every agent made by `factory()`
// answers from one shared script and records each request it is asked to send
// and the options it was made with. A request takes, in this order: the next
// answer of its route, when its route has answers (see `answer(route, ...)`);
// else the next answer of the in-order script; else the answer given to
// `answer_always`; else it fails with "no scripted answer left". Safe to use
// from any number of threads; what it hands back are copies.
class FakeTransport {
 public:
  // `base`: the beginning of the URLs whose routes are named by their path
  // after it; the other URLs' routes are named by the whole URL.
  explicit FakeTransport(std::string base = {});

  // The in-order script: answers taken in order, one per request.
  void answer(http::Response response);
  void answer(long status, std::string body, http::HeaderList headers = {});
  // A transport failure (no response) described by `text`.
  void answer_failure(std::string text);
  // The answer to every request that nothing else answers.
  void answer_always(http::Response response);
  void answer_always(long status, std::string body);

  // Answers by route, "METHOD /path" with the path's query left out: the
  // route's requests take its answers in order, and the last one answers every
  // request after it (also one added later).
  void answer(const std::string& route, long status, std::string body);
  // Answers every later request of the route with this one alone.
  void replace(const std::string& route, long status, std::string body);

  // Notes the clock's monotonic time at every request sent from now on.
  void stamp_with(Clock& clock);

  http::AgentFactory factory() const;

  // Requests in the order they were sent, by any agent.
  std::vector<http::Request> requests() const;
  // Those of one route, in order: `path` as routes name it.
  std::vector<http::Request> requests_to(std::string_view method, std::string_view path) const;
  // The route path of a request: its URL after the base, without the query.
  std::string path_of(const http::Request& request) const;
  // The clock's monotonic time of each request sent since `stamp_with`.
  std::vector<SteadyTime> sent_at() const;
  // The options of each agent made, in order.
  std::vector<http::AgentOptions> agents() const;
  // The time limit of each request sent, in order: the request's own, else
  // that of the agent that sent it.
  std::vector<std::chrono::milliseconds> limits() const;

 private:
  struct Script;
  std::shared_ptr<Script> script_;
};

// The value of the request's first header with this name (compared exactly).
std::optional<std::string> header_of(const http::Request& request, std::string_view name);
// The request's body read as JSON; null for none, discarded for anything else.
json::Value json_body(const http::Request& request);

}  // namespace tess::fakes
