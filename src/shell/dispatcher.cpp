#include "shell/dispatcher.hpp"

#include <array>
#include <utility>

#include "shell/verbs/verbs.hpp"

namespace tess::shell {
namespace {

struct VerbEntry {
  std::string_view word;
  VerbHandler handler;
};

// The dispatcher's whole vocabulary: one row per verb word.
constexpr std::array kVerbs{
    VerbEntry{"view", run_view_verb},
    VerbEntry{"help", run_help_verb},
    VerbEntry{"state", run_state_verb},
    VerbEntry{"milestone", run_milestone_verb},
    VerbEntry{"process-guide", run_process_guide_branch},
};

}  // namespace

Result<VerbOutcome> run_verb(BoundClient& client, std::string_view payload, const std::string& actor,
                             const std::vector<AttachmentLink>& attachments) {
  TRY_ASSIGN(const Payload parsed, parse_payload(payload));
  for (const auto& entry : kVerbs) {
    if (entry.word != parsed.verb) continue;
    VerbCall call{client, parsed, actor, attachments};
    return entry.handler(call);
  }
  return failf("unknown verb '{}' — try help", parsed.verb);
}

}  // namespace tess::shell
