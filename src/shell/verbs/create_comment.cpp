// The two verbs that write new content: `create` mints a Request, `comment`
// adds a signed comment to one. Only they carry the sender's attachments.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

// A create body longer than this many characters (Unicode scalars) is refused.
constexpr std::size_t kCreateBodyLimit = 1600;

// Type, then BACKLOG, then the flags; an idea always waits for the Operator.
std::vector<std::string> new_request_labels(const Payload& payload, std::string_view type) {
  std::vector<std::string> labels{requests::format_type_label(type),
                                  std::string(requests::state_row(requests::State::Backlog).label)};
  if (payload.needs_operator || requests::type_needs_operator(type))
    labels.emplace_back(requests::flag_row(requests::Flag::NeedsOperator).label);
  if (payload.needs_routing) labels.emplace_back(requests::flag_row(requests::Flag::NeedsRouting).label);
  return labels;
}

// Body, attachments block and Requester footer, one blank line between them.
std::string new_request_body(const Payload& payload, const std::vector<AttachmentLink>& attachments,
                             const std::string& actor) {
  std::vector<std::string> pieces;
  if (payload.body) pieces.push_back(*payload.body);
  if (auto block = render_attachments_block(attachments)) pieces.push_back(std::move(*block));
  pieces.push_back("---\nRequester: " + actor);
  return fmt::format("{}", fmt::join(pieces, "\n\n"));
}

}  // namespace

Result<VerbOutcome> run_create_verb(VerbCall& call) {
  const Payload& payload = call.payload;
  if (!payload.type) return failf("create requires --type <{}>", fmt::join(requests::kTypes, "|"));
  const std::string& type = *payload.type;
  if (!requests::contains(requests::kTypes, type))
    return failf("unknown type '{}' — one of {}", type, fmt::join(requests::kTypes, ", "));
  if (!payload.args.empty())
    return failf("create takes no positional args (got '{}') — title goes on line 2", payload.args[0]);
  if (!payload.title) return fail("create needs a title on line 2");
  if (payload.body) {
    const std::size_t length = text::scalar_count(*payload.body);
    if (length > kCreateBodyLimit)
      return failf(
          "body is {} characters — a create takes at most {} (comments have no limit). Mint the Request with the ask "
          "itself, then `comment #N` with the detail: the discussion belongs on the Request, not inside it",
          length, kCreateBodyLimit);
  }

  auto& client = call.client;
  TRY_ASSIGN(const auto issue, client.client.create_issue(client.owner, client.repo, *payload.title,
                                                          new_request_body(payload, call.attachments, call.actor),
                                                          new_request_labels(payload, type)));
  return answer(fmt::format("minted {} {} — state backlog, type {}\n{}", format_bound_ref(client, issue.number),
                            issue.title, type, issue.html_url));
}

Result<VerbOutcome> run_comment_verb(VerbCall& call) {
  const Payload& payload = call.payload;
  TRY_ASSIGN(const std::uint64_t number, require_local_ref(payload.args, "comment"));
  if (payload.args.size() > 1)
    return fail(surplus_args("comment", 1, payload.args[1], "the body goes on line 2 and below"));
  if (!payload.body) return fail("comment needs a body from line 2 on");

  std::string text = *payload.body;
  if (auto block = render_attachments_block(call.attachments)) text += "\n\n" + *block;
  // The signature: one italic line, its hyphen escaped with a backslash.
  text += fmt::format("\n\n*\\-{}@{}*", call.actor, call.node_name);

  auto& client = call.client;
  TRY_ASSIGN(const auto comment, client.client.create_comment(client.owner, client.repo, number, text));
  return answer(fmt::format("comment {} added to {}", comment.id, format_bound_ref(client, number)));
}

}  // namespace tess::shell
