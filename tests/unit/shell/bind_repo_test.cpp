/*
 * Tests bind-repo, which checks its owner/repo text, builds a GitHub client through the context's
 * factory, checks the repo, ensures the reserved labels and writes the instance config. Only after
 * these steps succeed does the context's binding and client change. It then tries to rename the
 * instance after the repo through an optional transport and reports whether this node's daemon
 * registry carries the repo. The fixture starts each test unbound, and the tests track the factory
 * call count, the fake's request log, the config file and the context to show which steps ran.
 */
#include "shell/verbs/bind_repo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/instance_files.hpp"
#include "requests/reserved_labels.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using test::ShellFixture;
using test_support::slurp;
using test_support::spit;

// Closing line when the scratch directory holds no daemon.toml; most expected answers end with it.
const std::string kNoDaemon =
    "\nNO Discord board exists for acme/hub, and none is coming: this node has no Hub Daemon configured at all (no "
    "daemon.toml), so there is no bot to provision one. `daemon setup` onboards it — the user's call, and it needs "
    "them in the Discord portal.";
// Alias line when the context has no rename transport; it quotes the instance name shell-1 and the
// invoking owner.
const std::string kNoRename =
    "\nalias NOT set (no rename transport wired) — set it by hand: orv shell rename shell-1 hub --owner agent-a";

// A fresh instance: nothing bound, no client yet.
class BindRepo : public ShellFixture {
 protected:
  BindRepo() {
    // Clears the fixture's binding so each test starts as a fresh instance; the fake's login is
    // the name quoted after 'bound ... as'.
    context.binding.reset();
    fake.set_login("mona");
  }

  // Calls the verb directly with agent-a as the invoking owner, the name the rename line quotes.
  std::string bind(std::string_view target) { return run_bind_repo_verb(context, target, "agent-a"); }

  // Makes acme/hub's labels complete, so a bind creates none.
  void complete_labels() {
    // Adds every reserved label with its exact name, color and description, so the bind's label
    // step reports 0 created.
    for (const auto& row : requests::kReservedLabels)
      fake.add_label("acme", "hub", std::string(row.name), std::string(row.color), std::string(row.description));
  }

  // Each alias and owner pair the rename transport received, in call order.
  std::vector<std::pair<std::string, std::string>> renames;
};

