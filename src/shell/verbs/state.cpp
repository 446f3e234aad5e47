/*
 * Handles `state #N <state>`: it lowercases and validates the State word, reads the issue, allows
 * greenlit only on a Milestone without the needs-operator label, and sends a Milestone with a
 * cascade State to apply_milestone_state while every other case goes through apply_state alone.
 */
#include <fmt/format.h>

#include "core/text.hpp"
#include "requests/labels.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/milestone.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {

Result<VerbOutcome> run_state_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "state"));
  if (args.size() < 2) return fail("state needs a target: state #N <state>");
  // Lowercased first, so "WIP" and "wip" name the same State.
  const std::string word = text::to_lower(args[1]);
  if (args.size() > 2) return fail(surplus_args("state", 2, args[2], "state #N <state> — one State name, no note"));
  // The word is validated before the issue is read, so a bad State costs no GitHub call.
  TRY(requests::validate_state(word));

  TRY_ASSIGN(const auto issue, call.client.client.get_issue(call.client.owner, call.client.repo, number));
  const bool milestone = requests::has_label(issue.labels, requests::kMilestoneLabel);
  if (word == requests::state_word(requests::State::Greenlit)) {
    if (!milestone)
      return failf(
          "#{} is a Request — greenlight is milestone-level only: `state <milestone> greenlit` cascades to its "
          "sub-issues",
          number);
    // Only the Milestone's own label is checked here; flags on its sub-issues are checked inside
    // apply_milestone_state.
    if (requests::has_label(issue.labels, requests::kNeedsOperatorLabel))
      return failf("#{} cannot enter greenlit while `{}` is set — the Operator discussion must clear the flag first",
                   number, requests::kNeedsOperatorLabel);
  }
  // A non-cascade State on a Milestone falls through to apply_state and moves the Milestone alone.
  if (milestone && requests::is_cascade_state(word))
    return apply_milestone_state(call.client, number, issue.labels, word);

  TRY_ASSIGN(const auto applied, apply_state(call.client, number, issue.labels, word));
  return answer(
      fmt::format("{} → {} ({})", format_bound_ref(call.client, number), word, requests::github_state_text(applied)));
}

}  // namespace tess::shell
