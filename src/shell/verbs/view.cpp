/*
 * Handles `view <ref>`: it reads one issue, possibly in another repository through a qualified
 * ref, plus its comments, classifies its labels, and builds both a JSON object and a text
 * rendering, of which render_verb_answer returns the one the payload asks for.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "requests/labels.hpp"
#include "requests/refs.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

}  // namespace

Result<VerbOutcome> run_view_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const requests::QualifiedRef ref,
             one_qualified_ref(args, call.client, "view", "one Request per call: view <ref>"));

  auto& gh = call.client.client;
  // The issue and its comments are two separate reads; a failure of either refuses the whole view.
  TRY_ASSIGN(const auto issue, gh.get_issue(ref.owner, ref.repo, ref.number));
  TRY_ASSIGN(const auto comments, gh.list_comments(ref.owner, ref.repo, ref.number));
  const requests::LabelSet labels = requests::classify_labels(issue.labels);

  json::Value comment_values = json::Value::array();
  for (const auto& c : comments)
    comment_values.push_back({{"author", c.user.login}, {"body", c.body}, {"created_at", c.created_at}});
  // Missing values go through optional_json, and the body and state_reason are kept even though
  // the text may omit them.
  const json::Value value = {
      {"body", optional_json(issue.body)},
      {"comments", comment_values},
      {"flags", labels.flags},
      {"issue_state", issue.state},
      {"number", issue.number},
      {"ref", ref.text()},
      {"state", optional_json(labels.state)},
      {"state_reason", optional_json(issue.state_reason)},
      {"tags", labels.tags},
      {"title", issue.title},
      {"type", optional_json(labels.type)},
      {"updated_at", issue.updated_at},
      {"url", issue.html_url},
  };

  // "?" stands in the text for a missing State or type label.
  std::string text = fmt::format("{} {}\nstate: {} · type: {}", ref.text(), issue.title, labels.state.value_or("?"),
                                 labels.type.value_or("?"));
  if (!labels.flags.empty()) text += " · flags: " + joined(labels.flags);
  if (!labels.tags.empty()) text += " · tags: " + joined(labels.tags);
  // The GitHub state is followed by its reason in parentheses when one is set, for example "closed
  // (completed)".
  text += fmt::format("\ngithub: {}{} · updated {}\n{}", issue.state,
                      issue.state_reason ? fmt::format(" ({})", *issue.state_reason) : std::string(), issue.updated_at,
                      issue.html_url);
  // An empty body is left out of the text, while the JSON still carries it.
  if (issue.body && !issue.body->empty()) text += "\n\n" + *issue.body;
  if (!comments.empty()) {
    text += fmt::format("\n\ncomments ({}):", comments.size());
    for (const auto& c : comments) text += fmt::format("\n- {} ({}): {}", c.user.login, c.created_at, c.body);
  }
  return render_verb_answer(call.payload.json, value, std::move(text));
}

}  // namespace tess::shell
