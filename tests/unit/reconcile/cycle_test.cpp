// The reconcile cycle driver against the loopback fake GitHub and the
// in-memory board, with its phases replaced by recording ones.
#include "reconcile/cycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "board/bag_index.hpp"
#include "board/board_scan.hpp"
#include "board/project_lock.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "fakes/memory_log.hpp"
#include "support/test_support.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::Json;
using fakes::MemoryBoard;
using Strings = std::vector<std::string>;
using U64s = std::vector<std::uint64_t>;

// The guild and owner ids the fixture's inputs carry; the tests check that the phases receive
// them.
constexpr std::uint64_t kGuild = 10;
constexpr std::uint64_t kOwner = 500;
// 2026-01-01T00:00:00.123456789Z
const SystemTime kStart = SystemTime{} + std::chrono::nanoseconds(1767225600123456789LL);

// Each test gets a scratch config directory, an in-memory log and board, a fake GitHub holding
// acme/widgets, a manual clock set to kStart, and a widgets Project on the board.
class CycleTest : public ::testing::Test {
 protected:
  CycleTest() {
    fake.add_repo("acme", "widgets");
    project = test::add_project(*guild, "acme/widgets");
    // The original factory is moved into the wrapper, so every GitHub client the cycle makes still
    // comes from it but first bumps clients.
    inputs.github = [this, make = std::move(inputs.github)] {
      ++clients;
      return make();
    };
  }

  void run() { reconcile_cycle(inputs, project); }

  Strings log() const { return logged->lines(); }
  // Counts requests to commit comparison or commit listing paths, the reads that separate the
  // first cycle from the second.
  std::size_t commit_reads() const {
    const auto all = fake.requests();
    return std::count_if(all.begin(), all.end(), [](const fakes::LoggedRequest& r) {
      return r.path.find("/compare/") != std::string::npos || r.path.find("/commits") != std::string::npos;
    });
  }

  test_support::ScratchDir dir;
  std::shared_ptr<fakes::MemoryLog> logged = std::make_shared<fakes::MemoryLog>();
  fakes::FakeGitHub fake;
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  std::shared_ptr<fakes::ManualClock> clock = std::make_shared<fakes::ManualClock>(kStart);
  board::ProjectBoard project;
  // Declared after every member it borrows, so those members are already built when
  // memory_cycle_inputs runs.
  CycleInputs inputs = test::memory_cycle_inputs(dir.path(), logged, guild, fake, clock, kOwner, kGuild);
  // Bumped by the wrapped factory; it stays 0 when the cycle never asks for a GitHub client.
  std::atomic<int> clients = 0;
};

