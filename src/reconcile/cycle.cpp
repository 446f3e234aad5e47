#include "reconcile/cycle.hpp"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tess::reconcile {

namespace {

// A phase's outcome, with anything it throws turned into its failure so that
// one broken phase never ends the cycle.
template <class T, class Fn>
Result<T> call_phase(Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown exception");
  }
}

class CycleLog {
 public:
  CycleLog(const std::shared_ptr<LogSink>& sink, std::string_view project_name) : sink_(sink), name_(project_name) {}

  void line(std::string_view text) const { log_line(sink_, text); }

  // A phase's lines once it has returned ("{word} {Project}: {line}" each),
  // or only its "{word} {Project} FAILED: {chain}" line.
  void phase(std::string_view word, const Result<Lines>& outcome) const {
    if (!outcome) {
      failed(word, outcome.error());
      return;
    }
    for (const std::string& text : *outcome) line(fmt::format("{} {}: {}", word, name_, text));
  }
  void failed(std::string_view word, const Error& error) const {
    line(fmt::format("{} {} FAILED: {}", word, name_, error.full()));
  }

  const std::string& name() const { return name_; }

 private:
  const std::shared_ptr<LogSink>& sink_;
  std::string name_;
};

// A phase that reports lines; one left empty (a caller that runs only some of
// the phases) reports none.
template <class... Params, class... Args>
Result<Lines> run_phase(const std::function<Result<Lines>(Params...)>& phase, Args&&... args) {
  if (!phase) return Lines{};
  return call_phase<Lines>([&] { return phase(std::forward<Args>(args)...); });
}

// Steps after the GitHub read, under the Project's lock.
void run_board_phases(const CycleInputs& inputs, const board::ProjectBoard& project, const GithubTruth& truth,
                      std::uint64_t seed_mints_mark, const github::ClientFactory& github, const CycleLog& log) {
  const Phases& phases = inputs.phases;
  PhaseContext context{.project = project,
                       .truth = truth,
                       .guild_id = inputs.guild_id,
                       .owner_user_id = inputs.owner_user_id,
                       .bot_user_id = inputs.bot_user_id,
                       .clock = *inputs.clock,
                       .drift = inputs.state->drift,
                       .config_dir = inputs.config_dir,
                       .bag_index = inputs.state->bag_index,
                       .seed_mints = inputs.state->seed_mints,
                       .seed_mints_mark = seed_mints_mark,
                       .github = github};
  const std::unique_ptr<const board::DiscordOps> view =
      phases.board_view ? phases.board_view(*inputs.board, context) : nullptr;
  const board::DiscordOps& ops = view ? *view : *inputs.board;

  log.phase("reconcile", run_phase(phases.reconcile_project, ops, context));
  context.now_ms = unix_ms(inputs.clock->now());  // once, after the card reconcile
  log.phase("sweep", run_phase(phases.sweep_transient_posts, ops, context));
  log.phase("recovery", run_phase(phases.recover_offline_seeds, ops, context));
  log.phase("releases", run_phase(phases.announce_releases, ops, context));

  // An unreadable roster skips the Targets, staging and index steps without a line.
  std::optional<Phases::Roster> roster;
  if (phases.read_roster) {
    auto read = call_phase<std::optional<Phases::Roster>>([&] { return phases.read_roster(ops, context); });
    if (read) roster = std::move(*read);
  }

  std::optional<Phases::Targets> targets;
  if (roster && phases.read_targets) {
    auto read = call_phase<Phases::Targets>([&] { return phases.read_targets(ops, context, *roster); });
    if (read) {
      targets = std::move(*read);
    } else {
      log.failed("targets", read.error());
    }
  }

  if (targets) {
    log.phase("staging", run_phase(phases.refresh_staging_posts, ops, context, *targets));
    if (phases.write_targets_index) {
      const Status written = call_phase<void>([&] { return phases.write_targets_index(ops, context, *targets); });
      if (!written) log.failed("targets index", written.error());
    }
  }

  log.phase("contents", run_phase(phases.refresh_contents, ops, context));
}

}  // namespace

void reconcile_cycle(const CycleInputs& inputs, const board::ProjectBoard& project) {
  const CycleLog log(inputs.log, project.channel_name);
  // A board that provisioning built always has its guild; refuse before any call.
  if (inputs.guild_id == 0) {
    log.line(fmt::format("reconcile {}: cycle not run: guild id is 0", log.name()));
    return;
  }

  // Before the read: a mint that ends after it may have made a Request the read missed.
  const std::uint64_t seed_mints_mark = inputs.state->seed_mints.mark();
  // Conditional reads against the answers the daemon keeps: what has not
  // changed since the last cycle is answered 304 and counts nothing.
  const github::ClientFactory github = github::keeping_answers(
      inputs.github, std::shared_ptr<github::KeptAnswers>(inputs.state.handle(), &inputs.state->github_answers));
  std::optional<Result<GithubTruth>> read;
  try {
    read.emplace(
        read_github_truth(github, project.project.owner(), project.project.repo(), inputs.state->compare_cache));
  } catch (const std::exception& e) {
    log.line(fmt::format("reconcile {}: join error: {}", log.name(), e.what()));
    return;
  } catch (...) {
    log.line(fmt::format("reconcile {}: join error: unknown exception", log.name()));
    return;
  }
  if (!*read) {
    log.line(fmt::format("reconcile {}: GitHub read failed: {}", log.name(), read->error().full()));
    return;
  }
  const GithubTruth& truth = **read;
  log.line(
      fmt::format("{}: GitHub truth — {} issues, {} releases", log.name(), truth.issues.size(), truth.releases.size()));

  const board::ProjectLockGuard held = inputs.state->project_locks.lock(project.project.text());
  run_board_phases(inputs, project, truth, seed_mints_mark, github, log);
}

}  // namespace tess::reconcile
