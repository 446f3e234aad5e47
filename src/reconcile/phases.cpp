/*
 * Fills a Phases with the default callable for every phase, each unpacking the PhaseContext into
 * the arguments of the reconcile or board function it runs. Functions whose signature already
 * matches are stored as they are; the others are wrapped in lambdas that pick the fields they need
 * from the context.
 */
#include "reconcile/phases.hpp"

#include <memory>

#include "board/bags.hpp"
#include "board/targets.hpp"
#include "reconcile/card_reconcile.hpp"
#include "reconcile/contents_refresh.hpp"
#include "reconcile/cycle_board.hpp"
#include "reconcile/release_cards.hpp"
#include "reconcile/seed_recovery.hpp"
#include "reconcile/staging_refresh.hpp"
#include "reconcile/sweep.hpp"
#include "reconcile/targets_index.hpp"

namespace tess::reconcile {

Phases default_phases() {
  using Ops = board::DiscordOps;
  Phases phases;
  // One reading of the board per cycle, shared by the phases.
  phases.board_view = [](const Ops& ops, const PhaseContext& context) {
    // The CycleBoard is built from the cycle's board operations and the bot's id, and is handed
    // back as a plain Ops, so the later phases work on it without knowing its type.
    return std::unique_ptr<const Ops>(std::make_unique<CycleBoard>(ops, context.bot_user_id));
  };
  phases.reconcile_project = reconcile_project;
  phases.sweep_transient_posts = [](const Ops& ops, const PhaseContext& context) {
    return sweep_transient_posts(ops, context.project, context.now_ms);
  };
  phases.recover_offline_seeds = [](const Ops& ops, const PhaseContext& context) {
    // Each call builds its own client, so every issue read pays for one; with no factory the read
    // returns an error instead of calling GitHub.
    const auto read_issue = [&context](std::uint64_t number) -> Result<github::Issue> {
      if (!context.github) return fail("no GitHub client");
      TRY_ASSIGN(github::GitHubClient client, context.github());
      return client.get_issue(context.project.project.owner(), context.project.project.repo(), number);
    };
    return recover_offline_seeds(ops, context.guild_id, context.project,
                                 MintSettling{.issues = context.truth.issues,
                                              .mints = context.seed_mints,
                                              .read_mark = context.seed_mints_mark,
                                              .now = context.now_ms / 1000,
                                              .read_issue = read_issue});
  };
  phases.announce_releases = [](const Ops& ops, const PhaseContext& context) {
    const GithubTruth& truth = context.truth;
    // Everything comes from the snapshot read at the start of the cycle; this phase makes no
    // GitHub call.
    return announce_releases(ops, context.project, truth.releases, truth.issues, truth.milestone_children,
                             truth.release_refs);
  };
  phases.read_roster = [](const Ops& ops, const PhaseContext& context) {
    return board::read_roster(ops, context.project, context.owner_user_id);
  };
  phases.read_targets = [](const Ops& ops, const PhaseContext& context, const Phases::Roster& roster) {
    return board::read_targets(ops, context.project, context.guild_id, roster, context.bot_user_id);
  };
  phases.refresh_staging_posts = [](const Ops& ops, const PhaseContext& context, const Phases::Targets& targets) {
    return refresh_staging_posts(ops, context.project, targets);
  };
  phases.write_targets_index = [](const Ops& ops, const PhaseContext& context, const Phases::Targets& targets) {
    return write_targets_index(ops, targets, context.config_dir, context.project.project.text(), context.now_ms,
                               context.bag_index);
  };
  phases.refresh_contents = refresh_contents;
  return phases;
}

}  // namespace tess::reconcile
