#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "daemon/watch_pass.hpp"

// In-memory stand-ins for the daemon's tests.
namespace tess::daemon::test {

// Records every delivery; answers by endpoint from a table (accepted with an
// empty reply for any endpoint not in it).
class ScriptedDelivery final : public WatchDelivery {
 public:
  struct Call {
    std::string endpoint;
    std::string body;
  };

  void answer(const std::string& endpoint, DeliveryOutcome outcome) { answers_[endpoint] = std::move(outcome); }
  DeliveryOutcome watch_deliver(const std::string& endpoint, const std::string& body) override {
    calls.push_back({endpoint, body});
    auto found = answers_.find(endpoint);
    return found == answers_.end() ? DeliveryOutcome(std::string()) : found->second;
  }

  std::vector<Call> calls;

 private:
  std::map<std::string, DeliveryOutcome> answers_;
};

}  // namespace tess::daemon::test
