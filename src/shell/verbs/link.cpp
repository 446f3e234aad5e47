// link: one blocking edge. Inside the bound repository it is GitHub's native
// "blocked by" dependency; across repositories it is a reference comment that
// tells the waiting side which Watch to register.
#include <fmt/format.h>

#include "core/text.hpp"
#include "requests/refs.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {

Result<VerbOutcome> run_link_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  TRY_ASSIGN(const std::uint64_t local, require_local_ref(args, "link"));
  if (args.size() < 2) return fail("link needs a direction: link #N blocks|blocked-by <ref>");
  const std::string direction = text::to_lower(args[1]);
  if (direction != "blocks" && direction != "blocked-by")
    return failf("unknown link direction '{}' — blocks or blocked-by", direction);
  if (args.size() == 2) return fail("link needs a target ref: link #N blocks|blocked-by <ref>");
  if (args.size() > 3)
    return fail(surplus_args("link", 3, args[3], "one edge per call: link #N blocks|blocked-by <ref>"));
  TRY_ASSIGN(const auto parsed, requests::parse_issue_ref(args[2]));
  const requests::QualifiedRef target = requests::qualify_issue_ref(parsed, call.client.owner, call.client.repo);
  const bool blocks = direction == "blocks";

  auto& gh = call.client.client;
  const auto& owner = call.client.owner;
  const auto& repo = call.client.repo;
  // Names compare byte for byte: Acme/Hub is another repository than acme/hub here.
  if (target.owner == owner && target.repo == repo) {
    const std::uint64_t blocked = blocks ? target.number : local;
    const std::uint64_t blocker = blocks ? local : target.number;
    // The dependency names the blocker by its GitHub id, not its number.
    TRY_ASSIGN(const auto blocking_issue, gh.get_issue(owner, repo, blocker));
    TRY(gh.add_blocked_by(owner, repo, blocked, blocking_issue.id));
    return answer(fmt::format("{} blocked by {} (native dependency)", format_bound_ref(call.client, blocked),
                              format_bound_ref(call.client, blocker)));
  }

  // Nothing is read from or written to the other repository.
  const std::string local_ref = format_bound_ref(call.client, local);
  const std::string watch_target = blocks ? local_ref : target.text();
  TRY(gh.create_comment(
      owner, repo, local,
      fmt::format("{} {}.\nCross-Project blocking is a Watch, not a dependency (ADR-0003) — the waiting side "
                  "registers one to hear when the blocker clears: `watch {} --states done`",
                  blocks ? "Blocks" : "Blocked by", target.text(), watch_target)));
  return answer(fmt::format(
      "{} {} {} — foreign ref: reference comment + Watch hint recorded (no cross-repo dependency, ADR-0003)", local_ref,
      direction, target.text()));
}

}  // namespace tess::shell