TEST_F(CycleTest, TheTruthLineComesBeforeAnyBoardCallAndCommitRangesAreReadOncePerProcess) {
  // Two Milestones with three sub-issues each, 32 more Requests: 40 issues.
  std::vector<Json> issues;
  // Issues 1 and 2 carry the Milestone label; the other 38 are plain.
  for (int i = 0; i < 40; ++i) {
    Json fields = {{"title", "issue " + std::to_string(i + 1)}};
    if (i == 0 || i == 1) fields["labels"] = {"kind: MILESTONE"};
    issues.push_back(fake.add_issue("acme", "widgets", fields));
  }
  // The trailing true adds it as a pull request, which the truth leaves out: the count stays at 40
  // issues.
  fake.add_issue("acme", "widgets", {{"title", "a pull request"}}, true);
  fake.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) {
    // Milestones 1 and 2 get issues 3–5 and 6–8 as their sub-issues.
    r.sub_issues[1] = {issues[2]["id"], issues[3]["id"], issues[4]["id"]};
    r.sub_issues[2] = {issues[5]["id"], issues[6]["id"], issues[7]["id"]};
  });
  std::vector<std::string> tags;
  // With every phase empty, the only board calls are those of the scan in the reconcile phase
  // below.
  inputs.phases = Phases{};  // only the phases this test gives, so the board calls are the scan's
  for (const char* message : {"Ship #3", "Fix\n\nfixes #4", "Close #6"}) {
    // Each release is tagged with the first 24 characters of the string add_commit returns, and
    // each commit message names one issue: 3, 4 and 6.
    tags.push_back(fake.add_commit("acme", "widgets", message).substr(0, 24));
    fake.add_release("acme", "widgets", {{"tag_name", tags.back()}});
  }

  Strings log_at_first_phase;
  std::size_t calls_at_first_phase = 99;
  std::optional<GithubTruth> seen;
  // Records the log and the board's call count at the moment the first phase starts, then scans
  // the board, so the board calls counted later are the scan's.
  inputs.phases.reconcile_project = [&](const board::DiscordOps& ops, const PhaseContext& context) -> Result<Lines> {
    log_at_first_phase = log();
    calls_at_first_phase = guild->calls().size();
    // Copies the issues and Milestone children now; announce_releases fills in the release fields
    // later.
    seen = GithubTruth{context.truth.issues, {}, context.truth.milestone_children, {}};
    TRY(board::scan_board_posts(ops, context.project));  // board calls of its own
    return Lines{};
  };
  inputs.phases.announce_releases = [&](const board::DiscordOps&, const PhaseContext& context) -> Result<Lines> {
    seen->releases = context.truth.releases;
    seen->release_refs = context.truth.release_refs;
    return Lines{};
  };
  run();

  const Strings truth_line{"⚙widgets: GitHub truth — 40 issues, 3 releases"};
  EXPECT_EQ(log_at_first_phase, truth_line);
  // GitHub was read and its truth logged before any board call was made.
  EXPECT_EQ(calls_at_first_phase, 0u);
  EXPECT_EQ(log(), truth_line);  // phases with nothing to say add nothing
  // Ten listings of bot posts, all made by the scan.
  EXPECT_EQ(guild->calls_of("list_bot_posts").size(), 10u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->issues.size(), 40u);
  EXPECT_EQ(seen->milestone_children.at(1).size(), 3u);
  EXPECT_EQ(seen->milestone_children.at(2).size(), 3u);
  EXPECT_EQ(seen->releases.size(), 3u);
  EXPECT_EQ(seen->release_refs, (ReleaseRefs{{tags[0], {3}}, {tags[1], {4}}, {tags[2], {6}}}));
  // One commit read per release.
  EXPECT_EQ(commit_reads(), 3u);

  const GithubTruth first = *seen;
  // Clears the fake's request log so the second cycle's requests are counted on their own.
  fake.clear_log();
  run();
  // The second cycle reads no commit ranges: the answers for these tags were kept from the first
  // cycle.
  EXPECT_EQ(commit_reads(), 0u);
  EXPECT_EQ(seen->release_refs.size(), 3u);
  EXPECT_EQ(log(), (Strings{truth_line[0], truth_line[0]}));
  // The state's kept answers made every read of the second cycle conditional,
  // and nothing had changed: all 304, and the same truth as a fresh read.
  for (const auto& r : fake.requests()) EXPECT_EQ(r.status, 304) << r.path << "?" << r.query;
  // The two sub-issue requests are one per Milestone.
  EXPECT_EQ(fake.requests().size(), 4u);  // the issues, the releases, two sub-issue lists
  ASSERT_EQ(seen->issues.size(), first.issues.size());
  for (std::size_t i = 0; i < first.issues.size(); ++i) {
    EXPECT_EQ(seen->issues[i].number, first.issues[i].number);
    EXPECT_EQ(seen->issues[i].title, first.issues[i].title);
  }
  EXPECT_EQ(seen->releases.size(), 3u);
  EXPECT_EQ(seen->milestone_children.at(1).size(), 3u);
}

TEST_F(CycleTest, WithTheDefaultPhasesAQuietCycleLogsOnlyItsTruthLineAndWritesNothing) {
  run();
  EXPECT_EQ(log(), Strings{"⚙widgets: GitHub truth — 0 issues, 0 releases"});
  for (const auto& call : guild->calls()) EXPECT_TRUE(call.op.starts_with("list_")) << call.op;
  // Nothing bagged: the bag index holds the Project's empty list as of this cycle.
  const auto index = board::read_bag_index(dir.path());
  ASSERT_TRUE(index && *index);
  // 1767225600123 is kStart in milliseconds, with the part below a millisecond dropped; the
  // Project's list is empty.
  EXPECT_EQ(**index, (board::BagIndex{1767225600123, {{"acme/widgets", {}}}}));
}

// Phases that record their calls and give back what each row of a test says.
struct Recorder {
  std::mutex mutex;
  Strings called;
  // A phase with no entry here succeeds with no lines.
  std::map<std::string, Result<Lines>> outcome;  // missing: no lines
  // What read_roster gives back; nullopt stands for a roster that could not be read.
  std::optional<U64s> roster = U64s{};
  Result<std::vector<board::Target>> targets = std::vector<board::Target>{};
  std::optional<Error> index_failure;
  // Only the sweep and index phases record their now_ms.
  std::map<std::string, std::uint64_t> now_ms;  // phase -> the now_ms it was given

