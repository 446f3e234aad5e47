/*
 * Runs one Watch pass and delivers fires through `orv send`. watch_cycle loads the repository's
 * Watch registry, reads each target issue, takes its State from current_state, and for a Watch
 * that fires builds the message with watch_fire_text and hands it to a WatchDelivery. Only after
 * an accepted delivery is the Watch's comment advanced or deleted. OrvWatchDelivery runs the `orv`
 * program through a ProcessRunner under a time limit and turns how it ended into a
 * DeliveryOutcome. Per-Watch problems become report lines; only registry and comment-write errors
 * fail the pass.
 */
#include "daemon/watch_pass.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/text.hpp"
#include "github/client.hpp"
#include "orv/orv_client.hpp"
#include "requests/labels.hpp"
#include "requests/refs.hpp"
#include "requests/vocabulary.hpp"

namespace tess::daemon {
namespace {

// Decoding lossily before trimming means invalid bytes in orv's output never fail a delivery.
std::string decoded_trimmed(std::string_view bytes) { return std::string(text::trim(text::decode_utf8_lossy(bytes))); }

std::string watch_ref(const requests::Watch& watch) { return watch.target().text(); }

}  // namespace

OrvWatchDelivery::OrvWatchDelivery(std::string program, std::shared_ptr<ProcessRunner> runner,
                                   std::chrono::milliseconds time_limit)
    : program_(std::move(program)), runner_(std::move(runner)), time_limit_(time_limit) {}

DeliveryOutcome OrvWatchDelivery::watch_deliver(const std::string& endpoint, const std::string& body) {
  ProcessRequest request;
  // The endpoint is its own argv element; watch_cycle refuses endpoints that read as options
  // before calling this.
  request.argv = {program_, "send", endpoint};
  request.stdin_data = body;
  request.time_limit = time_limit_;
  auto result = runner_->run(request);
  if (!result) return tl::unexpected(fmt::format("spawn {}: {}", program_, result.error().full()));
  if (result->timed_out) {
    // Shown in seconds: a 60000 ms limit prints as 60, and 1500 ms as 1.5.
    const auto limit = std::chrono::duration<double>(time_limit_).count();
    return tl::unexpected(fmt::format("orv send did not end within {} s; killed", limit));
  }
  // A refusal carries the trimmed standard error alone, possibly empty,
  // however the process ended: the log line then reads "refused ()".
  if (!result->success()) return tl::unexpected(decoded_trimmed(result->stderr_data));
  return decoded_trimmed(result->stdout_data);
}

std::optional<std::string> current_state(std::span<const github::Label> labels) {
  const github::Label* label = requests::first_state_label(labels);
  if (label == nullptr) return std::nullopt;
  std::string state = requests::label_value(label->name, requests::kStatePrefix);
  // A label of exactly "state:" gives no State, and later labels are not consulted.
  if (state.empty()) return std::nullopt;
  return state;
}

std::string watch_fire_text(const requests::Watch& watch, std::string_view current, std::string_view title,
                            std::string_view url) {
  const std::string ref = watch_ref(watch);
  // A persistent Watch tells the owner how to cancel; a one-shot says it is spent.
  const std::string tail = watch.persistent
                               ? fmt::format("Persistent watch — still active (unwatch {} to cancel).", ref)
                               : std::string("One-shot watch — expired with this fire.");
  // With current "done" and last "review", the first line reads "WATCH fired: {ref} '{title}' is
  // now done (was review)."
  return fmt::format("WATCH fired: {} '{}' is now {} (was {}).\n{}\n{} Registered by {} via tessary.", ref, title,
                     current, watch.last, url, tail, watch.registered_by);
}

Result<std::vector<std::string>> watch_cycle(github::GitHubClient& client, std::string_view owner,
                                             std::string_view repo, WatchDelivery& delivery) {
  TRY_ASSIGN(const std::optional<requests::WatchRegistry> registry, requests::load_watch_registry(client, owner, repo));
  std::vector<std::string> report;
  // No registry is not an error: the pass returns an empty report.
  if (!registry) return report;

  for (const auto& [comment_id, watch] : registry->entries) {
    const std::string ref = watch_ref(watch);
    // A failed issue read is reported and skipped, so the Watch is tried again on the next pass.
    auto issue = client.get_issue(watch.target_owner, watch.target_repo, watch.number);
    if (!issue) {
      report.push_back(fmt::format("{}: target read failed: {}", ref, issue.error().full()));
      continue;
    }
    const std::optional<std::string> current = current_state(issue->labels);
    // An unknown State or a change watch_fires does not accept is skipped without a report line.
    if (!current || !requests::watch_fires(watch.states, watch.last, *current)) continue;

    // An endpoint that reads as an option would steer the `orv` program
    // instead of naming a recipient.
    if (orv::reads_as_option(watch.owner)) {
      report.push_back(fmt::format("{}: owner endpoint '{}' refused — watch kept", ref, watch.owner));
      continue;
    }
    const std::string body = watch_fire_text(watch, *current, issue->title, issue->html_url);
    // A refused delivery leaves the comment untouched, so last stays old and the same change fires
    // again next pass.
    const DeliveryOutcome delivered = delivery.watch_deliver(watch.owner, body);
    if (!delivered) {
      report.push_back(fmt::format("{}: delivery to {} refused ({}) — watch kept, will re-fire", ref, watch.owner,
                                   delivered.error()));
      continue;
    }
    report.push_back(fmt::format("{} fired ({} → {}) at {} [{}]", ref, watch.last, *current, watch.owner,
                                 delivered->empty() ? std::string_view("accepted") : std::string_view(*delivered)));

    // The comment lives on this repository's tracking issue, where the pass
    // read it; the registry holds only Watches whose target is this same
    // repository, so this is the target repository as the shell wrote it.
    if (watch.persistent) {
      // Only last changes, so the next pass compares against the State just delivered.
      requests::Watch advanced = watch;
      advanced.last = *current;
      // TRY ends the pass here, dropping the report lines gathered so far and leaving later
      // Watches for the next pass.
      TRY(client.update_comment(owner, repo, comment_id, requests::format_watch_comment(advanced)));
    } else {
      TRY(client.delete_comment(owner, repo, comment_id));
    }
  }
  return report;
}

}  // namespace tess::daemon
