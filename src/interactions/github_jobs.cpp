/*
 * Provides the blocking GitHub jobs that the interaction handlers run, usually through run_job.
 * Each job builds a fresh client from the factory, then reads and writes issues in a fixed order.
 * TRY and TRY_ASSIGN return the first failure unchanged. The person-facing texts that end in
 * "(refreshing)" match the cycle that finish_github_write runs after a successful write, and no
 * job keeps state between calls.
 */
#include "interactions/github_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/json.hpp"
#include "core/text.hpp"
#include "interactions/attachment_carry.hpp"
#include "requests/labels.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::interactions {

Result<std::string> set_state_job(const github::ClientFactory& github, SetStateJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  TRY_ASSIGN(const github::Issue issue, client.get_issue(job.owner, job.repo, job.number));
  // The Milestone check comes before any label comparison, so a Milestone that is already in that
  // State still gets this refusal.
  if (requests::has_label(issue.labels, requests::kMilestoneLabel))
    return failf("#{} is a Milestone — its State cascades to its sub-issues; use `state #{} {}`", job.number,
                 job.number, job.state);
  const std::vector<std::string> names = github::label_names(issue.labels);
  const std::string target = requests::format_state_label(job.state);
  // A label that differs from the formatted target only in ASCII case counts as already present,
  // and nothing is written.
  if (std::any_of(names.begin(), names.end(),
                  [&](const std::string& name) { return text::ascii_iequals(name, target); }))
    return failf("#{} is already {} — nothing to change", job.number, job.state);
  // The whole transition, built from the current label names, goes out in a single PATCH; nothing
  // is written before it.
  TRY(client.update_issue(job.owner, job.repo, job.number,
                          requests::issue_patch_body(requests::state_transition(names, job.state))));
  return fmt::format("#{} → {} (refreshing)", job.number, job.state);
}

Result<std::string> edit_issue_job(const github::ClientFactory& github, EditIssueJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  json::Value patch = json::Value::object();
  // Blankness is judged on the trimmed title, but the title is sent untrimmed. A given empty body
  // is still sent, which clears the issue's body.
  if (job.title && !text::trim(*job.title).empty()) patch["title"] = *job.title;
  if (job.body) patch["body"] = *job.body;
  // Only a missing or blank title with no body reaches this line; it returns a success text rather
  // than a failure, and makes no request.
  if (patch.empty()) return fmt::format("#{}: nothing to change", job.number);
  TRY(client.update_issue(job.owner, job.repo, job.number, patch));
  return fmt::format("#{} updated (refreshing)", job.number);
}

Status edit_reply_job(const github::ClientFactory& github, EditReplyJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  json::Value patch = json::Value::object();
  // Unlike edit_issue_job, an empty body is skipped rather than sent. Coming from
  // handle_edit_reply, at least one field is non-empty, since both empty is answered with ❓ before
  // this job runs.
  if (!job.title.empty()) patch["title"] = job.title;
  if (!job.body.empty()) patch["body"] = job.body;
  TRY(client.update_issue(job.owner, job.repo, job.number, patch));
  return {};
}

Result<github::Issue> create_issue_job(const github::ClientFactory& github, CreateIssueJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  return client.create_issue(job.owner, job.repo, job.title, job.body, job.labels);
}

Result<github::Issue> read_issue_job(const github::ClientFactory& github, IssueJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  return client.get_issue(job.owner, job.repo, job.number);
}

Result<std::string> needs_operator_job(const github::ClientFactory& github, IssueJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  TRY_ASSIGN(const github::Issue issue, client.get_issue(job.owner, job.repo, job.number));
  const github::Label* state = requests::first_state_label(issue.labels);
  // With no State label the name is empty, and the set-or-refuse choice below then rests on
  // is_backlog_or_eval of that empty name.
  const std::string state_label = state != nullptr ? state->name : std::string();
  const std::string flag(requests::kNeedsOperatorLabel);
  std::vector<std::string> names = github::label_names(issue.labels);
  std::string_view action;
  // The flag is matched by exact name here, unlike the case-blind State check in set_state_job;
  // erase removes every copy of it.
  if (std::find(names.begin(), names.end(), flag) != names.end()) {
    std::erase(names, flag);
    action = "cleared";
  } else if (requests::is_backlog_or_eval(state_label)) {
    names.push_back(flag);
    action = "set";
  } else {
    // This refusal comes before any write, so the labels stay as they were.
    return failf("flag: NEEDS-OPERATOR exists only in Backlog/Eval — #{} is {}", job.number, state_label);
  }
  // The full edited list of label names goes out in one write.
  TRY(client.update_issue(job.owner, job.repo, job.number, requests::labels_patch(names)));
  return fmt::format("#{}: flag: NEEDS-OPERATOR {} (refreshing)", job.number, action);
}

Status add_sub_issue_job(const github::ClientFactory& github, AddSubIssueJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  for (const std::uint64_t number : job.requests) {
    // Each Request is read first because the link takes its issue id, not its number. That makes
    // two calls per Request, and an empty list makes none.
    TRY_ASSIGN(const github::Issue request, client.get_issue(job.owner, job.repo, number));
    TRY(client.add_sub_issue(job.owner, job.repo, job.milestone, request.id));
  }
  return {};
}

Result<std::vector<RequestParent>> read_parents_job(const github::ClientFactory& github, ParentsJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  std::vector<RequestParent> parents;
  for (const std::uint64_t number : job.requests) {
    TRY_ASSIGN(std::optional<github::Issue> parent, client.get_parent_issue(job.owner, job.repo, number));
    // Requests without a parent are skipped, so the result can be shorter than the input. For
    // example, [4, 7] where only 7 has a parent gives one entry, for 7.
    if (parent) parents.push_back(RequestParent{number, std::move(*parent)});
  }
  return parents;
}

Result<std::vector<github::Issue>> list_milestones_job(const github::ClientFactory& github, RepoJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  // The listing pages by itself, page size included.
  const github::Query query{{"state", "open"}, {"labels", std::string(requests::kMilestoneLabel)}};
  return client.list_issues_with_label(job.owner, job.repo, query, requests::kMilestoneLabel);
}

Result<github::Issue> create_milestone_job(const github::ClientFactory& github, CreateMilestoneJob job) {
  TRY_ASSIGN(github::GitHubClient client, github());
  const std::string_view trimmed = text::trim(job.body);
  // For example, the body "  Ship v2 \n" with requester "discord:123" gives "Ship
  // v2\n\n---\nRequester: discord:123"; a blank body gives just the footer.
  std::string body = trimmed.empty() ? fmt::format("---\nRequester: {}", job.requester)
                                     : fmt::format("{}\n\n---\nRequester: {}", trimmed, job.requester);
  // The Milestone label comes first, then the Backlog State label, in the order they are set.
  const std::vector<std::string> labels{std::string(requests::kMilestoneLabel),
                                        std::string(requests::state_row(requests::State::Backlog).label)};
  return client.create_issue(job.owner, job.repo, job.title, body, labels);
}

board::CarryOutcome upload_attachments_job(const github::ClientFactory& github, const http::AgentFactory& downloads,
                                           UploadAttachmentsJob job) {
  // This only forwards the record's fields to carry_attachments and returns its outcome as it
  // comes.
  return carry_attachments(github, downloads, job.owner, job.repo, job.seed_message_id, job.attachments);
}

}  // namespace tess::interactions