  Result<Lines> note(const std::string& phase) {
    std::lock_guard lock(mutex);
    called.push_back(phase);
    const auto it = outcome.find(phase);
    return it == outcome.end() ? Result<Lines>(Lines{}) : it->second;
  }

  Phases phases() {
    Phases p;
    p.reconcile_project = [this](const auto&, const auto&) { return note("reconcile"); };
    p.sweep_transient_posts = [this](const auto&, const PhaseContext& context) {
      now_ms["sweep"] = context.now_ms;
      return note("sweep");
    };
    p.recover_offline_seeds = [this](const auto&, const auto&) { return note("recovery"); };
    p.announce_releases = [this](const auto&, const auto&) { return note("releases"); };
    // Notes the call but gives back roster rather than an outcome, so roster reads log nothing.
    p.read_roster = [this](const auto&, const auto&) {
      (void)note("roster");
      return roster;
    };
    p.read_targets = [this](const auto&, const auto&, const auto&) {
      (void)note("targets");
      return targets;
    };
    p.refresh_staging_posts = [this](const auto&, const auto&, const auto&) { return note("staging"); };
    p.write_targets_index = [this](const auto&, const PhaseContext& context, const auto&) -> Status {
      now_ms["index"] = context.now_ms;
      (void)note("index");
      // A scripted index failure becomes a failed Status.
      if (index_failure) return fail(*index_failure);
      return {};
    };
    p.refresh_contents = [this](const auto&, const auto&) { return note("contents"); };
    return p;
  }
};

// Wraps the cause so the logged error reads "while working: <cause>".
Result<Lines> broken(const std::string& cause) { return fail(Error(cause).wrap("while working")); }

TEST_F(CycleTest, FailedPhasesLogOneLineEachInOrderAndTheCycleGoesOn) {
  const std::string truth = "⚙widgets: GitHub truth — 0 issues, 0 releases";
  struct Case {
    const char* name;
    std::map<std::string, Result<Lines>> outcome;
    std::optional<U64s> roster;
    Result<std::vector<board::Target>> targets;
    std::optional<Error> index_failure;
    Strings called;
    Strings lines;  // after the truth line
  };
  // Phases run in the fixed order reconcile, sweep, recovery, releases, roster, targets, staging,
  // index, contents. Each line is logged as "<phase> ⚙widgets: <line>" and a failure as "<phase>
  // ⚙widgets FAILED: <error>". An unreadable roster skips targets, staging and index, a failed
  // targets read skips staging and index, and contents runs in every row.
  const std::vector<Case> cases = {
      {"every phase reports",
       {{"reconcile", Lines{"#4 placed in Backlog", "#5 moved"}},
        {"sweep", Lines{"⚙widgets: mint receipt 123 expired"}},
        {"recovery", Lines{"r"}},
        {"releases", Lines{"v1 announced"}},
        {"staging", Lines{"s"}},
        {"contents", Lines{"c"}}},
       U64s{7},
       std::vector<board::Target>{},
       std::nullopt,
       {"reconcile", "sweep", "recovery", "releases", "roster", "targets", "staging", "index", "contents"},
       {"reconcile ⚙widgets: #4 placed in Backlog", "reconcile ⚙widgets: #5 moved",
        "sweep ⚙widgets: ⚙widgets: mint receipt 123 expired", "recovery ⚙widgets: r", "releases ⚙widgets: v1 announced",
        "staging ⚙widgets: s", "contents ⚙widgets: c"}},
      {"every phase fails",
       {{"reconcile", broken("a")},
        {"sweep", broken("b")},
        {"recovery", broken("c")},
        {"releases", broken("d")},
        {"staging", broken("e")},
        {"contents", broken("f")}},
       U64s{},
       std::vector<board::Target>{},
       Error("rename failed"),
       {"reconcile", "sweep", "recovery", "releases", "roster", "targets", "staging", "index", "contents"},
       {"reconcile ⚙widgets FAILED: while working: a", "sweep ⚙widgets FAILED: while working: b",
        "recovery ⚙widgets FAILED: while working: c", "releases ⚙widgets FAILED: while working: d",
        "staging ⚙widgets FAILED: while working: e", "targets index ⚙widgets FAILED: rename failed",
        "contents ⚙widgets FAILED: while working: f"}},
      {"a failed card reconcile stops nothing",
       {{"reconcile", broken("a")}, {"contents", Lines{"c"}}},
       U64s{},
       std::vector<board::Target>{},
       std::nullopt,
       {"reconcile", "sweep", "recovery", "releases", "roster", "targets", "staging", "index", "contents"},
       {"reconcile ⚙widgets FAILED: while working: a", "contents ⚙widgets: c"}},
      {"unreadable roster",
       {{"contents", Lines{"c"}}},
       std::nullopt,
       std::vector<board::Target>{},
       std::nullopt,
       {"reconcile", "sweep", "recovery", "releases", "roster", "contents"},
       {"contents ⚙widgets: c"}},
      {"failed targets read",
       {},
       U64s{7},
       tl::unexpected(Error("Discord API error 500: boom")),
       std::nullopt,
       {"reconcile", "sweep", "recovery", "releases", "roster", "targets", "contents"},
       {"targets ⚙widgets FAILED: Discord API error 500: boom"}},
  };
  for (const auto& c : cases) {
    // Only the log and the recorder are reset; inputs.state carries over from row to row.
    logged->clear();
    Recorder recorder;
    recorder.outcome = c.outcome;
    recorder.roster = c.roster;
    recorder.targets = c.targets;
    recorder.index_failure = c.index_failure;
    inputs.phases = recorder.phases();
    run();
    EXPECT_EQ(recorder.called, c.called) << c.name;
    Strings lines{truth};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    // The expected log is the truth line followed by the row's lines.
    EXPECT_EQ(log(), lines) << c.name;
  }
}

