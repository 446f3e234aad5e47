/*
 * Starts Prism's mock server as a child process, reads its port from the log file it writes, and
 * wraps libcurl agents so every request sent to it is recorded. The same log file feeds log() and
 * wait_for_base_url, which polls it while exited() reaps the child so that a crashed server ends
 * the wait early. The recording agent lets hooks change the outgoing request and the returned
 * answer. Install checks compare the version in node_modules with the one the manifest pins.
 */
#include "fakes/prism_server.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "core/json.hpp"
#include "fakes/spawn_program.hpp"

extern char** environ;

namespace tess::fakes {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrismPackage = "@stoplight/prism-cli";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The string at `keys` in the JSON file at `path`, or empty when there is none.
std::string json_string_at(const fs::path& path, const std::vector<std::string>& keys) {
  // An unreadable or missing file reads as empty text, which fails to parse and gives an empty
  // string, as does any key whose parent is not an object.
  auto parsed = json::parse(read_text(path));
  if (!parsed) return "";
  const json::Value* at = &*parsed;
  for (const auto& key : keys) {
    if (!at->is_object() || !at->contains(key)) return "";
    at = &(*at)[key];
  }
  return at->is_string() ? at->get<std::string>() : "";
}

// Forwards to a real agent and records every exchange.
class RecordingAgent final : public http::Transport {
 public:
  RecordingAgent(std::unique_ptr<http::Transport> inner, std::vector<PrismExchange>* log,
                 const PrismRecordingHooks& hooks)
      : inner_(std::move(inner)), log_(log), hooks_(hooks) {}

  Result<http::Response> send(const http::Request& request) override {
    // Method, URL and Accept are taken before the prepare hook runs, so the log shows the request
    // as the caller made it, not as prepare changed it.
    PrismExchange e{request.method, request.url, "", 0, "", {}, ""};
    for (const auto& [name, value] : request.headers)
      if (name == "Accept") e.accept = value;
    http::Request sent = request;
    if (hooks_.prepare) hooks_.prepare(sent);
    auto response = inner_->send(sent);
    if (!response) {
      e.transport_error = response.error().full();
    } else {
      e.status = response->status;
      e.body = response->body.substr(0, 600);
      if (auto header = response->headers.get("sl-violations"))
        e.request_violations = prism_request_violations(*header);
      // The answer hook runs after status, body and violations were copied, so the log keeps
      // Prism's own answer while the client gets the changed one.
      if (hooks_.answer) hooks_.answer(request, *response);
    }
    log_->push_back(std::move(e));
    return response;
  }

 private:
  std::unique_ptr<http::Transport> inner_;
  std::vector<PrismExchange>* log_;
  PrismRecordingHooks hooks_;
};

}  // namespace

http::AgentFactory prism_recording_agents(std::vector<PrismExchange>* log, PrismRecordingHooks hooks) {
  return [log, hooks = std::move(hooks)](const http::AgentOptions& options) -> std::unique_ptr<http::Transport> {
    return std::make_unique<RecordingAgent>(http::curl_agent_factory()(options), log, hooks);
  };
}

std::optional<std::string> prism_install_problem(const fs::path& dir, const fs::path& pinned_manifest) {
  const std::string pinned = json_string_at(pinned_manifest, {"dependencies", kPrismPackage});
  if (pinned.empty()) return "no pinned Prism version in " + pinned_manifest.string();
  const std::string installed =
      json_string_at(dir / "node_modules" / "@stoplight" / "prism-cli" / "package.json", {"version"});
  // A version other than the pinned one and a missing .bin/prism launcher are both reported; an
  // absent package.json shows as found none.
  if (installed != pinned || !fs::exists(dir / "node_modules" / ".bin" / "prism"))
    return "Prism " + pinned + " is not installed in " + dir.string() + " (found " +
           (installed.empty() ? std::string("none") : installed) + "): run scripts/install-deps";
  return std::nullopt;
}

std::vector<std::string> prism_request_violations(const std::string& header) {
  // Prism cuts a header longer than about 8 KiB and puts "Too many
  // violations! " before it; the cut text is no longer JSON, so it is searched
  // for a violation located in the request instead.
  constexpr std::string_view kCutPrefix = "Too many violations! ";
  constexpr std::string_view kInRequest = R"("location":["request")";
  if (std::string_view(header).starts_with(kCutPrefix)) {
    if (header.find(kInRequest) == std::string::npos) return {};
    return {"violations in the request, among many: " + header};
  }
  std::vector<std::string> out;
  auto parsed = json::parse(header);
  if (!parsed || !parsed->is_array()) return {"unreadable sl-violations header: " + header};
  for (const auto& v : *parsed) {
    const auto location = v.contains("location") ? v["location"] : json::Value();
    // Only entries whose location array starts with "request" are kept; those about Prism's
    // generated response are dropped.
    if (location.is_array() && !location.empty() && location[0] == "request") out.push_back(json::dump_compact(v));
  }
  return out;
}

PrismServer::PrismServer(const fs::path& prism, const fs::path& description, const fs::path& log,
                         const std::vector<std::string>& extra_args)
    : log_(log) {
  // Port 0 lets the system pick a free port, which Prism then prints in its log.
  std::vector<std::string> args = {prism.string(), "mock", "-h", "127.0.0.1", "-p", "0"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.push_back(description.string());
  // Prism's colours would garble its log.
  std::vector<std::string> env = {"FORCE_COLOR=0"};
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("FORCE_COLOR=")) env.emplace_back(*e);
  // A process group of its own lets the destructor signal Prism and any children it starts with
  // one kill on the negative pid.
  pid_ = spawn_program(args, env, log, log, /*own_group=*/true);
}

PrismServer::~PrismServer() {
  if (pid_ <= 0 || exited_) return;
  ::kill(-pid_, SIGTERM);
  // Up to 50 polls 100 ms apart give Prism about 5 s to stop after SIGTERM before the whole group
  // is killed and reaped.
  for (int i = 0; i < 50 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!exited()) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool PrismServer::exited() {
  // exited_ latches once waitpid reaps the child, because a later waitpid on that pid would no
  // longer report it.
  if (!exited_ && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
  return exited_;
}

std::string PrismServer::log() const { return read_text(log_); }

std::string PrismServer::wait_for_base_url(std::chrono::seconds limit) {
  const std::string marker = "Prism is listening on http://127.0.0.1:";
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    const std::string text = log();
    const auto at = text.find(marker);
    if (at != std::string::npos) {
      const auto digits = at + marker.size();
      // Example: "...127.0.0.1:4010\n" gives the digits "4010" with end on the newline; a log that
      // ends in "40" has no line end yet, so the loop tries again.
      const auto end = text.find_first_not_of("0123456789", digits);
      // Only a whole line: the port may still be half written.
      if (end != std::string::npos && end > digits && (text[end] == '\n' || text[end] == '\r'))
        return "http://127.0.0.1:" + text.substr(digits, end - digits);
    }
    // Checked after the log was read, so output written just before Prism exited is still searched
    // once.
    if (exited()) break;
  }
  return "";
}

}  // namespace tess::fakes
