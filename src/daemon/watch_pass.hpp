#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"
#include "github/records.hpp"
#include "requests/watch_registry.hpp"

namespace tess::github {
class GitHubClient;
}

// One Watch pass over one Project repository: judge every registered Watch
// against its Request's current State, deliver the fires, then advance or
// remove the fired Watches on GitHub.
namespace tess::daemon {

// The reply of an accepted delivery (possibly empty), or the refusal text.
using DeliveryOutcome = tl::expected<std::string, std::string>;

// How a pass hands a fire message to the Watch's owner endpoint.
class WatchDelivery {
 public:
  virtual ~WatchDelivery() = default;
  virtual DeliveryOutcome watch_deliver(const std::string& endpoint, const std::string& body) = 0;
};

// How long one `orv send` may run before it is killed: one endpoint that
// never answers must not hold up the other Watches, the later passes or the
// daemon's exit for longer than this.
inline constexpr std::chrono::seconds kWatchDeliveryTimeLimit{60};

// Delivery by `orv send ENDPOINT` (no `--from`: the daemon is no endpoint of
// its own) with the body on standard input. Accepted on exit code 0 with the
// trimmed standard output as the reply; any other end, a non-zero exit or a
// signal, is refused with the trimmed standard error alone, possibly empty.
// The `orv` process's own exit decides, even when something it started still
// holds its output, and after that exit, a normal one too, the runner kills
// whatever `orv` left in its process group (SystemProcessRunner). A child
// still running after `time_limit` is killed, and refused with "orv send did
// not end within {n} s; killed". A program that cannot be run is refused with
// "spawn {program}: {cause}". Output is decoded as UTF-8 with invalid
// sequences replaced.
class OrvWatchDelivery final : public WatchDelivery {
 public:
  OrvWatchDelivery(std::string program, std::shared_ptr<ProcessRunner> runner,
                   std::chrono::milliseconds time_limit = kWatchDeliveryTimeLimit);
  DeliveryOutcome watch_deliver(const std::string& endpoint, const std::string& body) override;
  const std::string& program() const { return program_; }

 private:
  std::string program_;
  std::shared_ptr<ProcessRunner> runner_;
  std::chrono::milliseconds time_limit_;
};

// The State a Request is in, by its labels in GitHub's order: the first label
// whose name begins with exactly "state:" gives it, trimmed and lower-cased.
// None when no label begins so, or when that first one holds nothing after it.
std::optional<std::string> current_state(std::span<const github::Label> labels);

// The three-line fire message (no final line feed).
std::string watch_fire_text(const requests::Watch& watch, std::string_view current, std::string_view title,
                            std::string_view url);

// One pass over the Watches registered in owner/repo, in registry order.
// Returns one report line per Watch that produced something (a failed target
// read, a refused owner endpoint, a refused or an accepted delivery); an
// empty report when the repository has no tracking issue. A fired Watch's
// comment is rewritten (persistent) or deleted (one-shot) in owner/repo,
// where the pass read it. Errors: the registry read's, unchanged; and the
// error of that rewrite or deletion, which ends the pass at once and drops
// its report, so the fire is delivered again on the next pass.
Result<std::vector<std::string>> watch_cycle(github::GitHubClient& client, std::string_view owner,
                                             std::string_view repo, WatchDelivery& delivery);

}  // namespace tess::daemon