TEST_F(CycleTest, APhaseThatFailsPartWayLogsOnlyItsFailure) {
  // The phase posts, gathers a line for it, then fails: the post stays, the line is not logged.
  inputs.phases.sweep_transient_posts = [](const board::DiscordOps& ops, const PhaseContext& context) -> Result<Lines> {
    // Lines are gathered locally and returned only at the end, so the TRY that fails drops them.
    Lines gathered;
    TRY_ASSIGN(const auto id, ops.send_text(context.project.updates, "note"));
    gathered.push_back("posted " + std::to_string(id));
    // 123456 names no message on the board, so this delete fails with the board's 404.
    TRY(ops.delete_message(context.project.updates, 123456));
    return gathered;
  };
  run();
  EXPECT_EQ(log(), (Strings{"⚙widgets: GitHub truth — 0 issues, 0 releases",
                            "sweep ⚙widgets FAILED: HTTP 404: Unknown Message (code 10008)"}));
  // The text sent before the failure stays sent.
  EXPECT_EQ(guild->calls_of("send_text").size(), 1u);
}

TEST_F(CycleTest, APhaseThatThrowsIsAFailedPhaseAndTheLockIsReleased) {
  inputs.phases.recover_offline_seeds = [](const auto&, const auto&) -> Result<Lines> {
    // Thrown during recovery; the cycle logs the exception's message as that phase's failure and
    // runs the phases after it.
    throw std::runtime_error("json: type must be string");
  };
  inputs.phases.refresh_contents = [](const auto&, const auto&) -> Result<Lines> { return Lines{"contents ok"}; };
  run();
  // If a throw left the Project lock held, this second cycle would block.
  run();  // would wait for ever on a lock left held
  const Strings once{"⚙widgets: GitHub truth — 0 issues, 0 releases",
                     "recovery ⚙widgets FAILED: json: type must be string", "contents ⚙widgets: contents ok"};
  Strings twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(log(), twice);
}

