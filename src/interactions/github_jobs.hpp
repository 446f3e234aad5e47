#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/carry.hpp"
#include "core/error.hpp"
#include "github/client.hpp"
#include "github/records.hpp"
#include "http/transport.hpp"
#include "requests/attachments.hpp"

// The GitHub reads and writes of the handlers, one blocking job each: a job
// owns its argument record, builds a GitHub client of its own (so the token
// is resolved afresh every time), makes its calls in a fixed order and
// returns one result. A client that cannot be built, and every failed call,
// end the job with that error unchanged; only the refusals below have texts
// of their own. No job retries anything or touches the daemon's state.
namespace tess::interactions {

struct SetStateJob {
  std::string owner;
  std::string repo;
  std::string state;  // the lower-case State word chosen
  std::uint64_t number = 0;
};

struct EditIssueJob {
  std::string owner;
  std::string repo;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::uint64_t number = 0;
};

struct EditReplyJob {
  std::string owner;
  std::string repo;
  std::string title;  // empty: left as it is
  std::string body;   // empty: left as it is
  std::uint64_t number = 0;
};

struct CreateIssueJob {
  std::string owner;
  std::string repo;
  std::string title;
  std::string body;
  std::vector<std::string> labels;  // in the order they are set
};

struct IssueJob {
  std::string owner;
  std::string repo;
  std::uint64_t number = 0;
};

struct AddSubIssueJob {
  std::string owner;
  std::string repo;
  std::uint64_t milestone = 0;
  std::vector<std::uint64_t> requests;  // issue numbers, linked in this order
};

struct ParentsJob {
  std::string owner;
  std::string repo;
  std::vector<std::uint64_t> requests;  // issue numbers, read in this order
};

// A Request that is already a sub-issue, with the issue it belongs to.
struct RequestParent {
  std::uint64_t request = 0;
  github::Issue parent;
};

struct RepoJob {
  std::string owner;
  std::string repo;
};

struct CreateMilestoneJob {
  std::string owner;
  std::string repo;
  std::string title;
  std::string body;
  std::string requester;  // such as "discord:123"
};

struct UploadAttachmentsJob {
  std::string owner;
  std::string repo;
  std::vector<requests::AttachmentLink> attachments;  // (file name, download URL), in message order
  std::uint64_t seed_message_id = 0;
};

// Moves the issue to the State: its "state:" labels replaced and GitHub's
// open/closed state set in one PATCH. Refuses, before any write, a Milestone
// ("kind: MILESTONE" exactly) and an issue already in that State (its label
// compared ignoring ASCII case). "#{n} → {state} (refreshing)".
Result<std::string> set_state_job(const github::ClientFactory& github, SetStateJob job);

// The edit modal's write: a title that is not blank and any given body (an
// empty one included), unchanged. "#{n}: nothing to change" with nothing to
// send, else "#{n} updated (refreshing)".
Result<std::string> edit_issue_job(const github::ClientFactory& github, EditIssueJob job);

// The `#edit` reply's write: the title and the body each when not empty.
// Always one PATCH, an empty object included.
Status edit_reply_job(const github::ClientFactory& github, EditReplyJob job);

Result<github::Issue> create_issue_job(const github::ClientFactory& github, CreateIssueJob job);
Result<github::Issue> read_issue_job(const github::ClientFactory& github, IssueJob job);

// Toggles "flag: NEEDS-OPERATOR": cleared in any State, set only in Backlog or
// Eval (by the first "state:" label, read by requests::is_backlog_or_eval). "#{n}: flag: NEEDS-OPERATOR {cleared|set}
// (refreshing)".
Result<std::string> needs_operator_job(const github::ClientFactory& github, IssueJob job);

// Links each Request under the Milestone in order; the first failure ends the
// job and leaves the links already made.
Status add_sub_issue_job(const github::ClientFactory& github, AddSubIssueJob job);

// The Requests that already have a parent issue, with it, in the order
// given; the first failed read ends the job.
Result<std::vector<RequestParent>> read_parents_job(const github::ClientFactory& github, ParentsJob job);

// The repository's open Milestones, in GitHub's order.
Result<std::vector<github::Issue>> list_milestones_job(const github::ClientFactory& github, RepoJob job);

// A Milestone in Backlog whose body is the trimmed body (when not blank), a
// blank line and the footer "---\nRequester: {requester}".
Result<github::Issue> create_milestone_job(const github::ClientFactory& github, CreateMilestoneJob job);

// Copies a Seed's attachments into the attachments release (carry_attachments);
// never fails.
board::CarryOutcome upload_attachments_job(const github::ClientFactory& github, const http::AgentFactory& downloads,
                                           UploadAttachmentsJob job);

}  // namespace tess::interactions
