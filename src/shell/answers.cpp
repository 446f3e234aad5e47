#include "shell/answers.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "shell/refs.hpp"

namespace tess::shell {
namespace {

std::string label_value(std::string_view name, std::size_t prefix_length) {
  return text::to_lower(text::trim(name.substr(prefix_length)));
}

}  // namespace

LabelSet classify_labels(std::span<const github::Label> labels) {
  LabelSet set;
  for (const auto& label : labels) {
    const std::string_view name = label.name;
    if (text::starts_with(name, "state:")) {
      set.state = label_value(name, 6);
    } else if (text::starts_with(name, "type:")) {
      set.type = label_value(name, 5);
    } else if (text::starts_with(name, "flag:")) {
      set.flags.push_back(label_value(name, 5));
    } else if (!text::starts_with(name, "kind:")) {
      set.tags.push_back(label.name);
    }
  }
  return set;
}

VerbOutcome render_verb_answer(bool json, json::Value value, std::string text) {
  if (!json) return answer(std::move(text));
  std::string rendered = json::dump_pretty(value);
  return VerbOutcome{std::move(rendered), std::nullopt, std::move(value)};
}

Result<std::uint64_t> require_local_ref(const std::vector<std::string>& args, std::string_view verb) {
  if (args.empty()) return failf("{} needs a ref (#N)", verb);
  TRY_ASSIGN(auto ref, parse_issue_ref(args[0]));
  if (ref.form != IssueRef::Form::Local)
    return failf("{} writes to the bound repo only — use a bare ref (#N); foreign refs are legal only on view", verb);
  return ref.number;
}

Result<QualifiedRef> one_qualified_ref(const std::vector<std::string>& args, const BoundClient& client,
                                       std::string_view verb, std::string_view usage) {
  if (args.empty()) return failf("{} needs a ref: #N, repo#N, or owner/repo#N", verb);
  if (args.size() > 1) return fail(surplus_args(verb, 1, args[1], usage));
  TRY_ASSIGN(const auto parsed, parse_issue_ref(args[0]));
  return qualify_issue_ref(parsed, client.owner, client.repo);
}

std::string format_bound_ref(const BoundClient& client, std::uint64_t number) {
  return fmt::format("{}/{}#{}", client.owner, client.repo, number);
}

Error surplus_args(std::string_view verb, std::size_t takes, std::string_view surplus, std::string_view usage) {
  const std::string count = takes == 0   ? std::string("no positional args")
                            : takes == 1 ? std::string("1 positional arg")
                                         : fmt::format("{} positional args", takes);
  return Error(fmt::format("{} takes {} (got '{}') — {}", verb, count, surplus, usage));
}

}  // namespace tess::shell
