/*
 * Keeps Watches as comments on one tracking issue per repository and reads them back. A Watch is
 * written as a magic first line followed by key: value lines, and parse_watch_comment reverses
 * that format. find_tracking_issue picks the lowest-numbered issue carrying the tracking label,
 * and ensure_tracking_issue creates that label and issue when none exists. load_watch_registry
 * keeps only parseable comments by an owner, member or collaborator that target the same
 * repository. watch_fires uses State ranks to decide whether a State change matches a Watch's
 * list.
 */
#include "requests/watch_registry.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/text.hpp"
#include "github/client.hpp"
#include "requests/lines.hpp"
#include "requests/refs.hpp"
#include "requests/vocabulary.hpp"

namespace tess::requests {
namespace {

// "*" parses to an empty list, which means any State; format_watch_comment writes an empty list
// back as "*".
std::vector<std::string> parse_states_value(std::string_view value) {
  std::vector<std::string> states;
  if (value == "*") return states;
  for (const std::string_view piece : text::split_list(value)) states.emplace_back(piece);
  return states;
}

// find_tracking_issue checks each listed issue again here and skips one whose labels lack this
// exact name.
bool carries_tracking_label(const github::Issue& issue) {
  return std::any_of(issue.labels.begin(), issue.labels.end(),
                     [](const github::Label& l) { return l.name == kTrackingLabelName; });
}

}  // namespace

// With states {"wip","done"} the line reads "states: wip,done"; with none it reads "states: *".
std::string format_watch_comment(const Watch& watch) {
  const std::string states = watch.states.empty() ? std::string("*") : fmt::format("{}", fmt::join(watch.states, ","));
  return fmt::format("{}\nowner: {}\ntarget: {}/{}#{}\nstates: {}\npersistent: {}\nlast: {}\nregistered-by: {}",
                     kWatchMagic, watch.owner, watch.target_owner, watch.target_repo, watch.number, states,
                     watch.persistent ? "true" : "false", watch.last, watch.registered_by);
}

// Later lines split at their first colon, so a value may itself hold colons; a line with no colon
// or an unknown key is skipped, and a repeated key keeps its last value.
std::optional<Watch> parse_watch_comment(std::string_view body) {
  const auto lines = split_lines(body);
  if (lines.empty() || text::trim(lines.front()) != kWatchMagic) return std::nullopt;

  std::optional<std::string> owner, target, states, persistent, last, registered_by;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = text::trim(lines[i].substr(0, colon));
    std::string value(text::trim(lines[i].substr(colon + 1)));
    if (key == "owner")
      owner = std::move(value);
    else if (key == "target")
      target = std::move(value);
    else if (key == "states")
      states = std::move(value);
    else if (key == "persistent")
      persistent = std::move(value);
    else if (key == "last")
      last = std::move(value);
    else if (key == "registered-by")
      registered_by = std::move(value);
  }
  // A comment that lacks any of the six keys, or whose persistent value is not exactly "true" or
  // "false", counts as no Watch rather than as an error.
  if (!owner || !target || !states || !persistent || !last || !registered_by) return std::nullopt;
  if (*persistent != "true" && *persistent != "false") return std::nullopt;
  auto parsed_target = parse_watch_target(*target);
  if (!parsed_target) return std::nullopt;

  return Watch{std::move(*owner),     std::move(parsed_target->owner), std::move(parsed_target->repo),
               parsed_target->number, parse_states_value(*states),     *persistent == "true",
               std::move(*last),      std::move(*registered_by)};
}

std::string tracking_issue_body(std::string_view title) {
  return fmt::format(
      "Watch registry for daemon node `{}` (ADR-0009).\n\nEvery comment below is one machine-parseable Watch — "
      "registered by an tessary shell, fired and deleted (or advanced) by the Hub Daemon. Do not delete this issue or "
      "edit the comments by hand: a lost comment is a silently lost Watch.",
      title);
}