TEST_F(CycleTest, PhasesGetTheCycleValuesAndNowIsReadAfterTheCardReconcile) {
  Recorder recorder;
  recorder.roster = U64s{7, 8};
  board::Target target;
  target.number = 4;
  target.tessarists = {7};
  recorder.targets = std::vector<board::Target>{target};
  inputs.phases = recorder.phases();
  std::vector<std::string> seen;
  // Replaces the recorder's reconcile to check the context it is given and to move the clock.
  inputs.phases.reconcile_project = [&](const auto& ops, const PhaseContext& context) -> Result<Lines> {
    // The ops the phases get is the guild itself, not a copy.
    EXPECT_EQ(&ops, guild.get());
    // Drift and the bag index are references into the shared state, not copies.
    EXPECT_EQ(&context.drift, &inputs.state->drift);
    EXPECT_EQ(context.guild_id, kGuild);
    EXPECT_EQ(context.owner_user_id, kOwner);
    EXPECT_EQ(&context.project, &project);
    // Moves the clock while the card reconcile runs, so later phases see the later time only if
    // now is read after it.
    clock->set(kStart + std::chrono::seconds(5));  // the card reconcile took five seconds
    return Lines{};
  };
  inputs.phases.read_targets = [&](const auto&, const PhaseContext& context, const U64s& roster) {
    EXPECT_EQ(context.guild_id, kGuild);
    EXPECT_EQ(roster, (U64s{7, 8}));
    EXPECT_EQ(context.bot_user_id, fakes::MemoryBoard::kBotUserId);
    return recorder.targets;
  };
  inputs.phases.write_targets_index = [&](const auto&, const PhaseContext& context,
                                          const std::vector<board::Target>& targets) -> Status {
    EXPECT_EQ(targets, (std::vector<board::Target>{target}));
    EXPECT_EQ(&context.bag_index, &inputs.state->bag_index);
    EXPECT_EQ(context.config_dir, dir.path());
    EXPECT_EQ(context.project.project.text(), "acme/widgets");
    recorder.now_ms["index"] = context.now_ms;
    return {};
  };
  run();
  // 1767225600123 from kStart plus the 5000 ms added inside the card reconcile; the index phase
  // sees the same value.
  EXPECT_EQ(recorder.now_ms["sweep"], 1767225605123u);
  EXPECT_EQ(recorder.now_ms["index"], 1767225605123u);

  clock->set(SystemTime{} - std::chrono::milliseconds(1));  // before the epoch
  // With the card reconcile left unset, the cycle still runs the other phases, since sweep records
  // again.
  inputs.phases.reconcile_project = nullptr;
  run();
  // A time before the epoch reaches the phases as 0.
  EXPECT_EQ(recorder.now_ms["sweep"], 0u);
}

TEST_F(CycleTest, AGitHubFailureLogsOneLineAndTouchesNoBoard) {
  Recorder recorder;
  inputs.phases = recorder.phases();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
  };
  // The arrangements are not undone between rows. The later two replace inputs.github, so the
  // cycle gets its error from the new factory and never reaches the fake.
  const std::vector<Case> cases = {
      {"issue listing refused",
       [&] {
         fake.script(
             {.method = "GET", .path = "/repos/acme/widgets/issues", .status = 500, .body = R"({"message":"boom"})"});
       },
       "reconcile ⚙widgets: GitHub read failed: GitHub API error 500: boom"},
      {"no token",
       [&] {
         inputs.github = [] {
           return Result<github::GitHubClient>(fail(Error("no GitHub token found").wrap("resolve GitHub token")));
         };
       },
       "reconcile ⚙widgets: GitHub read failed: resolve GitHub token: no GitHub token found"},
      {"read job lost",
       [&] {
         // A factory that throws is reported as a join error carrying the exception's message.
         inputs.github = []() -> Result<github::GitHubClient> { throw std::runtime_error("worker thread lost"); };
       },
       "reconcile ⚙widgets: join error: worker thread lost"},
  };
  for (const auto& c : cases) {
    logged->clear();
    c.arrange();
    run();
    EXPECT_EQ(log(), Strings{c.line}) << c.name;
    // After a GitHub failure no board call is made and no phase runs.
    EXPECT_TRUE(guild->calls().empty()) << c.name;
    EXPECT_TRUE(recorder.called.empty()) << c.name;
  }
}

TEST_F(CycleTest, WithoutALogTheCycleRunsAllTheSame) {
  Recorder recorder;
  recorder.outcome = {{"reconcile", broken("a")}, {"contents", Lines{"c"}}};
  inputs.phases = recorder.phases();
  // With no log the cycle still runs every phase; log() reads the fixture's log, which stays
  // empty.
  inputs.log = nullptr;
  run();
  EXPECT_EQ(recorder.called, (Strings{"reconcile", "sweep", "recovery", "releases", "roster", "targets", "staging",
                                      "index", "contents"}));
  EXPECT_TRUE(log().empty());
}

