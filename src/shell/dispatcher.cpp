/*
 * Maps a payload's verb word to its handler through a fixed table and runs that handler. The
 * caller's client, actor, attachments and node name are bundled with the parsed payload into one
 * VerbCall, so each handler takes a single argument.
 */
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
    VerbEntry{"create", run_create_verb},
    VerbEntry{"comment", run_comment_verb},
    VerbEntry{"list", run_list_verb},
    VerbEntry{"tag", run_tag_verb},
    VerbEntry{"dispatch", run_dispatch_verb},
    VerbEntry{"flag", run_flag_verb},
    VerbEntry{"type", run_type_verb},
    VerbEntry{"link", run_link_verb},
    VerbEntry{"sweep", run_sweep_verb},
    VerbEntry{"release", run_release_verb},
    VerbEntry{"watch", run_watch_verb},
    VerbEntry{"unwatch", run_unwatch_verb},
    VerbEntry{"process-guide", run_process_guide_branch},
};

}  // namespace

Result<VerbOutcome> run_verb(BoundClient& client, std::string_view payload, const std::string& actor,
                             const std::vector<AttachmentLink>& attachments, const std::string& node_name) {
  TRY_ASSIGN(const Payload parsed, parse_payload(payload));
  // Linear scan with an exact, case-sensitive comparison: "View" is not "view". If a word appeared
  // twice, the first row would win.
  for (const auto& entry : kVerbs) {
    if (entry.word != parsed.verb) continue;
    // VerbCall holds only references: to parsed, to this function's arguments and to the client.
    // It must not outlive this call, and the handler may change the client through it.
    VerbCall call{client, parsed, actor, attachments, node_name};
    return entry.handler(call);
  }
  // Reached only when no row matches, so a payload that parses but names no listed word gets this
  // text rather than a handler's error.
  return failf("unknown verb '{}' — try help", parsed.verb);
}

}  // namespace tess::shell
