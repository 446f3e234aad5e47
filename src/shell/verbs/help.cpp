/*
 * Answers the help and process-guide verbs from fixed texts: help refuses any argument, while
 * process-guide gives its index with no argument, the named section with one, and refuses extra
 * words or an unknown section.
 */
#include "shell/help.hpp"
#include "shell/answers.hpp"
#include "shell/verbs/verbs.hpp"

namespace tess::shell {

Result<VerbOutcome> run_help_verb(VerbCall& call) {
  const auto& args = call.payload.args;
  if (!args.empty()) return fail(surplus_args("help", 0, args[0], "help prints the whole verb surface"));
  return answer(std::string(kVerbHelpText));
}

Result<VerbOutcome> run_process_guide_branch(VerbCall& call) {
  const auto& args = call.payload.args;
  // Extra words are checked first, so "process-guide a b" reports a surplus argument even if "a"
  // names no section.
  if (args.size() > 1) return fail(surplus_args("process-guide", 1, args[1], kProcessGuideUsage));
  if (args.empty()) return answer(std::string(kProcessGuideIndex));
  if (auto section = process_guide_section(args[0])) return answer(std::string(*section));
  return fail(unknown_process_guide_section_message(args[0]));
}

}  // namespace tess::shell
