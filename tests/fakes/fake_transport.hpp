#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "http/transport.hpp"

// The HTTP seam in memory, for tests that check what goes over the wire
// without a server.
namespace tess::fakes {

// Every agent made by `factory()` answers from one shared script, in order,
// and records each request it is asked to send and the options it was made with.
class FakeTransport {
 public:
  FakeTransport();

  // Answers taken in order, one per request.
  void answer(http::Response response);
  void answer(long status, std::string body, http::HeaderList headers = {});
  // A transport failure (no response) described by `text`.
  void answer_failure(std::string text);
  // The answer to every request once the script is used up. Without one, such
  // a request is a transport failure "no scripted answer left".
  void answer_always(http::Response response);

  http::AgentFactory factory() const;

  // Requests in the order they were sent, by any agent.
  const std::vector<http::Request>& requests() const;
  // The options of each agent made, in order.
  const std::vector<http::AgentOptions>& agents() const;

 private:
  struct Script {
    std::deque<Result<http::Response>> answers;
    std::optional<http::Response> always;
    std::vector<http::Request> requests;
    std::vector<http::AgentOptions> agents;
  };
  std::shared_ptr<Script> script_;
};

}  // namespace tess::fakes
