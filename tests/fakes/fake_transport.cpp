/*
 * Implements FakeTransport by keeping every script and record in one shared Script behind one
 * mutex. Each agent from factory() holds a shared_ptr to that Script, so agents keep working after
 * the FakeTransport is gone and all their requests land in one record. A request goes through
 * Script::next, which records it, its time limit and, once stamp_with was called, its clock time,
 * then picks a route answer, the next in-order answer, the always answer or a failure. The setters
 * and readers take the same mutex, and readers return copies.
 */
#include "fakes/fake_transport.hpp"

#include <algorithm>
#include <utility>

namespace tess::fakes {

struct FakeTransport::Script {
  std::mutex mutex;
  std::string base;
  std::deque<Result<http::Response>> answers;
  std::optional<http::Response> always;
  // Per route: its answers, and how many of its requests were answered.
  std::map<std::string, std::vector<http::Response>, std::less<>> routes;
  std::map<std::string, std::size_t, std::less<>> taken;
  Clock* stamps = nullptr;
  std::vector<http::Request> requests;
  std::vector<SteadyTime> sent_at;
  std::vector<http::AgentOptions> agents;
  std::vector<std::chrono::milliseconds> limits;

  std::string path_of(const http::Request& request) const {
    std::string_view url = request.url;
    if (!base.empty() && url.substr(0, base.size()) == base) url.remove_prefix(base.size());
    return std::string(url.substr(0, url.find('?')));
  }

  Result<http::Response> next(const http::Request& request, const http::AgentOptions& agent) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    // The recorded limit is the request's own timeout when set, else the timeout of the agent that
    // sent it.
    limits.push_back(request.timeout.value_or(agent.timeout));
    if (stamps != nullptr) sent_at.push_back(stamps->steady_now());
    const std::string route = request.method + " " + path_of(request);
    if (auto found = routes.find(route); found != routes.end() && !found->second.empty()) {
      std::size_t& answered = taken[route];
      // The index sticks at the last answer: with answers A and B, requests one to three get A, B,
      // B. `answered` keeps counting past the end, so an answer C added after those three is
      // picked at once, since min(3, 2) is 2.
      const http::Response& response = found->second[std::min(answered, found->second.size() - 1)];
      ++answered;
      return response;
    }
    if (!answers.empty()) {
      auto answer = std::move(answers.front());
      answers.pop_front();
      return answer;
    }
    // Copied, so the always answer serves any number of requests.
    if (always) return *always;
    return fail("no scripted answer left");
  }
};

namespace {

http::Response response_of(long status, std::string body, http::HeaderList headers = {}) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  for (auto& [name, value] : headers) response.headers.add(std::move(name), std::move(value));
  return response;
}

// Each agent forwards every send to a closure that already holds the shared Script and that
// agent's options.
class ScriptedAgent final : public http::Transport {
 public:
  explicit ScriptedAgent(std::function<Result<http::Response>(const http::Request&)> next) : next_(std::move(next)) {}
  Result<http::Response> send(const http::Request& request) override { return next_(request); }

 private:
  std::function<Result<http::Response>(const http::Request&)> next_;
};

}  // namespace

FakeTransport::FakeTransport(std::string base) : script_(std::make_shared<Script>()) {
  script_->base = std::move(base);
}

void FakeTransport::answer(http::Response response) {
  std::lock_guard lock(script_->mutex);
  script_->answers.emplace_back(std::move(response));
}

void FakeTransport::answer(long status, std::string body, http::HeaderList headers) {
  answer(response_of(status, std::move(body), std::move(headers)));
}

void FakeTransport::answer_failure(std::string text) {
  std::lock_guard lock(script_->mutex);
  script_->answers.emplace_back(fail(std::move(text)));
}

void FakeTransport::answer_always(http::Response response) {
  std::lock_guard lock(script_->mutex);
  script_->always = std::move(response);
}

void FakeTransport::answer_always(long status, std::string body) {
  answer_always(response_of(status, std::move(body)));
}

void FakeTransport::answer(const std::string& route, long status, std::string body) {
  std::lock_guard lock(script_->mutex);
  script_->routes[route].push_back(response_of(status, std::move(body)));
}

// The count restarts so that answers added later with answer(route, ...) follow this one in order,
// one request at a time.
void FakeTransport::replace(const std::string& route, long status, std::string body) {
  std::lock_guard lock(script_->mutex);
  script_->routes[route] = {response_of(status, std::move(body))};
  script_->taken[route] = 0;
}

// Only a pointer is kept; the clock must outlive every request sent from now on.
void FakeTransport::stamp_with(Clock& clock) {
  std::lock_guard lock(script_->mutex);
  script_->stamps = &clock;
}

http::AgentFactory FakeTransport::factory() const {
  // Each agent's options are recorded when the agent is made, and bound into it so next() can fall
  // back to their timeout.
  return [script = script_](const http::AgentOptions& options) -> std::unique_ptr<http::Transport> {
    {
      std::lock_guard lock(script->mutex);
      script->agents.push_back(options);
    }
    return std::make_unique<ScriptedAgent>(
        [script, options](const http::Request& request) { return script->next(request, options); });
  };
}

std::vector<http::Request> FakeTransport::requests() const {
  std::lock_guard lock(script_->mutex);
  return script_->requests;
}

std::vector<http::Request> FakeTransport::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(script_->mutex);
  std::vector<http::Request> found;
  for (const http::Request& request : script_->requests)
    if (request.method == method && script_->path_of(request) == path) found.push_back(request);
  return found;
}

std::string FakeTransport::path_of(const http::Request& request) const {
  std::lock_guard lock(script_->mutex);
  return script_->path_of(request);
}

std::vector<SteadyTime> FakeTransport::sent_at() const {
  std::lock_guard lock(script_->mutex);
  return script_->sent_at;
}

std::vector<std::chrono::milliseconds> FakeTransport::limits() const {
  std::lock_guard lock(script_->mutex);
  return script_->limits;
}

std::vector<http::AgentOptions> FakeTransport::agents() const {
  std::lock_guard lock(script_->mutex);
  return script_->agents;
}

// Linear search with exact, case-sensitive names; a repeated header gives its first value.
std::optional<std::string> header_of(const http::Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return std::nullopt;
}

json::Value json_body(const http::Request& request) {
  if (!request.body) return nullptr;
  // Parsing without exceptions yields a discarded value for malformed text rather than throwing.
  return json::Value::parse(*request.body, nullptr, false);
}

}  // namespace tess::fakes