TEST_F(BindRepo, RefusesBadTextBeforeAnyRequest) {
  const std::string needs = " — e.g. bind-repo Velmora/tessary-testbed";
  const std::string names =
      " — owner and repo hold only ASCII letters, digits, '-', '_' and '.', and neither may be '.' or '..'";
  // Two refusal kinds. Text that does not split into exactly two non-empty parts on one slash gets
  // the shape message. A part holding a byte outside letters, digits, '-', '_' and '.', or being
  // '.' or '..', gets the name message. The query string, space, percent escape and non-ASCII
  // letter all take the second path.
  const std::pair<const char*, std::string> cases[] = {
      {"", "bind-repo needs <owner>/<repo> (got '')" + needs},
      {"acme", "bind-repo needs <owner>/<repo> (got 'acme')" + needs},
      {"acme/hub/x", "bind-repo needs <owner>/<repo> (got 'acme/hub/x')" + needs},
      {"/hub", "bind-repo needs <owner>/<repo> (got '/hub')" + needs},
      {"acme/", "bind-repo needs <owner>/<repo> (got 'acme/')" + needs},
      {"acme/..", "bind-repo needs a GitHub <owner>/<repo> (got 'acme/..')" + names},
      {"./hub", "bind-repo needs a GitHub <owner>/<repo> (got './hub')" + names},
      {"acme/hub?per_page=1", "bind-repo needs a GitHub <owner>/<repo> (got 'acme/hub?per_page=1')" + names},
      {"ac me/hub", "bind-repo needs a GitHub <owner>/<repo> (got 'ac me/hub')" + names},
      {"acme/h%2Fb", "bind-repo needs a GitHub <owner>/<repo> (got 'acme/h%2Fb')" + names},
      {"acme/hüb", "bind-repo needs a GitHub <owner>/<repo> (got 'acme/hüb')" + names},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(bind(target), expected) << target;
  // Bad text is refused before the client factory runs, so no request, binding or config file
  // results.
  EXPECT_EQ(factory_calls, 0);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(context.binding);
  EXPECT_FALSE(std::filesystem::exists(config::instance_config_path(context.state_dir, "shell-1")));
}

TEST_F(BindRepo, BindsAFreshInstance) {
  // The fresh repo had no labels, so the created count equals the size of the reserved table.
  EXPECT_EQ(bind("acme/hub"),
            "bound to acme/hub as mona (token via Env); reserved labels ensured (16 created)" + kNoRename + kNoDaemon);
  EXPECT_EQ(factory_calls, 1);
  EXPECT_EQ(fake.labels("acme", "hub").size(), requests::kReservedLabels.size());
  // The file records owner, repo and the token's origin, in that order.
  EXPECT_EQ(slurp(config::instance_config_path(context.state_dir, "shell-1")),
            "repo_owner = \"acme\"\nrepo_name = \"hub\"\ntoken_provenance = \"env\"\n");
  ASSERT_TRUE(context.binding);
  EXPECT_EQ(*context.binding, (config::InstanceConfig{"acme", "hub", credentials::Provenance::Env}));
  ASSERT_TRUE(context.client);
  EXPECT_EQ(context.client->owner, "acme");
  EXPECT_EQ(context.client->repo, "hub");

  // The next verb uses the client the bind built.
  add_issue("A Request", {"state: WIP"});
  // The view needs no further factory call, so later verbs reuse the client the bind stored.
  EXPECT_EQ(run("view #1").rfind("acme/hub#1 A Request", 0), 0u);
  EXPECT_EQ(factory_calls, 1);

  // Labels already complete: nothing created, and a second bind rebinds.
  EXPECT_EQ(bind("acme/hub"),
            "bound to acme/hub as mona (token via Env); reserved labels ensured (0 created)" + kNoRename + kNoDaemon);
  // A rebind of the same repo builds a new client, raising the factory count to two.
  EXPECT_EQ(factory_calls, 2);
}

TEST_F(BindRepo, RunPayloadPassesTheSecondWord) {
  complete_labels();
  // The verb word matches without case and only the first target word is used. With no word the
  // target is empty, and the shape refusal quotes ''.
  EXPECT_EQ(run("BIND-REPO acme/hub acme/other"),
            "bound to acme/hub as mona (token via Env); reserved labels ensured (0 created)" + kNoRename + kNoDaemon);
  EXPECT_EQ(run("bind-repo"), "bind-repo needs <owner>/<repo> (got '') — e.g. bind-repo Velmora/tessary-testbed");
}

TEST_F(BindRepo, RenamesTheInstanceAfterTheRepository) {
  complete_labels();
  std::optional<std::string> refusal;
  // The transport returns nullopt to accept the rename or a reason text to refuse it; the test
  // switches refusal between the two binds.
  context.rename_transport = [&](const std::string& alias, const std::string& owner) {
    renames.emplace_back(alias, owner);
    return refusal;
  };
  EXPECT_EQ(bind("acme/hub"),
            "bound to acme/hub as mona (token via Env); reserved labels ensured (0 created)"
            "\nalias set to hub — drive this instance by that name" +
                kNoDaemon);
  refusal = "name taken";
  // A refused rename leaves the binding in place, quotes the reason and falls back to the by-hand
  // instruction.
  EXPECT_EQ(bind("acme/hub"),
            "bound to acme/hub as mona (token via Env); reserved labels ensured (0 created)"
            "\nalias NOT set (name taken) — the bind STANDS; set it by hand: orv shell rename shell-1 hub --owner "
            "agent-a" +
                kNoDaemon);
  // Both binds asked for the repo name hub as alias, for agent-a.
  EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{{"hub", "agent-a"}, {"hub", "agent-a"}}));
  EXPECT_TRUE(context.binding);
}

