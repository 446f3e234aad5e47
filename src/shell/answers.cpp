/*
 * Thin helpers that every verb handler shares. They shape an answer as plain text or as pretty
 * JSON, turn positional arguments into a bare issue number or into a reference completed against
 * the bound repository, forward State changes to requests::apply_state with the bound owner and
 * repo filled in, and build the surplus-argument error text.
 */
#include "shell/answers.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "requests/refs.hpp"

namespace tess::shell {

// The JSON path keeps the value itself in the outcome next to its rendering, so a caller gets both
// the text and the structure. The text path goes through answer() and carries no value.
VerbOutcome render_verb_answer(bool json, json::Value value, std::string text) {
  if (!json) return answer(std::move(text));
  std::string rendered = json::dump_pretty(value);
  return VerbOutcome{std::move(rendered), std::nullopt, std::move(value)};
}

json::Value optional_json(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// Only the first argument is read, and any further arguments are not checked here. The test is on
// the ref's form alone, so repo#N or owner/repo#N is refused even when it names the bound
// repository.
Result<std::uint64_t> require_local_ref(const std::vector<std::string>& args, std::string_view verb) {
  if (args.empty()) return failf("{} needs a ref (#N)", verb);
  TRY_ASSIGN(auto ref, requests::parse_issue_ref(args[0]));
  if (ref.form != requests::IssueRef::Form::Local)
    return failf("{} writes to the bound repo only — use a bare ref (#N); foreign refs are legal only on view", verb);
  return ref.number;
}

Result<requests::QualifiedRef> one_qualified_ref(const std::vector<std::string>& args, const BoundClient& client,
                                                 std::string_view verb, std::string_view usage) {
  if (args.empty()) return failf("{} needs a ref: #N, repo#N, or owner/repo#N", verb);
  // args[1] is named as the first surplus argument: `view #3 #4` yields "view takes 1 positional
  // arg (got '#4') — " followed by the usage text.
  if (args.size() > 1) return fail(surplus_args(verb, 1, args[1], usage));
  TRY_ASSIGN(const auto parsed, requests::parse_issue_ref(args[0]));
  return requests::qualify_issue_ref(parsed, client.owner, client.repo);
}

Result<requests::AppliedState> apply_state(BoundClient& client, std::uint64_t number,
                                           std::span<const github::Label> labels, std::string_view state) {
  return requests::apply_state(client.client, client.owner, client.repo, number, labels, state);
}

std::string format_bound_ref(const BoundClient& client, std::uint64_t number) {
  return requests::format_issue_ref(client.owner, client.repo, number);
}

Error surplus_args(std::string_view verb, std::size_t takes, std::string_view surplus, std::string_view usage) {
  // takes=0 reads "no positional args", takes=1 the singular "1 positional arg", and takes=3 "3
  // positional args".
  const std::string count = takes == 0   ? std::string("no positional args")
                            : takes == 1 ? std::string("1 positional arg")
                                         : fmt::format("{} positional args", takes);
  return Error(fmt::format("{} takes {} (got '{}') — {}", verb, count, surplus, usage));
}

}  // namespace tess::shell