TEST_F(CycleTest, WithoutAGuildTheCycleEndsBeforeGitHubWithALine) {
  // A copy, so the fixture's inputs keep their guild id.
  CycleInputs spoilt = inputs;
  spoilt.guild_id = 0;
  reconcile_cycle(spoilt, project);
  EXPECT_EQ(log(), Strings{"reconcile ⚙widgets: cycle not run: guild id is 0"});
  // The cycle stops before it makes any GitHub client.
  EXPECT_EQ(clients, 0);
  EXPECT_TRUE(guild->calls().empty());
}

// Cycles on threads of their own; each phase table says when it runs.
struct Timeline {
  std::mutex mutex;
  Strings events;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  Strings get() {
    std::lock_guard lock(mutex);
    return events;
  }
};

constexpr auto kBound = std::chrono::seconds(30);  // only bounds a failure

// The first cycle blocks inside its reconcile until it is released; the second must not start its
// board work until the first has ended.
TEST_F(CycleTest, TwoCyclesOfOneProjectRunTheirBoardWorkOneAfterTheOther) {
  Timeline timeline;
  std::promise<void> first_inside;
  std::promise<void> let_first_go;
  std::shared_future<void> go = let_first_go.get_future().share();

  // Copies of inputs share the state behind inputs.state, so both cycles use the same Project
  // locks.
  CycleInputs first = inputs;
  first.phases.reconcile_project = [&](const auto&, const auto&) -> Result<Lines> {
    timeline.add("first begins");
    first_inside.set_value();
    // Holds the first cycle inside its board work, and so inside the Project lock, until
    // let_first_go is set.
    go.wait();
    return Lines{};
  };
  first.phases.refresh_contents = [&](const auto&, const auto&) -> Result<Lines> {
    timeline.add("first ends");
    return Lines{};
  };
  CycleInputs second = inputs;
  second.phases.reconcile_project = [&](const auto&, const auto&) -> Result<Lines> {
    timeline.add("second begins");
    return Lines{};
  };
  second.phases.refresh_contents = [&](const auto&, const auto&) -> Result<Lines> {
    timeline.add("second ends");
    return Lines{};
  };

  std::thread a([&] { reconcile_cycle(first, project); });
  // Starts the second cycle only once the first is inside its board work.
  first_inside.get_future().wait();
  std::thread b([&] { reconcile_cycle(second, project); });
  // The second cycle reads GitHub while the first holds the lock, then waits for it.
  const bool waiting = inputs.state->project_locks.wait_for_waiters("acme/widgets", 1, kBound);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(timeline.get(), Strings{"first begins"});
  // Two lines means the second cycle's GitHub read ran while the first cycle held the lock.
  EXPECT_EQ(log().size(), 2u);  // both truth lines
  let_first_go.set_value();
  a.join();
  b.join();
  EXPECT_EQ(timeline.get(), (Strings{"first begins", "first ends", "second begins", "second ends"}));
}

// Each card reconcile waits up to kBound for the other Project's to begin. If one Project's lock
// held off the other, that wait would time out and its flag would stay false.
TEST_F(CycleTest, CyclesOfTwoProjectsRunSideBySide) {
  fake.add_repo("acme", "gadgets");
  const board::ProjectBoard gadgets = test::add_project(*guild, "acme/gadgets");
  std::promise<void> widgets_inside;
  std::promise<void> gadgets_inside;
  // The futures are crossed: each Project waits on the promise that the other one sets.
  auto widgets_seen = gadgets_inside.get_future();
  auto gadgets_seen = widgets_inside.get_future();
  bool widgets_met = false;
  bool gadgets_met = false;

  // Each cycle's card reconcile waits, inside its Project's lock, for the other's.
  CycleInputs w = inputs;
  w.phases.reconcile_project = [&](const auto&, const auto&) -> Result<Lines> {
    widgets_inside.set_value();
    widgets_met = widgets_seen.wait_for(kBound) == std::future_status::ready;
    return Lines{};
  };
  CycleInputs g = inputs;
  g.phases.reconcile_project = [&](const auto&, const auto&) -> Result<Lines> {
    gadgets_inside.set_value();
    gadgets_met = gadgets_seen.wait_for(kBound) == std::future_status::ready;
    return Lines{};
  };
  std::thread a([&] { reconcile_cycle(w, project); });
  std::thread b([&] { reconcile_cycle(g, gadgets); });
  a.join();
  b.join();
  EXPECT_TRUE(widgets_met);
  EXPECT_TRUE(gadgets_met);
}

}  // namespace
}  // namespace tess::reconcile
