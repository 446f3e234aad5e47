/*
 * Handles the `milestone` verb: `create` opens an issue carrying the Milestone label and the
 * backlog State, while `add` and `remove` attach or detach Requests as GitHub sub-issues of a
 * Milestone. run_milestone_verb picks the path from the first argument. On `add`, each attached
 * Request that stands on the path below the Milestone's own place (capped at wip) is raised to
 * that place, unless the needs-operator label holds it back at greenlit or later.
 * apply_milestone_state, used by the state verb, lists the sub-issues before writing, refuses
 * greenlit while a live one is flagged, then writes the Milestone and each live sub-issue in turn.
 */
#include "shell/verbs/milestone.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "requests/labels.hpp"
#include "requests/refs.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// The furthest place on the path an attach brings a Request to.
constexpr int kSyncCap = requests::state_row(requests::State::Wip).rank;
// From this place on, a Request still waiting for the Operator discussion is held back.
constexpr int kGreenlitPlace = requests::state_row(requests::State::Greenlit).rank;

// Yields an empty string when the issue has no State label; used only to show the State of skipped
// sub-issues.
std::string state_of(const github::Issue& issue) { return requests::classify_labels(issue.labels).state.value_or(""); }

// An issue with no State label counts as live, so the cascade writes a State onto it and the
// greenlit check looks at its flags.
bool is_live(const github::Issue& issue) {
  const auto state = requests::classify_labels(issue.labels).state;
  return !state || !requests::is_terminal_state(*state);
}

// The State a freshly attached Request is brought up to: the Milestone's own
// place on the path, capped at wip; none off the path or without a State.
std::optional<std::string_view> sync_target(const github::Issue& milestone) {
  const auto state = requests::classify_labels(milestone.labels).state;
  if (!state) return std::nullopt;
  // A State off the path yields no place, so a Milestone that is off the path, or has no State,
  // never raises its children.
  const auto place = requests::parse_onpath_state(*state);
  if (!place) return std::nullopt;
  // The place doubles as an index into kStates; it is clamped to kSyncCap, so a Milestone past wip
  // yields wip and one before it yields its own State.
  return requests::kStates[static_cast<std::size_t>(std::min(*place, kSyncCap))];
}

Result<VerbOutcome> milestone_create(VerbCall& call) {
  const auto& args = call.payload.args;
  // args[0] is "create", so at least one title word must follow it.
  if (args.size() < 2) return fail("milestone create needs a title: milestone create <title>");
  // The remaining words are joined by single spaces: `milestone create Q3 launch` gives the title
  // "Q3 launch".
  const std::string title = fmt::format("{}", fmt::join(args.begin() + 1, args.end(), " "));
  const std::string body = "---\nRequester: " + call.actor;
  TRY_ASSIGN(const auto issue,
             call.client.client.create_issue(call.client.owner, call.client.repo, title, body,
                                             {std::string(requests::kMilestoneLabel),
                                              std::string(requests::state_row(requests::State::Backlog).label)}));
  // The answer reports backlog because that State label was set at creation.
  return answer(fmt::format("milestone {} {} — state backlog\n{}", format_bound_ref(call.client, issue.number),
                            issue.title, issue.html_url));
}

