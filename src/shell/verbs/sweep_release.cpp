// sweep and release: carry merge-closed Requests along the life cycle.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <limits>

#include "core/text.hpp"
#include "requests/github_time.hpp"
#include "requests/labels.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// The open-loop States a merge-close leaves behind: the path before
// acceptance. Their labels are compared byte for byte. The States off the
// path rank one past its end, so the rank alone keeps them out.
bool is_sweep_source(std::string_view label) {
  using requests::State;
  for (const auto& row : requests::kStateTable)
    if (row.rank < requests::state_row(State::Acceptance).rank && label == row.label) return true;
  return false;
}
// How long after the publish time a close still counts for the release.
constexpr std::int64_t kReleaseGraceSecs = 1800;

const github::Query kClosedIssues{{"state", "closed"}};

bool closed_as_completed(const github::Issue& issue) { return issue.state_reason == "completed"; }

const github::Label* sweep_source(const github::Issue& issue) {
  for (const auto& label : issue.labels)
    if (is_sweep_source(label.name)) return &label;
  return nullptr;
}

enum class Shipping { OnTime, Late, No };

// Byte order first (GitHub's fixed-width UTC texts sort as time); a later
// text ships only when both parse and it is at most the grace period late.
Shipping shipping(const std::string& closed_at, const std::string& published_at) {
  if (closed_at <= published_at) return Shipping::OnTime;
  const auto closed = requests::parse_github_timestamp(closed_at);
  const auto published = requests::parse_github_timestamp(published_at);
  if (!closed || !published) return Shipping::No;
  // closed - published > grace, written so that it cannot overflow.
  const bool beyond = *published <= std::numeric_limits<std::int64_t>::max() - kReleaseGraceSecs &&
                      *closed > *published + kReleaseGraceSecs;
  return beyond ? Shipping::No : Shipping::Late;
}

}  // namespace

Result<VerbOutcome> run_sweep_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  if (!args.empty()) return failf("sweep takes no arguments (got '{}')", args[0]);

  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  TRY_ASSIGN(const auto issues, call.client.client.list_issues(owner, repo, kClosedIssues));
  std::vector<std::string> lines;
  for (const auto& issue : issues) {
    if (!closed_as_completed(issue)) continue;
    const github::Label* source = sweep_source(issue);
    if (source == nullptr) continue;
    const std::string from = requests::label_value(source->name, requests::kStatePrefix);
    // A failure stops here; the issues already moved stay moved.
    TRY(apply_state(call.client, issue.number, issue.labels, requests::state_word(requests::State::Acceptance)));
    lines.push_back(fmt::format("#{} {} ({} → acceptance)", issue.number, issue.title, from));
  }

  const std::string header = fmt::format("{}/{}", owner, repo);
  if (lines.empty())
    return answer(
        fmt::format("sweep {}: nothing to reconcile — no merge-closed Requests in an open-loop state", header));
  return answer(fmt::format("sweep {}: {} reconciled\n{}", header, lines.size(), fmt::join(lines, "\n")));
}

Result<VerbOutcome> run_release_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  if (args.empty()) return fail("release needs a tag: release <tag>");
  if (args.size() > 1) return fail(surplus_args("release", 1, args[1], "one published tag per sweep: release <tag>"));
  const std::string& tag = args[0];

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  auto found = gh.get_release_by_tag(owner, repo, tag);
  if (!found)
    return fail(std::move(found).error().wrap(fmt::format("release '{}' not found in {}/{}", tag, owner, repo)));
  const github::Release& release = *found;
  if (release.draft) return failf("release '{}' is a draft — publish it before sweeping", tag);
  if (!release.published_at) return failf("release '{}' has no publish time", tag);
  const std::string& published_at = *release.published_at;

  TRY_ASSIGN(const auto issues,
             gh.scan_issues_for_label(owner, repo, kClosedIssues,
                                      std::string(requests::state_row(requests::State::Acceptance).label)));
  std::vector<std::string> lines;
  for (const auto& issue : issues) {
    if (!closed_as_completed(issue) || !issue.closed_at) continue;
    const Shipping ships = shipping(*issue.closed_at, published_at);
    if (ships == Shipping::No) continue;
    // A failure stops here; the promotions already made stay made.
    TRY(apply_state(call.client, issue.number, issue.labels, requests::state_word(requests::State::Done)));
    lines.push_back(fmt::format("- #{} {}{}", issue.number, issue.title,
                                ships == Shipping::Late ? "  (late close, within grace)" : ""));
  }

  const std::string header = fmt::format("{}/{}", owner, repo);
  const std::string& display = release.name ? *release.name : tag;
  if (lines.empty())
    return answer(
        fmt::format("release {} {}: nothing to promote — no acceptance Requests closed before {} (+30m grace)", header,
                    display, published_at));
  return answer(fmt::format("release {} {} ({}) — {} Request(s) done:\n{}\n{}", header, display, published_at,
                            lines.size(), fmt::join(lines, "\n"), release.html_url.value_or("")));
}

}  // namespace tess::shell
