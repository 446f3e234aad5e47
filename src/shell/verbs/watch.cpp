/*
 * Registers and cancels Watches on Requests. `watch` checks that the target has a State label and
 * no kind: label, answers at once when the Request already stands where the Watch waits, and
 * records the Watch as a comment on a tracking issue unless it was one-shot and already satisfied.
 * `unwatch` loads the registry of the target repository and deletes each Watch comment matching
 * the Request number and owner. The owner is the actor unless --for names an endpoint; a notice
 * meant for another owner leaves as a Push, not in the answer.
 */
#include "shell/verbs/watch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/text.hpp"
#include "requests/labels.hpp"
#include "requests/refs.hpp"
#include "requests/vocabulary.hpp"
#include "requests/watch_registry.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// The Watch's owner: the `--for` endpoint or the actor. An endpoint reaches
// `orv send` as an argument, where one beginning with '-' would be read as an option.
Result<std::string> watch_owner(const Payload& payload, const std::string& actor) {
  // Without --for the actor owns the Watch, and no dash check applies to it.
  if (!payload.for_endpoint) return actor;
  if (text::starts_with(*payload.for_endpoint, "-"))
    return failf("--for '{}' is not an endpoint — endpoint ids never begin with '-'", *payload.for_endpoint);
  return *payload.for_endpoint;
}

// Whether the Request already stands where the Watch waits for it: a listed
// State equal to the current one or ranked below it.
bool satisfied_at_registration(const std::vector<std::string>& states, std::string_view current) {
  const auto c = requests::state_rank(current);
  // An empty list means every State change, so it is never satisfied at registration; a current
  // State without a rank never is either.
  if (states.empty() || !c) return false;
  return std::any_of(states.begin(), states.end(), [&](const std::string& s) {
    const auto r = requests::state_rank(s);
    // A listed State without a rank matches only by equality; with ranks, current rank 5 and a
    // listed rank 3 count as satisfied.
    return s == current || (r && *r < *c);
  });
}

}  // namespace

std::vector<std::string> parse_states_option(std::string_view value) {
  std::vector<std::string> states;
  // Each piece is lowercased, so "Greenlit,WIP" gives greenlit and wip.
  for (const std::string_view piece : text::split_list(value)) states.push_back(text::to_lower(piece));
  return states;
}

std::vector<std::uint64_t> watch_comment_ids_for(const std::vector<requests::WatchEntry>& entries, std::uint64_t number,
                                                 std::string_view owner) {
  std::vector<std::uint64_t> ids;
  // Entries are matched on number and owner only; all matches are returned, so unwatch cancels
  // every duplicate at once.
  for (const auto& entry : entries)
    if (entry.watch.number == number && entry.watch.owner == owner) ids.push_back(entry.comment_id);
  return ids;
}

Result<VerbOutcome> run_watch_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const requests::QualifiedRef ref,
             one_qualified_ref(args, call.client, "watch", "narrow with --states, seat with --for"));
  // Without --states the list stays empty, which means every State change.
  const std::vector<std::string> states =
      call.payload.states ? parse_states_option(*call.payload.states) : std::vector<std::string>{};
  TRY(requests::validate_state_list(states));
  TRY_ASSIGN(const std::string owner, watch_owner(call.payload, call.actor));

  auto& gh = call.client.client;
  TRY_ASSIGN(const auto issue, gh.get_issue(ref.owner, ref.repo, ref.number));
  const bool infrastructure = std::any_of(issue.labels.begin(), issue.labels.end(), [](const github::Label& l) {
    return text::starts_with(l.name, requests::kKindPrefix);
  });
  if (infrastructure)
    return failf("{} is a kind:-labeled issue (infrastructure/milestone) — not a watchable Request", ref.text());
  // The current State is kept in the Watch so later changes can be told from it.
  const auto current = requests::classify_labels(issue.labels).state;
  if (!current) return failf("{} has no state label — not a Request", ref.text());

  VerbOutcome outcome;
  std::vector<std::string> lines;
  if (satisfied_at_registration(states, *current)) {
    const std::string notice = fmt::format("WATCH satisfied at registration: {} '{}' is already {} (watched: {})\n{}",
                                           ref.text(), issue.title, *current, fmt::join(states, ","), issue.html_url);
    // The actor gets the notice in the answer; another owner gets it pushed and the actor sees a
    // short line.
    if (owner == call.actor) {
      lines.push_back(notice);
    } else {
      outcome.push = Push{owner, notice};
      lines.push_back(fmt::format("{} is already {} — reported to {}", ref.text(), *current, owner));
    }
    // A persistent Watch goes on to register even when already satisfied, and its notice stays
    // first in the answer.
    if (!call.payload.persistent) {
      outcome.answer = lines.front() + "\none-shot satisfied — nothing registered";
      return outcome;
    }
  }

  const requests::Watch watch{owner,    ref.owner, ref.repo, ref.number, states, call.payload.persistent,
                              *current, call.actor};
  // The Watch comment goes on the tracking issue of the watched Request's repository, not the
  // bound one.
  TRY_ASSIGN(const auto tracking, requests::ensure_tracking_issue(gh, ref.owner, ref.repo, call.node_name));
  TRY(gh.create_comment(ref.owner, ref.repo, tracking.number, requests::format_watch_comment(watch)));
  const std::string watched =
      states.empty() ? std::string("every State change") : fmt::format("states: {}", fmt::join(states, ","));
  lines.push_back(fmt::format("watch registered: {} for {} ({}, {}) — currently {}", ref.text(), owner, watched,
                              watch.persistent ? "persistent" : "one-shot", *current));
  outcome.answer = fmt::format("{}", fmt::join(lines, "\n"));
  return outcome;
}

Result<VerbOutcome> run_unwatch_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const requests::QualifiedRef ref,
             one_qualified_ref(args, call.client, "unwatch", "cancel for another owner with --for"));
  TRY_ASSIGN(const std::string owner, watch_owner(call.payload, call.actor));

  auto& gh = call.client.client;
  TRY_ASSIGN(const auto registry, requests::load_watch_registry(gh, ref.owner, ref.repo));
  // A repository without a registry is answered, not refused, since there is nothing to cancel.
  if (!registry) return answer(fmt::format("no watch registry in {}/{} — nothing to cancel", ref.owner, ref.repo));
  const auto ids = watch_comment_ids_for(registry->entries, ref.number, owner);
  if (ids.empty()) return answer(fmt::format("no watches on {} owned by {}", ref.text(), owner));
  // Comments are deleted one by one; a failure stops the loop and the deletions already made
  // stand.
  for (const auto id : ids) TRY(gh.delete_comment(ref.owner, ref.repo, id));
  return answer(fmt::format("unwatched {} for {} ({} cancelled)", ref.text(), owner, ids.size()));
}

}  // namespace tess::shell
