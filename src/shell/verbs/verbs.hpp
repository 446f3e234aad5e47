#pragma once

#include "shell/dispatcher.hpp"

// The verb handlers the dispatcher's table names; one file per verb family.
namespace tess::shell {

Result<VerbOutcome> run_help_verb(VerbCall& call);
Result<VerbOutcome> run_process_guide_branch(VerbCall& call);
Result<VerbOutcome> run_view_verb(VerbCall& call);
Result<VerbOutcome> run_state_verb(VerbCall& call);
Result<VerbOutcome> run_milestone_verb(VerbCall& call);

}  // namespace tess::shell
