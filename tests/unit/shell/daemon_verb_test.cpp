/*
 * Tests the daemon verb's answers and exit codes, called directly against a scratch directory used
 * as the node's state directory. run_daemon_verb takes that directory, an op word, the rest of the
 * line and the invoking instance's bound repo, if any. Status reads daemon.toml and the node lock,
 * and project lists, adds or removes registry entries. LockHolder forks a child that takes the
 * real node lock, so status can be seen moving between running and not running. write_registry
 * writes a small registry with a chosen project list and poll interval.
 */
#include "shell/verbs/daemon.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/node_lock.hpp"
#include "support/setup_texts.hpp"
#include "support/test_support.hpp"

namespace tess::shell {
namespace {

using setup_texts::kNotRunning;
using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// Shared tail of the add and remove answers when no bound repo is passed.
const std::string kNoBinding =
    "acts on the invoking instance's bound repo, and there is none here (an unbound instance, or the `tessary "
    "daemon` CLI outside a shell)";

// Expected answer for a recognised but retired op; it exits 0 like any answer.
std::string retired(const std::string& op) {
  return "daemon: '" + op +
         "' retired at v0.5.0 — the orv daemon's supervisor is the single start authority for the Hub Daemon "
         "(ResidentService, start = \"boot\"). Tessary holds no start path of its own. Use: orv adapter service "
         "status tessary";
}

// The quoted delay depends on the registry's poll interval: the tests expect 10 for a 5-second
// poll and 60 for a 60-second poll.
std::string live_in(int seconds) {
  return "Live in ≤" + std::to_string(seconds) +
         "s — the running daemon re-reads the registry each cycle, so no restart (a restart would drop the gateway "
         "for every other Project).";
}

// The text of the daemon verb's answer.
std::string answer_text(const std::filesystem::path& dir, std::string_view op, std::string_view rest,
                        const std::optional<std::string>& bound) {
  // Keeps only the text, for tests that check wording but not the exit code.
  return run_daemon_verb(dir, op, rest, bound).text;
}

void write_registry(const ScratchDir& dir, const std::string& projects, int poll = 60) {
  // The projects argument is pasted between the brackets as given, so callers pass already-quoted,
  // comma-separated names.
  spit(dir / "daemon.toml",
       "guild_id = 7\nprojects = [" + projects + "]\npoll_interval_secs = " + std::to_string(poll) + "\n");
}

// A child process that takes the node lock and keeps it until it is killed.
class LockHolder {
 public:
  // The pipe lets the parent block until the child reports whether it took the lock, so no status
  // check runs before the lock is held.
  explicit LockHolder(const std::filesystem::path& dir) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    // The child keeps the lock object for its whole life and pauses forever; only the SIGKILL from
    // stop() ends it.
    if (pid_ == 0) {
      ::close(ready[0]);
      auto lock = config::acquire_daemon_lock(dir);
      // 'A' means acquired; a failed call or any other lock kind reports 'E'.
      const char report = lock && lock->kind == config::NodeLock::Kind::Acquired ? 'A' : 'E';
      (void)::write(ready[1], &report, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char report = '?';
    // Retries reads interrupted by signals. A child that exits before writing gives end of file,
    // leaves report as '?', and the constructor throws.
    while (::read(ready[0], &report, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    if (report != 'A') throw std::runtime_error("the child did not take the lock");
  }
  // Copying is deleted so two holders never kill and reap the same pid.
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { stop(); }

  pid_t pid() const { return pid_; }
  void stop() {
    // A pid_ of -1 marks a stopped holder, so stop() followed by the destructor kills the child
    // only once.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child, retrying on EINTR, so the process is gone before stop() returns, as the
    // status check after it relies on.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(DaemonVerb, StatusFollowsTheRegistryAndTheNodeLock) {
  ScratchDir dir;
  // render_daemon_status leaves out the '(no daemon.toml)' suffix that the verb adds. An empty op
  // answers as status.
  EXPECT_EQ(render_daemon_status(dir.path()), "daemon: not configured on this node");
  EXPECT_EQ(answer_text(dir.path(), "status", "", std::nullopt),
            "daemon: not configured on this node (no daemon.toml)");
  EXPECT_EQ(answer_text(dir.path(), "", "", std::nullopt), "daemon: not configured on this node (no daemon.toml)");

  write_registry(dir, "\"acme/hub\"");
  EXPECT_EQ(render_daemon_status(dir.path()), kNotRunning);
  EXPECT_EQ(answer_text(dir.path(), "status", "", std::nullopt), kNotRunning);

  {
    LockHolder holder(dir.path());
    // The running line carries the lock holder's pid and a version string.
    const std::string running = "daemon: running (pid " + std::to_string(holder.pid()) + ", v0.23.0)";
    EXPECT_EQ(render_daemon_status(dir.path()), running);
    EXPECT_EQ(answer_text(dir.path(), "", "", std::nullopt), running);
    // Stopping inside the scope shows that status checks the lock afresh on each call.
    holder.stop();
    EXPECT_EQ(render_daemon_status(dir.path()), kNotRunning);
  }

  // An unterminated array makes status report a parse failure that names the file; the verb gives
  // the same text.
  spit(dir / "daemon.toml", "projects = [\n");
  const std::string failed = render_daemon_status(dir.path());
  EXPECT_EQ(failed.rfind("daemon status failed: parse " + (dir / "daemon.toml").string() + ": ", 0), 0u) << failed;
  EXPECT_EQ(answer_text(dir.path(), "status", "", std::nullopt), failed);
}

TEST(DaemonVerb, OpsAreComparedExactly) {
  ScratchDir dir;
  struct Case {
    const char* op;
    const char* rest;
    std::string answer;
    int exit_code;
  };
  // Op words match exactly, so a capitalised or space-led word is unknown, and so are run and
  // setup here; these exit 2. The four retired ops and every answer from a known op exit 0.
  const Case cases[] = {
      {"Status", "", "daemon: unknown op 'Status' — use run | status | project | setup", 2},
      {"run", "", "daemon: unknown op 'run' — use run | status | project | setup", 2},
      {"setup", "", "daemon: unknown op 'setup' — use run | status | project | setup", 2},
      {" setup", "", "daemon: unknown op ' setup' — use run | status | project | setup", 2},
      {"start", "", retired("start"), 0},
      {"stop", "", retired("stop"), 0},
      {"restart", "", retired("restart"), 0},
      {"ensure", "", retired("ensure"), 0},
      {"status", "", "daemon: not configured on this node (no daemon.toml)", 0},
      // An unknown word after a known op is an answer, not an unknown op.
      {"project", "List", "daemon project: unknown 'List' — use list | add | remove", 0},
      {"project", "remove acme/hub",
       "daemon project remove failed: no daemon.toml in " + dir.path().string() + " — this node is not the daemon node",
       0},
  };
  for (const auto& c : cases) {
    const DaemonAnswer answer = run_daemon_verb(dir.path(), c.op, c.rest, std::nullopt);
    EXPECT_EQ(answer.text, c.answer) << c.op;
    // daemon_answer_exit_code maps the answer to its exit status; only the unknown-op cases give 2
    // here.
    EXPECT_EQ(daemon_answer_exit_code(answer), c.exit_code) << c.op;
  }
}

TEST(DaemonVerb, ProjectListAndUnknownSubCommand) {
  ScratchDir dir;
  // With no registry, project answers with the same not-configured text as status.
  EXPECT_EQ(answer_text(dir.path(), "project", "", std::nullopt),
            "daemon: not configured on this node (no daemon.toml)");
  write_registry(dir, "\"acme/hub\", \"Octo/Cat\"");
  EXPECT_EQ(answer_text(dir.path(), "project", "", std::nullopt), "daemon projects (2):\n  acme/hub\n  Octo/Cat");
  // Surrounding spaces and words after 'list' are ignored, while 'List' is an unknown sub-command.
  EXPECT_EQ(answer_text(dir.path(), "project", "  list  extra ", std::nullopt),
            "daemon projects (2):\n  acme/hub\n  Octo/Cat");
  EXPECT_EQ(answer_text(dir.path(), "project", "List", std::nullopt),
            "daemon project: unknown 'List' — use list | add | remove");

  // An empty projects array is refused when read, so list fails rather than printing zero
  // projects.
  spit(dir / "daemon.toml", "guild_id = 7\nprojects = []\n");
  EXPECT_EQ(
      answer_text(dir.path(), "project", "list", std::nullopt),
      "daemon project list failed: " + (dir / "daemon.toml").string() + ": projects must name at least one owner/repo");
}

TEST(DaemonVerb, ProjectAddRegistersOnlyTheBoundRepo) {
  ScratchDir dir;
  const std::optional<std::string> bound = "acme/web";
  // add needs a bound repo and takes none as an argument. With a binding but no registry, it fails
  // because this node is not the daemon node.
  EXPECT_EQ(answer_text(dir.path(), "project", "add", std::nullopt), "daemon project: add " + kNoBinding);
  EXPECT_EQ(answer_text(dir.path(), "project", "add owner/repo", bound),
            "daemon project: add takes no repo (got 'owner/repo') — it registers the invoking instance's OWN bound "
            "repo, because repo is never a verb argument. Bind the instance you mean (bind-repo <owner/repo>) and run "
            "add there. Only `remove` names a repo, because un-registering outlives the binding: daemon project "
            "\"remove <owner/repo>\".");
  EXPECT_EQ(
      answer_text(dir.path(), "project", "add", bound),
      "daemon project add failed: no daemon.toml in " + dir.path().string() + " — this node is not the daemon node");

  write_registry(dir, "\"acme/hub\"", 5);
  // Adding to a one-project registry reports the new total and the delay for a 5-second poll.
  EXPECT_EQ(answer_text(dir.path(), "project", "add", bound),
            "daemon project: added acme/web — this instance's bound repo (2 total). " + live_in(10));
  // The duplicate check ignores case, and the answer quotes the name as passed.
  EXPECT_EQ(answer_text(dir.path(), "project", "add", std::optional<std::string>("ACME/Web")),
            "daemon project: ACME/Web is already a Project on this node.");
  // The registry file now holds the added name in quotes.
  EXPECT_NE(slurp(dir / "daemon.toml").find("\"acme/web\""), std::string::npos);
}

TEST(DaemonVerb, ProjectRemoveTakesTheArgumentElseTheBoundRepo) {
  ScratchDir dir;
  // remove with neither binding nor argument suggests naming the repo.
  EXPECT_EQ(answer_text(dir.path(), "project", "remove", std::nullopt),
            "daemon project: remove " + kNoBinding + " — or name the repo: daemon project \"remove <owner/repo>\"");

  write_registry(dir, "\"acme/hub\", \"acme/web\", \"octo/cat\"", 60);
  // With no argument, remove falls back to the bound repo and matches without case; the answer
  // quotes the spelling passed.
  EXPECT_EQ(answer_text(dir.path(), "project", "remove", std::optional<std::string>("Acme/Web")),
            "daemon project: removed Acme/Web (2 left). Its Discord channel and history are LEFT IN PLACE — this "
            "un-registers, it never deletes. Watches on Acme/Web stop being delivered. " +
                live_in(60));
  // A named repo takes precedence over the bound one.
  EXPECT_EQ(answer_text(dir.path(), "project", "remove octo/cat", std::optional<std::string>("acme/hub")),
            "daemon project: removed octo/cat (1 left). Its Discord channel and history are LEFT IN PLACE — this "
            "un-registers, it never deletes. Watches on octo/cat stop being delivered. " +
                live_in(60));
  // A name absent from the registry gets an answer, not a failure.
  EXPECT_EQ(answer_text(dir.path(), "project", "remove gone/away", std::nullopt),
            "daemon project: gone/away is not a Project on this node.");
  const std::string only = answer_text(dir.path(), "project", "remove acme/hub", std::nullopt);
  // The last remaining project cannot be removed, matching the rule that the registry must name at
  // least one project.
  EXPECT_EQ(only.rfind("daemon project remove failed: 'acme/hub' is the only Project on this node", 0), 0u) << only;
}

}  // namespace
}  // namespace tess::shell
