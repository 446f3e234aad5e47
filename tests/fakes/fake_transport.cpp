#include "fakes/fake_transport.hpp"

#include <functional>
#include <utility>

namespace tess::fakes {
namespace {

class ScriptedAgent final : public http::Transport {
 public:
  using Next = std::function<Result<http::Response>(const http::Request&)>;
  explicit ScriptedAgent(Next next) : next_(std::move(next)) {}
  Result<http::Response> send(const http::Request& request) override { return next_(request); }

 private:
  Next next_;
};

}  // namespace

FakeTransport::FakeTransport() : script_(std::make_shared<Script>()) {}

void FakeTransport::answer(http::Response response) { script_->answers.emplace_back(std::move(response)); }

void FakeTransport::answer(long status, std::string body, http::HeaderList headers) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  for (auto& [name, value] : headers) response.headers.add(std::move(name), std::move(value));
  answer(std::move(response));
}

void FakeTransport::answer_failure(std::string text) { script_->answers.emplace_back(fail(std::move(text))); }

void FakeTransport::answer_always(http::Response response) { script_->always = std::move(response); }

http::AgentFactory FakeTransport::factory() const {
  return [script = script_](const http::AgentOptions& options) -> std::unique_ptr<http::Transport> {
    script->agents.push_back(options);
    return std::make_unique<ScriptedAgent>([script](const http::Request& request) -> Result<http::Response> {
      script->requests.push_back(request);
      if (script->answers.empty()) {
        if (script->always) return *script->always;
        return fail("no scripted answer left");
      }
      auto next = std::move(script->answers.front());
      script->answers.pop_front();
      return next;
    });
  };
}

const std::vector<http::Request>& FakeTransport::requests() const { return script_->requests; }

const std::vector<http::AgentOptions>& FakeTransport::agents() const { return script_->agents; }

}  // namespace tess::fakes