Result<std::optional<github::Issue>> find_tracking_issue(github::GitHubClient& client, std::string_view owner,
                                                         std::string_view repo) {
  // "all" includes closed issues, so closing the tracking issue does not hide its Watches.
  const github::Query query{{"state", "all"}, {"labels", std::string(kTrackingLabelName)}};
  TRY_ASSIGN(auto issues, client.list_issues_with_label(owner, repo, query, kTrackingLabelName));
  std::optional<github::Issue> lowest;
  for (auto& issue : issues) {
    if (!carries_tracking_label(issue)) continue;
    // The lowest number wins, so every reader settles on the same issue when several carry the
    // label.
    if (!lowest || issue.number < lowest->number) lowest = std::move(issue);
  }
  return lowest;
}

Result<github::Issue> ensure_tracking_issue(github::GitHubClient& client, std::string_view owner, std::string_view repo,
                                            std::string_view title) {
  TRY_ASSIGN(auto existing, find_tracking_issue(client, owner, repo));
  if (existing) return std::move(*existing);

  // The label is created only when the repository lacks it, and before the issue that needs it.
  TRY_ASSIGN(const auto labels, client.list_labels(owner, repo));
  const bool labelled =
      std::any_of(labels.begin(), labels.end(), [](const github::Label& l) { return l.name == kTrackingLabelName; });
  if (!labelled)
    TRY(client.create_label(owner, repo, kTrackingLabelName, kTrackingLabelColor, kTrackingLabelDescription));

  TRY_ASSIGN(auto created, context(client.create_issue(owner, repo, title, tracking_issue_body(title),
                                                       {std::string(kTrackingLabelName)}),
                                   "create masterlist issue"));
  // Another registration may have created one at the same time; only the
  // lowest-numbered issue is ever read, so register there.
  TRY_ASSIGN(auto lowest, find_tracking_issue(client, owner, repo));
  // If a lower-numbered tracking issue exists, it is returned and the newly created issue is left
  // as it is.
  if (lowest && lowest->number < created.number) return std::move(*lowest);
  return created;
}

// A comment whose author association is absent, or anything other than these three values, is
// ignored.
bool trusted_watch_author(const github::Comment& comment) {
  const auto& association = comment.author_association;
  return association && (*association == "OWNER" || *association == "MEMBER" || *association == "COLLABORATOR");
}

Result<std::optional<WatchRegistry>> load_watch_registry(github::GitHubClient& client, std::string_view owner,
                                                         std::string_view repo) {
  TRY_ASSIGN(const auto issue, find_tracking_issue(client, owner, repo));
  // An empty optional means there is no tracking issue, which differs from a registry with no
  // entries.
  if (!issue) return std::optional<WatchRegistry>{};
  TRY_ASSIGN(const auto comments, client.list_comments(owner, repo, issue->number));
  WatchRegistry registry{issue->number, {}};
  for (const auto& comment : comments) {
    if (!trusted_watch_author(comment)) continue;
    auto watch = parse_watch_comment(comment.body);
    if (!watch) continue;
    // A Watch that targets another repository is skipped; names are compared ignoring ASCII case,
    // so "Org/Repo" matches "org/repo".
    if (!text::ascii_iequals(watch->target_owner, owner) || !text::ascii_iequals(watch->target_repo, repo)) continue;
    registry.entries.push_back(WatchEntry{comment.id, std::move(*watch)});
  }
  return std::optional<WatchRegistry>{std::move(registry)};
}

// An empty states list fires on any change. If either text is not a State, it fires only when the
// current one is, so "" to "backlog" fires. An exact match of the current State fires. A move to
// cut or shelved fires when any on-path State is listed. Otherwise some listed rank must lie
// strictly between the two: with {"greenlit"}, a move from backlog (0) to wip (3) fires because 0
// < 2 < 3. A backward move such as wip to backlog fires only on an exact match.
bool watch_fires(const std::vector<std::string>& states, std::string_view previous, std::string_view current) {
  if (previous == current) return false;
  if (states.empty()) return true;
  const auto p = state_rank(previous);
  const auto c = state_rank(current);
  if (!p || !c) return c.has_value() && !p.has_value();
  const bool exact = std::find(states.begin(), states.end(), current) != states.end();
  if (exact) return true;
  if (*c == kOffPathRank)
    return std::any_of(states.begin(), states.end(),
                       [](const std::string& s) { return parse_onpath_state(s).has_value(); });
  return std::any_of(states.begin(), states.end(), [&](const std::string& s) {
    const auto r = state_rank(s);
    return r && *p < *r && *r < *c;
  });
}

}  // namespace tess::requests