TEST_F(BindRepo, ReportsWhetherTheDaemonCarriesTheRepository) {
  complete_labels();
  const std::string head = "bound to acme/hub as mona (token via Env); reserved labels ensured (0 created)" + kNoRename;
  struct Case {
    std::string daemon_toml;  // empty: no file
    std::string line;
  };
  const std::string path = (scratch / "daemon.toml").string();
  // Matching against the registry ignores case, so ACME/Hub carries acme/hub. An empty projects
  // list makes the registry unreadable rather than merely not carrying the repo.
  const Case cases[] = {
      {"", kNoDaemon},
      {"guild_id = 1\nprojects = [\"acme/web\"]\n",
       "\nNO Discord board exists for acme/hub: this node runs a Hub Daemon, but its Project registry does not carry "
       "this repo. `daemon project add` registers it (live on the next cycle, no restart). OFFER that to the user "
       "rather than running it unasked — putting a Project on the board is their call, not yours."},
      {"guild_id = 1\nprojects = [\"acme/web\", \"ACME/Hub\"]\n",
       "\nthe Hub Daemon on this node already carries acme/hub — its Discord board provisions on the daemon's next "
       "cycle."},
      {"guild_id = 1\nprojects = []\n",
       "\nCANNOT TELL whether acme/hub has a Discord board — this node's daemon registry is unreadable: " + path +
           ": projects must name at least one owner/repo"},
  };
  for (const auto& c : cases) {
    // Removing first keeps the no-file case from seeing an earlier case's file.
    std::filesystem::remove(scratch / "daemon.toml");
    if (!c.daemon_toml.empty()) spit(scratch / "daemon.toml", c.daemon_toml);
    EXPECT_EQ(bind("acme/hub"), head + c.line) << c.daemon_toml;
  }
}

TEST_F(BindRepo, ARefusedRebindKeepsTheOldBinding) {
  complete_labels();
  ASSERT_EQ(bind("acme/hub").rfind("bound to acme/hub", 0), 0u);
  const std::string saved = slurp(config::instance_config_path(context.state_dir, "shell-1"));

  // Three refusal paths: quiet exists with Issues off, missing is unknown to the fake, and broken
  // fails its label POST with a scripted 500.
  fake.add_repo("acme", "quiet", /*has_issues=*/false);
  fake.add_repo("acme", "broken");
  fake.script({"POST", "/repos/acme/broken/labels", 500, R"({"message":"boom"})"});
  const std::pair<const char*, std::string> cases[] = {
      {"acme/quiet",
       "bind-repo refused: repo acme/quiet has Issues disabled — tessary needs Issues as its system of record"},
      {"acme/missing", "bind-repo refused: repo acme/missing is unreachable with the resolved token: "},
      {"acme/broken", "bind-repo refused: label bootstrap failed: "},
  };
  for (const auto& [target, prefix] : cases) {
    const std::string answer = bind(target);
    // Only the prefix is checked, because the tail carries the underlying error text.
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
    // After each refusal, the binding, the client and the config file all still name acme/hub.
    EXPECT_EQ(*context.binding, (config::InstanceConfig{"acme", "hub", credentials::Provenance::Env})) << target;
    EXPECT_EQ(context.client->repo, "hub") << target;
    EXPECT_EQ(slurp(config::instance_config_path(context.state_dir, "shell-1")), saved) << target;
  }

  // The binding file cannot be written: the new repository's labels stay, the binding does not change.
  fake.add_repo("acme", "web");
  // Making state_dir a regular file makes the config write fail, the step after label bootstrap.
  context.state_dir = scratch / "binding-is-a-file";
  spit(context.state_dir, "");
  const std::string answer = bind("acme/web");
  EXPECT_EQ(answer.rfind("bind-repo refused: config persist failed: ", 0), 0u) << answer;
  EXPECT_EQ(context.binding->repo_name, "hub");
  // Labels created before the failed write are not removed.
  EXPECT_EQ(fake.labels("acme", "web").size(), requests::kReservedLabels.size());
}

TEST_F(BindRepo, AFailingClientFactoryIsReported) {
  // The factory's error text is wrapped in the answer and no binding is recorded.
  context.client_factory = [] { return Result<github::GitHubClient>(fail("no token anywhere")); };
  EXPECT_EQ(bind("acme/hub"), "error: GitHub client unavailable: no token anywhere");
  EXPECT_FALSE(context.binding);
}

}  // namespace
}  // namespace tess::shell
