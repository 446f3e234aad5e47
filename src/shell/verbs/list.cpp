// `list`: the Requests of the bound repository that match the filters, most
// recently updated first, as text lines or a JSON array. Reads only.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "requests/labels.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

bool has_label_prefix(const github::Issue& issue, std::string_view prefix) {
  for (const auto& label : issue.labels)
    if (text::starts_with(label.name, prefix)) return true;
  return false;
}

json::Value build_issue_json(const github::Issue& issue, const requests::LabelSet& labels) {
  return {{"flags", labels.flags},
          {"number", issue.number},
          {"state", optional_json(labels.state)},
          {"tags", labels.tags},
          {"title", issue.title},
          {"type", optional_json(labels.type)},
          {"updated_at", issue.updated_at},
          {"url", issue.html_url}};
}

std::string format_list_line(const github::Issue& issue, const requests::LabelSet& labels) {
  return fmt::format("#{} [{}{}] {} (updated {})", issue.number, labels.state.value_or("?"),
                     labels.type ? "/" + *labels.type : std::string(), issue.title, issue.updated_at);
}

// The label names GitHub must find on every listed issue, in the order State,
// Type, flag, tag; or the refusal of the first bad option.
Result<std::vector<std::string>> filter_labels(const Payload& payload) {
  std::vector<std::string> labels;
  if (payload.state) {
    TRY(requests::validate_state(*payload.state));
    labels.push_back(requests::format_state_label(*payload.state));
  }
  if (payload.type) {
    if (!requests::contains(requests::kTypes, *payload.type))
      return failf("unknown type '{}' — one of {}", *payload.type, fmt::join(requests::kTypes, ", "));
    labels.push_back(requests::format_type_label(*payload.type));
  }
  if (payload.flag) {
    if (!requests::contains(requests::kFlags, *payload.flag))
      return failf("unknown flag '{}' — one of {}", *payload.flag, fmt::join(requests::kFlags, ", "));
    labels.push_back(requests::format_flag_label(*payload.flag));
  }
  if (payload.tag) {
    for (auto prefix : requests::kReservedPrefixes)
      if (text::starts_with(*payload.tag, prefix))
        return fail("--tag takes unprefixed tags — use --state/--type/--flag for the reserved namespaces");
    labels.push_back(*payload.tag);
  }
  return labels;
}

}  // namespace

Result<VerbOutcome> run_list_verb(VerbCall& call) {
  const Payload& payload = call.payload;
  if (!payload.args.empty())
    return failf("list takes no positional args (got '{}') — use --state/--type/--flag/--tag", payload.args[0]);
  TRY_ASSIGN(const auto labels, filter_labels(payload));
  // Any --state looks at closed issues too, and shows shelved ones.
  const bool show_all = payload.all || payload.state.has_value();

  github::Query query{{"state", show_all ? "all" : "open"}, {"sort", "updated"}, {"direction", "desc"}};
  const std::string joined = fmt::format("{}", fmt::join(labels, ","));
  if (!joined.empty()) query.emplace_back("labels", joined);
  TRY_ASSIGN(const auto issues, call.client.client.list_issues(call.client.owner, call.client.repo, query));

  json::Value items = json::Value::array();
  std::vector<std::string> lines;
  for (const auto& issue : issues) {
    // Milestones and the Watch tracking issue are not Requests.
    if (has_label_prefix(issue, requests::kKindPrefix)) continue;
    if (!show_all && requests::has_label(issue.labels, requests::state_row(requests::State::Shelved).label)) continue;
    const requests::LabelSet set = requests::classify_labels(issue.labels);
    // Only the form asked for is built: a long listing is thousands of entries.
    if (payload.json)
      items.push_back(build_issue_json(issue, set));
    else
      lines.push_back(format_list_line(issue, set));
  }
  std::string text = lines.empty() ? std::string("no matching Requests") : fmt::format("{}", fmt::join(lines, "\n"));
  return render_verb_answer(payload.json, std::move(items), std::move(text));
}

}  // namespace tess::shell
