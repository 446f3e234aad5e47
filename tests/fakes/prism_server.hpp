#pragma once

// The Prism mock server for the conformance tests: a service's published
// REST description served on loopback. Prism answers a request that breaks
// the description with 422 and an `sl-violations` header naming the broken
// parts. Prism is the version pinned in tests/conformance/prism, installed by
// scripts/install-deps; nothing here installs anything.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/transport.hpp"

namespace tess::fakes {

// Why the Prism in `dir` cannot serve as the one `pinned_manifest` (a
// package.json) pins, or nothing when it can.
std::optional<std::string> prism_install_problem(const std::filesystem::path& dir,
                                                 const std::filesystem::path& pinned_manifest);

// The entries of an `sl-violations` header whose location lies in the
// request, each as compact JSON; one entry saying so when the header is not
// a JSON array, or when Prism cut it short and the kept part names the
// request. Violations of Prism's own generated answers are not listed.
std::vector<std::string> prism_request_violations(const std::string& header);

// One exchange with Prism as a recording agent saw it.
struct PrismExchange {
  std::string method;
  std::string url;
  std::string accept;  // the request's Accept header, or empty
  long status = 0;
  std::string body;                             // the first 600 bytes of Prism's answer
  std::vector<std::string> request_violations;  // prism_request_violations of the answer's header
  std::string transport_error;                  // why no answer came, or empty
};

// What a conformance test changes on its way to Prism: `prepare` the request
// before it is sent (a Prefer header Prism reads), `answer` what the client
// is given back for a request Prism answered, after it was recorded.
struct PrismRecordingHooks {
  std::function<void(http::Request& sent)> prepare;
  std::function<void(const http::Request& request, http::Response& answer)> answer;
};

// Agents that send through libcurl's agents and add every exchange to `log`,
// which must outlive them.
http::AgentFactory prism_recording_agents(std::vector<PrismExchange>* log, PrismRecordingHooks hooks = {});

// `prism mock` on a loopback port of the system's choosing, in a process
// group of its own, stopped on destruction. Its output goes to `log`, with
// plain lines whatever the caller's environment asks, so the port can be read.
class PrismServer {
 public:
  PrismServer(const std::filesystem::path& prism, const std::filesystem::path& description,
              const std::filesystem::path& log, const std::vector<std::string>& extra_args = {});
  ~PrismServer();
  PrismServer(const PrismServer&) = delete;
  PrismServer& operator=(const PrismServer&) = delete;

  bool started() const { return pid_ > 0; }
  bool exited();
  std::string log() const;

  // The base URL Prism reports once it listens, or empty when it stops or
  // `limit` passes first. Prism binds before it reports.
  std::string wait_for_base_url(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::filesystem::path log_;
};

}  // namespace tess::fakes