Result<VerbOutcome> milestone_members(VerbCall& call, const std::string& sub) {
  const auto& args = call.payload.args;
  const bool add = sub == "add";
  // args[1] is the Milestone ref; every later argument is a comma list of child refs.
  if (args.size() < 2) return failf("milestone {} needs a milestone ref: milestone {} <mref> <ref>[,<ref>…]", sub, sub);
  TRY_ASSIGN(const auto mref, requests::parse_issue_ref(args[1]));
  if (mref.form != requests::IssueRef::Form::Local)
    return failf("milestone {} takes bare refs (#N) — Milestones never span repos (ADR-0005)", sub);
  const std::string verb_label = "milestone " + sub;

  std::vector<std::uint64_t> children;
  // Refs are not deduplicated; each occurrence is handled in turn, and every ref is parsed before
  // GitHub is asked anything.
  for (std::size_t i = 2; i < args.size(); ++i) {
    for (const std::string_view piece : text::split_list(args[i])) {
      TRY_ASSIGN(const auto ref, requests::parse_issue_ref(piece));
      if (ref.form != requests::IssueRef::Form::Local)
        return failf("{} takes bare refs (#N) — Milestones never span repos (ADR-0005)", verb_label);
      children.push_back(ref.number);
    }
  }
  if (children.empty()) return failf("{} needs at least one ref: {} <mref> <ref>[,<ref>…]", verb_label, verb_label);

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  // The Milestone is read and checked before any sub-issue is touched, so a wrong mref changes
  // nothing.
  TRY_ASSIGN(const auto milestone, gh.get_issue(owner, repo, mref.number));
  if (!requests::has_label(milestone.labels, requests::kMilestoneLabel))
    return failf("#{} is not a Milestone (no `{}` label) — milestone create mints one", mref.number,
                 requests::kMilestoneLabel);
  // Only `add` syncs States; `remove` detaches and leaves the child's State alone.
  const auto target = add ? sync_target(milestone) : std::nullopt;

  std::vector<std::string> moved, synced, held;
  for (const std::uint64_t child_number : children) {
    // A failed read, kind: check or sub-issue call returns at once; the children already moved
    // stay moved and the collected lines are not reported.
    TRY_ASSIGN(const auto child, gh.get_issue(owner, repo, child_number));
    // The kind: check runs before the sub-issue call, so a Milestone or infrastructure issue is
    // never attached.
    for (const auto& label : child.labels)
      if (text::starts_with(label.name, requests::kKindPrefix))
        return failf("#{} is kind:-labeled (a milestone or infrastructure) — only Requests attach to a Milestone",
                     child_number);
    if (add) {
      TRY(gh.add_sub_issue(owner, repo, mref.number, child.id));
    } else {
      TRY(gh.remove_sub_issue(owner, repo, mref.number, child.id));
    }
    moved.push_back(fmt::format("#{}", child_number));
    if (!target) continue;

    const auto child_state = requests::classify_labels(child.labels).state;
    // A child without a State, or with one off the path, is attached but not synced.
    const auto place = child_state ? requests::parse_onpath_state(*child_state) : std::nullopt;
    const int target_place = *requests::parse_onpath_state(*target);
    // States only move forward: a child already at or past the target, for example at wip under a
    // greenlit Milestone, keeps its State.
    if (!place || *place >= target_place) continue;
    // The hold applies only when the target is greenlit or later; a lower target is applied even
    // to a flagged child.
    if (target_place >= kGreenlitPlace && requests::has_label(child.labels, requests::kNeedsOperatorLabel)) {
      held.push_back(fmt::format("#{} held at {} — `{}` is set, and greenlit needs the Operator discussion first",
                                 child_number, *child_state, requests::kNeedsOperatorLabel));
      continue;
    }
    TRY(apply_state(call.client, child_number, child.labels, *target));
    synced.push_back(fmt::format("#{} {} → {}", child_number, *child_state, *target));
  }

  // Lists the moved refs first, then the synced and held lines only when there are any.
  std::string text = fmt::format("{} {} milestone {} {}", fmt::join(moved, ", "), add ? "added to" : "removed from",
                                 format_bound_ref(call.client, mref.number), milestone.title);
  if (!synced.empty()) text += fmt::format("\nstate synced: {}", fmt::join(synced, ", "));
  if (!held.empty()) text += fmt::format("\n{}", fmt::join(held, "\n"));
  return answer(std::move(text));
}

}  // namespace

Result<VerbOutcome> run_milestone_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  // args[0] names the subcommand; each handler reads its own arguments from args[1] on.
  if (args.empty()) return fail("milestone needs a subcommand: create <title> | add|remove <mref> <ref>[,<ref>…]");
  const std::string& sub = args[0];
  if (sub == "create") return milestone_create(call);
  if (sub == "add" || sub == "remove") return milestone_members(call, sub);
  return failf("unknown milestone subcommand '{}' — create, add, or remove", sub);
}

Result<VerbOutcome> apply_milestone_state(BoundClient& client, std::uint64_t number,
                                          std::span<const github::Label> labels, std::string_view state) {
  // Sub-issues are listed before any write, so a greenlit refusal leaves the Milestone and its
  // children unchanged.
  TRY_ASSIGN(const auto subs, client.client.list_sub_issues(client.owner, client.repo, number));
  if (state == requests::state_word(requests::State::Greenlit)) {
    std::vector<std::string> flagged;
    // Only live sub-issues are checked, so a terminal sub-issue still carrying the flag does not
    // block greenlit.
    for (const auto& sub : subs)
      if (is_live(sub) && requests::has_label(sub.labels, requests::kNeedsOperatorLabel))
        flagged.push_back(fmt::format("#{} {}", sub.number, sub.title));
    if (!flagged.empty())
      return failf(
          "milestone #{} greenlight refused — `{}` is set on:\n{}\nthe Operator discussion must clear the flag(s) "
          "first",
          number, requests::kNeedsOperatorLabel, fmt::join(flagged, "\n"));
  }
  // The Milestone is written before its sub-issues; if a sub-issue write fails later, the
  // Milestone and earlier sub-issues keep the new State.
  TRY_ASSIGN(const auto applied, apply_state(client, number, labels, state));

  std::vector<std::string> cascaded, skipped;
  for (const auto& sub : subs) {
    // Terminal sub-issues keep their State and are listed with it, for example "#12 (done)".
    if (!is_live(sub)) {
      skipped.push_back(fmt::format("#{} ({})", sub.number, state_of(sub)));
      continue;
    }
    TRY(apply_state(client, sub.number, sub.labels, state));
    cascaded.push_back(fmt::format("#{}", sub.number));
  }
  std::string text = fmt::format("milestone {} → {} ({})", format_bound_ref(client, number), state,
                                 requests::github_state_text(applied));
  text += cascaded.empty() ? std::string("\nno live sub-issues to cascade")
                           : fmt::format("\ncascaded to {}", fmt::join(cascaded, ", "));
  if (!skipped.empty()) text += fmt::format("\nskipped terminal {}", fmt::join(skipped, ", "));
  return answer(std::move(text));
}

}  // namespace tess::shell
