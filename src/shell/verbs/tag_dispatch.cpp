// tag: free tags on one Request; dispatch: hand a Request to another endpoint.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "requests/labels.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/label_edits.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// A tag argument: any non-empty name outside the reserved namespaces, kept as written.
Result<std::string> read_tag_word(std::string_view name, std::string_view arg) {
  if (name.empty()) return failf("empty tag name in '{}'", arg);
  for (const auto prefix : requests::kReservedPrefixes) {
    if (text::starts_with(name, prefix))
      return failf("'{}' is in the reserved {} namespace — tags are unprefixed (states move via the state verb)", name,
                   prefix);
  }
  return std::string(name);
}

}  // namespace

Result<VerbOutcome> run_tag_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(args, "tag"));
  if (args.size() < 2) return fail("tag needs at least one +add or -remove (bare = add): tag #N +perf -stale");
  // Every argument is checked before GitHub is asked anything.
  TRY_ASSIGN(const LabelEdits tags, parse_label_edits(args, read_tag_word, AddAndRemove::AddedLast));

  auto& gh = call.client.client;
  TRY_ASSIGN(const auto issue, gh.get_issue(call.client.owner, call.client.repo, number));
  // Removals apply to the labels read; additions come after them, so +x -x leaves x.
  const std::vector<std::string> names = edited_label_names(issue.labels, tags);
  // Written even when nothing changed: the answer shows the labels as GitHub returns them.
  TRY_ASSIGN(const auto updated,
             gh.update_issue(call.client.owner, call.client.repo, number, requests::labels_patch(names)));
  return label_list_answer(format_bound_ref(call.client, number), "tags",
                           requests::classify_labels(updated.labels).tags);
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
  const requests::LabelSet set = requests::classify_labels(issue.labels);

  // From any State, also done, cut or shelved (which reopens the issue); a Milestone moves alone.
  TRY(apply_state(call.client, number, issue.labels, requests::state_word(requests::State::Wip)));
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
