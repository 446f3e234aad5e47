// flag: set and clear the two flags of a Request; type: fill a missing Type.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "github/reserved_labels.hpp"
#include "shell/answers.hpp"
#include "shell/states.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// The first label that begins with "state:", in GitHub's order. (Label
// classification takes the last one; the Backlog-and-Eval rule looks at the first.)
const github::Label* first_state_label(const std::vector<github::Label>& labels) {
  for (const auto& label : labels)
    if (text::starts_with(label.name, "state:")) return &label;
  return nullptr;
}

}  // namespace

Result<VerbOutcome> run_flag_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "flag"));
  if (args.size() < 2)
    return fail("flag needs at least one +add or -remove (bare = add): flag #N +needs-operator -needs-routing");

  std::vector<std::string> additions;
  std::vector<std::string> removals;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view token = args[i];
    const bool remove = text::starts_with(token, "-");
    if (remove || text::starts_with(token, "+")) token.remove_prefix(1);
    if (text::starts_with(token, "flag:")) token.remove_prefix(5);
    const std::string value = text::to_lower(text::trim(token));
    if (!contains(kFlags, value))
      return failf("unknown flag '{}' — the vocabulary is {} (free-form labels are the tag verb's)", value,
                   fmt::join(kFlags, ", "));
    auto& own = remove ? removals : additions;
    const auto& other = remove ? additions : removals;
    if (contains(other, value)) return failf("'{}' is both added and removed in one call — pick one", value);
    if (!contains(own, value)) own.push_back(value);
  }

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  TRY_ASSIGN(const auto issue, gh.get_issue(owner, repo, number));

  if (contains(additions, "needs-operator")) {
    const github::Label* state = first_state_label(issue.labels);
    if (state == nullptr || !github::is_backlog_or_eval(state->name))
      return failf("#{} is {} — `{}` exists only in Backlog and Eval (clearing it is legal in any State)", number,
                   state == nullptr ? std::string_view("carrying no State label") : std::string_view(state->name),
                   kNeedsOperatorLabel);
  }
  const bool clears_operator = contains(removals, "needs-operator") && has_label(issue.labels, kNeedsOperatorLabel);

  std::vector<std::string> removed_labels;
  for (const auto& value : removals) removed_labels.push_back(github::format_flag_label(value));
  std::vector<std::string> names;
  for (auto& name : github::label_names(issue.labels))
    if (!contains(removed_labels, name)) names.push_back(std::move(name));
  for (const auto& value : additions) {
    std::string label = github::format_flag_label(value);
    if (!contains(names, label)) names.push_back(std::move(label));
  }

  // Sent even when nothing changes, so the answer shows the flags as they stand.
  TRY_ASSIGN(const auto updated, gh.update_issue(owner, repo, number, labels_patch(names)));
  if (clears_operator) {
    TRY(gh.create_comment(
        owner, repo, number,
        fmt::format("`{}` cleared by **{}** — recorded as the Operator discussion having happened.",
                    kNeedsOperatorLabel, call.actor)));
  }

  const LabelSet set = classify_labels(updated.labels);
  const std::string ref = format_bound_ref(call.client, number);
  if (set.flags.empty()) return answer(ref + " flags: (none)");
  return answer(fmt::format("{} flags: {}", ref, fmt::join(set.flags, ", ")));
}

Result<VerbOutcome> run_type_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "type"));
  if (args.size() < 2) return fail("type needs a Type: type #N <bugfix|change|addition|feature|idea>");
  const std::string type = text::to_lower(args[1]);
  if (args.size() > 2) return fail(surplus_args("type", 2, args[2], "type #N <TYPE> — one Type name, no note"));
  if (!contains(kTypes, type))
    return failf("unknown type '{}' — one of {}", type, fmt::join(kTypes, ", "));

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  TRY_ASSIGN(const auto issue, gh.get_issue(owner, repo, number));
  if (const auto present = classify_labels(issue.labels).type)
    return failf(
        "#{} already carries type: {} — Type is set at mint and never changed (Operator ruling 2026-07-31); this "
        "verb only FILLS a missing one",
        number, text::to_upper(*present));

  std::vector<std::string> names = github::label_names(issue.labels);
  names.push_back(github::format_type_label(type));
  // Every idea needs an Operator discussion, whatever its State.
  bool set_operator = false;
  if (type == "idea" && !contains(names, kNeedsOperatorLabel)) {
    names.emplace_back(kNeedsOperatorLabel);
    set_operator = true;
  }
  TRY(gh.update_issue(owner, repo, number, labels_patch(names)));

  const std::string suffix =
      set_operator ? fmt::format(" (+ {} — every idea is a conversation to have)", kNeedsOperatorLabel) : "";
  return answer(fmt::format("{} type: {}{}", format_bound_ref(call.client, number), text::to_upper(type), suffix));
}

}  // namespace tess::shell
