/*
 * Declares the handlers the dispatcher's table points at; each takes a VerbCall, whose payload
 * holds the parsed arguments and options and whose client is bound to one repository, and returns
 * either a VerbOutcome or a refusal through Result.
 */
#pragma once

#include "shell/dispatcher.hpp"

// The verb handlers the dispatcher's table names; one file per verb family.
namespace tess::shell {

Result<VerbOutcome> run_help_verb(VerbCall& call);
Result<VerbOutcome> run_process_guide_branch(VerbCall& call);
Result<VerbOutcome> run_view_verb(VerbCall& call);
Result<VerbOutcome> run_state_verb(VerbCall& call);
Result<VerbOutcome> run_milestone_verb(VerbCall& call);
Result<VerbOutcome> run_create_verb(VerbCall& call);
Result<VerbOutcome> run_comment_verb(VerbCall& call);
Result<VerbOutcome> run_list_verb(VerbCall& call);
Result<VerbOutcome> run_tag_verb(VerbCall& call);
Result<VerbOutcome> run_dispatch_verb(VerbCall& call);
Result<VerbOutcome> run_flag_verb(VerbCall& call);
Result<VerbOutcome> run_type_verb(VerbCall& call);
Result<VerbOutcome> run_link_verb(VerbCall& call);
Result<VerbOutcome> run_sweep_verb(VerbCall& call);
Result<VerbOutcome> run_release_verb(VerbCall& call);
Result<VerbOutcome> run_watch_verb(VerbCall& call);
Result<VerbOutcome> run_unwatch_verb(VerbCall& call);

}  // namespace tess::shell
