// tag: free tags on one Request; dispatch: hand a Request to another endpoint.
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

Result<VerbOutcome> run_tag_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "tag"));
  if (args.size() < 2) return fail("tag needs at least one +add or -remove (bare = add): tag #N +perf -stale");

  // Every argument is checked before GitHub is asked anything.
  std::vector<std::string> additions;
  std::vector<std::string> removals;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool remove = text::starts_with(arg, "-");
    const std::string name = (remove || text::starts_with(arg, "+")) ? arg.substr(1) : arg;
    if (name.empty()) return failf("empty tag name in '{}'", arg);
    for (const auto prefix : kReservedPrefixes) {
      if (text::starts_with(name, prefix))
        return failf("'{}' is in the reserved {} namespace — tags are unprefixed (states move via the state verb)",
                     name, prefix);
    }
    (remove ? removals : additions).push_back(name);
  }

  auto& gh = call.client.client;
  TRY_ASSIGN(const auto issue, gh.get_issue(call.client.owner, call.client.repo, number));
  // Removals apply to the labels read; additions come after them, so +x -x leaves x.
  std::vector<std::string> names;
  for (auto& name : github::label_names(issue.labels))
    if (!contains(removals, name)) names.push_back(std::move(name));
  for (const auto& name : additions)
    if (!contains(names, name)) names.push_back(name);

  // Written even when nothing changed: the answer shows the labels as GitHub returns them.
  TRY_ASSIGN(const auto updated, gh.update_issue(call.client.owner, call.client.repo, number, labels_patch(names)));
  const LabelSet set = classify_labels(updated.labels);
  const std::string ref = format_bound_ref(call.client, number);
  if (set.tags.empty()) return answer(ref + " tags: (none)");
  return answer(fmt::format("{} tags: {}", ref, fmt::join(set.tags, ", ")));
}

Result<VerbOutcome> run_dispatch_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "dispatch"));
  if (args.size() < 2) return fail("dispatch needs a target endpoint: dispatch #N <endpoint> [note]");
  const std::string& endpoint = args[1];
  // The push hands the endpoint to `orv send` as an argument; a leading '-' would make it an option.
  if (text::starts_with(endpoint, "-"))
    return failf("dispatch endpoint '{}' must not begin with '-' — it would reach orv send as an option", endpoint);
  const std::string note = fmt::format("{}", fmt::join(args.begin() + 2, args.end(), " "));

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  TRY_ASSIGN(const auto issue, gh.get_issue(owner, repo, number));
  const LabelSet set = classify_labels(issue.labels);

  // From any State, also done, cut or shelved (which reopens the issue); a Milestone moves alone.
  TRY(apply_state(call.client, number, issue.labels, "wip"));
  const std::string audit = note.empty() ? fmt::format("Dispatched to `{}` by {}.", endpoint, call.actor)
                                         : fmt::format("Dispatched to `{}` by {}: {}", endpoint, call.actor, note);
  TRY(gh.create_comment(owner, repo, number, audit));

  const std::string note_line = note.empty() ? std::string() : fmt::format("Dispatch note: {}\n", note);
  std::string message = fmt::format(
      "DISPATCH from {} via tessary ({}/{}): Request #{} '{}' (type {}).\n{}\n{}You are expected to implement this "
      "Request and reference it in the implementing commit or PR with 'fixes #{}' so merge-close flows back to the "
      "Hub. Comment progress on the issue.",
      call.actor, owner, repo, number, issue.title, set.type.value_or("?"), issue.html_url, note_line, number);

  VerbOutcome outcome =
      answer(fmt::format("{} → dispatched to {} (github open)", format_bound_ref(call.client, number), endpoint));
  outcome.push = Push{endpoint, std::move(message)};
  return outcome;
}

}  // namespace tess::shell
