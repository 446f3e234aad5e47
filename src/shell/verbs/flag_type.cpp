// flag: set and clear the two flags of a Request; type: fill a missing Type.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "requests/labels.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/label_edits.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// A flag argument: either flag value in any case, with or without "flag:".
Result<std::string> read_flag_word(std::string_view word, std::string_view /*arg*/) {
  // The prefix is stripped before the trim and lowercasing, and the result is matched against the
  // lowercase vocabulary, so "+Needs-Operator" reads as "needs-operator". The second parameter is
  // unused here.
  if (text::starts_with(word, requests::kFlagPrefix)) word.remove_prefix(requests::kFlagPrefix.size());
  std::string value = text::to_lower(text::trim(word));
  if (!requests::contains(requests::kFlags, value))
    return failf("unknown flag '{}' — the vocabulary is {} (free-form labels are the tag verb's)", value,
                 fmt::join(requests::kFlags, ", "));
  return value;
}

}  // namespace

// Parses every edit before reading the issue, checks the State rule for adding needs-operator,
// writes the full edited label list and, when needs-operator was actually cleared, records that in
// a comment.
Result<VerbOutcome> run_flag_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "flag"));
  // Besides the ref, at least one edit argument is required.
  if (args.size() < 2)
    return fail("flag needs at least one +add or -remove (bare = add): flag #N +needs-operator -needs-routing");
  // Refused mode means "+x -x" in one call fails here, before any GitHub request.
  TRY_ASSIGN(const LabelEdits flags, parse_label_edits(args, read_flag_word, AddAndRemove::Refused));

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  // The current labels are needed for the State check, for knowing whether needs-operator is
  // present now, and as the base of the edited list.
  TRY_ASSIGN(const auto issue, gh.get_issue(owner, repo, number));

  const std::string_view needs_operator = requests::flag_row(requests::Flag::NeedsOperator).word;
  // Only adding needs-operator is gated by the first State label; Backlog or Eval pass, while any
  // other State or no State label refuses the whole call.
  if (requests::contains(flags.additions, needs_operator)) {
    const github::Label* state = requests::first_state_label(issue.labels);
    if (state == nullptr || !requests::is_backlog_or_eval(state->name))
      return failf("#{} is {} — `{}` exists only in Backlog and Eval (clearing it is legal in any State)", number,
                   state == nullptr ? std::string_view("carrying no State label") : std::string_view(state->name),
                   requests::kNeedsOperatorLabel);
  }
  // True only if the removal was asked and the label is on the issue now, so removing an absent
  // flag posts no comment.
  const bool clears_operator = requests::contains(flags.removals, needs_operator) &&
                               requests::has_label(issue.labels, requests::kNeedsOperatorLabel);

  LabelEdits labels;
  // The edits hold bare flag words; they become full label names here so they compare against the
  // issue's label names.
  for (const auto& value : flags.additions) labels.additions.push_back(requests::format_flag_label(value));
  for (const auto& value : flags.removals) labels.removals.push_back(requests::format_flag_label(value));
  // Sent even when nothing changes, so the answer shows the flags as they stand.
  TRY_ASSIGN(const auto updated,
             gh.update_issue(owner, repo, number, requests::labels_patch(edited_label_names(issue.labels, labels))));
  // The comment follows a successful update; if the comment fails, the label change has already
  // been applied and the verb still returns the error.
  if (clears_operator) {
    TRY(gh.create_comment(owner, repo, number,
                          fmt::format("`{}` cleared by **{}** — recorded as the Operator discussion having happened.",
                                      requests::kNeedsOperatorLabel, call.actor)));
  }
  // The flags listed come from the labels GitHub returned after the update, not from the requested
  // edits.
  return label_list_answer(format_bound_ref(call.client, number), "flags",
                           requests::classify_labels(updated.labels).flags);
}

Result<VerbOutcome> run_type_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "type"));
  if (args.size() < 2) return fail("type needs a Type: type #N <bugfix|change|addition|feature|idea>");
  // Lowercased before the vocabulary check, so "BUGFIX" is accepted as bugfix.
  const std::string type = text::to_lower(args[1]);
  if (args.size() > 2) return fail(surplus_args("type", 2, args[2], "type #N <TYPE> — one Type name, no note"));
  if (!requests::contains(requests::kTypes, type))
    return failf("unknown type '{}' — one of {}", type, fmt::join(requests::kTypes, ", "));

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  TRY_ASSIGN(const auto issue, gh.get_issue(owner, repo, number));
  // Any existing Type refuses the call; this verb only adds a Type to an issue that has none.
  if (const auto present = requests::classify_labels(issue.labels).type)
    return failf(
        "#{} already carries type: {} — Type is set at mint and never changed (Operator ruling 2026-07-31); this "
        "verb only FILLS a missing one",
        number, text::to_upper(*present));

  // The patch carries the full current label list plus the additions.
  std::vector<std::string> names = github::label_names(issue.labels);
  names.push_back(requests::format_type_label(type));
  // Every idea needs an Operator discussion, whatever its State.
  bool set_operator = false;
  // Unlike the flag verb, this sets needs-operator in any State, and only if the label is not
  // already present, so it is never added twice.
  if (requests::type_needs_operator(type) && !requests::contains(names, requests::kNeedsOperatorLabel)) {
    names.emplace_back(requests::kNeedsOperatorLabel);
    set_operator = true;
  }
  // The updated issue is not read back; the answer is built from the requested Type.
  TRY(gh.update_issue(owner, repo, number, requests::labels_patch(names)));

  const std::string suffix =
      set_operator ? fmt::format(" (+ {} — every idea is a conversation to have)", requests::kNeedsOperatorLabel) : "";
  return answer(fmt::format("{} type: {}{}", format_bound_ref(call.client, number), text::to_upper(type), suffix));
}

}  // namespace tess::shell
