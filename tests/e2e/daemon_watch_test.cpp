// The Hub Daemon's Watch engine end to end: a daemon without a Discord
// token, fake-orv receiving the fires and the fake GitHub holding the
// Watches. The shortest pass interval is ten seconds, so a test that needs a
// second pass waits that long; the tests run side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e/daemon_node.hpp"
#include "requests/watch_registry.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Every Watch targets an issue in acme/<repo> and is registered by shell-3, the name the fire
// message ends with. `last` is the state the engine last saw. An empty `states` let the first
// test's Watch fire on greenlit → wip, while {"done"} in the quiet-pass test keeps its Watch
// silent on WIP.
requests::Watch watch(const std::string& repo, std::uint64_t number, const std::string& owner, const std::string& last,
                      bool persistent, std::vector<std::string> states = {}) {
  return requests::Watch{owner, "acme", repo, number, std::move(states), persistent, last, "shell-3"};
}

class E2eDaemonWatch : public DaemonNode {
 protected:
  // A repository with its tracking issue as #1.
  void add_project(const std::string& repo) {
    // Watches live as comments on this repository's issue #1, so the tracking issue must be the
    // first issue added.
    github_.add_repo("acme", repo);
    github_.add_issue("acme", repo,
                      {{"title", "Watch registry"}, {"labels", {std::string(requests::kTrackingLabelName)}}});
  }
  // Returns the new comment's id, which the first test needs to script a failing PATCH against
  // that exact comment.
  std::uint64_t add_watch(const requests::Watch& w) {
    return github_.add_comment("acme", w.target_repo, 1, requests::format_watch_comment(w))["id"].get<std::uint64_t>();
  }
  // Bodies come back in comment order, so a test can compare them with format_watch_comment of the
  // Watches it expects to remain.
  Lines comment_bodies(const std::string& repo) const {
    Lines bodies;
    for (const auto& comment : github_.comments("acme", repo, 1)) bodies.push_back(comment["body"].get<std::string>());
    return bodies;
  }
  // A Watch on #99 points at an issue the fake never holds, so its read gets a 404. The registry
  // tests use this line as a per-repository marker of each pass.
  static std::string unread(const std::string& repo) {
    return "watch acme/" + repo + ": acme/" + repo + "#99: target read failed: GitHub API error 404: Not Found";
  }

  // Starts the daemon and waits for its start lines.
  std::unique_ptr<Spawned> start_daemon() {
    // Exactly three start lines are expected: the daemon's, the missing Discord token, and the
    // engine's.
    auto daemon = start({"daemon", "run"});
    EXPECT_TRUE(wait_until([&] {
      const Lines lines = log_lines();
      // is_start_line counts the same three prefixes that pass_lines strips.
      return std::count_if(lines.begin(), lines.end(), is_start_line) == 3;
    })) << log();
    return daemon;
  }
  // The lines of the Watch passes: all but the daemon's and the engine's start
  // lines, which the engine's first pass may overtake.
  Lines pass_lines() const {
    // Start lines are removed wherever they fall, because the engine's first pass can log before
    // the daemon's own start lines are written.
    Lines lines = log_lines();
    lines.erase(std::remove_if(lines.begin(), lines.end(), is_start_line), lines.end());
    return lines;
  }
  static bool is_start_line(const std::string& line) {
    return line.starts_with("daemon v0.23.0 starting (pid ") || line.starts_with("no Discord token (") ||
           line.starts_with("watch engine started (");
  }
};

// On issue #2, which is in WIP, the persistent Watch fires and advances, and the one-shot Watch
// fires and disappears. The offline endpoint is refused at send, #99 is unreadable, and the
// option-like owner is refused before any send. On tools, the Watch fires but writing it back
// fails, so it fires again.
TEST_F(E2eDaemonWatch, FiresDeliversAndAdvancesWatchesEveryPass) {
  add_project("hub");
  github_.add_issue("acme", "hub", {{"title", "Crash on save"}, {"labels", {"type: BUGFIX", "state: WIP"}}});
  const auto persistent = watch("hub", 2, "agent-7", "greenlit", true);
  add_watch(persistent);
  add_watch(watch("hub", 2, "agent-8", "eval", false, {"wip"}));
  const auto refused = watch("hub", 2, "offline-1", "eval", true);
  add_watch(refused);
  const auto missing = watch("hub", 99, "agent-7", "eval", true);
  add_watch(missing);
  const auto option_like = watch("hub", 2, "--from=x", "eval", true);
  add_watch(option_like);

  add_project("tools");
  github_.add_issue("acme", "tools", {{"title", "Tool bug"}, {"labels", {"state: DONE"}}});
  const auto unwritable = watch("tools", 2, "agent-9", "wip", true);
  const auto unwritable_id = add_watch(unwritable);
  // The second tools_failed line in the expected log requires this 500 to answer the Watch
  // comment's PATCH on both passes.
  fakes::Scripted broken{"PATCH", "/repos/acme/tools/issues/comments/" + std::to_string(unwritable_id), 500,
                         R"({"message":"Server Error"})"};
  broken.times = 0;
  github_.script(broken);

  // Every successful send prints "queued", which appears in brackets at the end of each fired
  // line.
  orv_.set_send_output("queued\n");
  // The endpoint's stderr text is quoted inside the refused line.
  orv_.fail("send", 1, "endpoint offline-1 is offline\n", "", "offline-1");
  // A 1 s interval is asked for, yet the start line checked below reports 10s, the shortest pass
  // interval.
  write_registry("guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\npoll_interval_secs = 1\n");

  auto daemon = start_daemon();
  const std::string tools_failed = "watch acme/tools: cycle failed: GitHub API error 500: Server Error";
  // tools is the last Project in each pass, so the second occurrence of its failure marks the end
  // of the second pass.
  ASSERT_TRUE(wait_for_line(tools_failed, 2, 60s)) << log();
  EXPECT_THAT(log_lines(), ::testing::Contains("watch engine started (2 repos, 10s) — independent of the gateway"));

  const std::string refused_line =
      "watch acme/hub: acme/hub#2: delivery to offline-1 refused (endpoint offline-1 is offline) — watch kept, "
      "will re-fire";
  const std::string option_line = "watch acme/hub: acme/hub#2: owner endpoint '--from=x' refused — watch kept";
  // Within a pass, hub's Watches log in comment order, then tools. In the second pass both fired
  // hub Watches are silent: the persistent one now holds last = wip, and the one-shot comment is
  // deleted.
  EXPECT_EQ(pass_lines(), (Lines{"watch acme/hub: acme/hub#2 fired (greenlit → wip) at agent-7 [queued]",
                                 "watch acme/hub: acme/hub#2 fired (eval → wip) at agent-8 [queued]", refused_line,
                                 unread("hub"), option_line, tools_failed,
                                 // The next pass: only what is still due.
                                 refused_line, unread("hub"), option_line, tools_failed}));

  // The endpoint is argv[1] of each send. '--from=x' never reaches orv, and agent-9 is sent to on
  // both passes because its comment was never advanced.
  std::vector<std::string> endpoints;
  for (const auto& call : orv_.calls_of("send")) {
    ASSERT_EQ(call.argv.size(), 2u);
    endpoints.push_back(call.argv[1]);
  }
  EXPECT_THAT(endpoints, ElementsAre("agent-7", "agent-8", "offline-1", "agent-9", "offline-1", "agent-9"));
  // The first send belongs to the persistent Watch, so its message says it stays active.
  EXPECT_EQ(orv_.calls_of("send").front().stdin_data,
            "WATCH fired: acme/hub#2 'Crash on save' is now wip (was greenlit).\n"
            "https://github.com/acme/hub/issues/2\n"
            "Persistent watch — still active (unwatch acme/hub#2 to cancel). Registered by shell-3 via tessary.");

  // Only `last` changes when a persistent Watch fires: greenlit becomes wip.
  auto advanced = persistent;
  advanced.last = "wip";
  // The one-shot Watch is gone; the rest wait unchanged.
  EXPECT_EQ(comment_bodies("hub"),
            (Lines{requests::format_watch_comment(advanced), requests::format_watch_comment(refused),
                   requests::format_watch_comment(missing), requests::format_watch_comment(option_like)}));
  // The failed PATCH leaves the tools Watch exactly as registered.
  EXPECT_EQ(comment_bodies("tools"), Lines{requests::format_watch_comment(unwritable)});
}

// Each pass re-reads `daemon.toml`: these tests change it once, after the
// first pass, and read what the second pass made of it.
class E2eDaemonRegistry : public E2eDaemonWatch {
 protected:
  // Each Project gets one Watch on #99, so every pass logs unread for hub and then for tools, in
  // registry order, and nothing else.
  void SetUp() override {
    E2eDaemonWatch::SetUp();
    for (const std::string repo : {"hub", "tools"}) {
      add_project(repo);
      add_watch(watch(repo, 99, "agent-7", "eval", true));
    }
    write_registry("guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\npoll_interval_secs = 3\n");
  }

  // The pass lines once the second pass has run over `last` (the Project it
  // ends with); `edit` runs between the two passes.
  Lines second_pass_after(const std::function<void()>& edit, const std::string& last) {
    // The first pass ends at unread("tools"), since tools is listed last. After the edit, the test
    // waits for the second occurrence of the marker for the Project the new order ends with.
    auto daemon = start_daemon();
    EXPECT_TRUE(wait_for_line(unread("tools"))) << log();
    edit();
    EXPECT_TRUE(wait_for_line(unread(last), 2, 60s)) << log();
    return pass_lines();
  }
};

// A new order is announced once, before the second pass, and that pass follows the new order.
TEST_F(E2eDaemonRegistry, AReorderedRegistryIsAnnouncedAndRunInItsOrder) {
  const Lines lines = second_pass_after(
      [&] { write_registry("guild_id = 1\nprojects = [\"acme/tools\", \"acme/hub\"]\npoll_interval_secs = 3\n"); },
      "hub");
  EXPECT_EQ(lines,
            (Lines{unread("hub"), unread("tools"), "watch engine: registry reloaded — 2 repos (acme/tools, acme/hub)",
                   unread("tools"), unread("hub")}));
}

// Only poll_interval_secs changes here, so the Project list stays the same and no reload line
// appears.
TEST_F(E2eDaemonRegistry, AnIntervalOnlyChangeIsNotAnnounced) {
  const Lines lines = second_pass_after(
      [&] { write_registry("guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\npoll_interval_secs = 4\n"); },
      "tools");
  EXPECT_EQ(lines, (Lines{unread("hub"), unread("tools"), unread("hub"), unread("tools")}));
}

// With the file removed, the second pass still covers both Projects.
TEST_F(E2eDaemonRegistry, ADeletedRegistryKeepsTheLastProjects) {
  const Lines lines = second_pass_after([&] { std::filesystem::remove(config_dir() / "daemon.toml"); }, "tools");
  EXPECT_EQ(lines, (Lines{unread("hub"), unread("tools"), "watch engine: daemon.toml gone — keeping the last registry",
                          unread("hub"), unread("tools")}));
}

TEST_F(E2eDaemonRegistry, ABrokenRegistryKeepsTheLastProjects) {
  // The array is never closed, so the parse fails and the previous two Projects remain in use.
  const Lines lines = second_pass_after([&] { write_registry("guild_id = 1\nprojects = [\"acme/hub\"\n"); }, "tools");
  // The parse error line includes the full path of the file.
  const std::string path = (config_dir() / "daemon.toml").string();
  EXPECT_THAT(lines, ElementsAre(unread("hub"), unread("tools"),
                                 AllOf(StartsWith("watch engine: registry reload failed (parse " + path + ": "),
                                       EndsWith(") — keeping the last")),
                                 unread("hub"), unread("tools")));
}

// Two passes over an unchanged GitHub: the second pass must send If-None-Match on every request
// and get 304 each time, and nothing is logged or sent.
TEST_F(E2eDaemonWatch, AQuietPassIsAnsweredNotModifiedWithOrWithoutARegistryIssue) {
  add_project("hub");
  github_.add_issue("acme", "hub", {{"title", "Crash on save"}, {"labels", {"type: BUGFIX", "state: WIP"}}});
  add_watch(watch("hub", 2, "agent-7", "wip", true, {"done"}));  // never fires while #2 stays in WIP
  github_.add_repo("acme", "tools");                             // no registry: every pass scans the issues
  github_.add_issue("acme", "tools", {{"title", "Tool bug"}, {"labels", {"state: DONE"}}});
  write_registry("guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\npoll_interval_secs = 1\n");
  auto daemon = start_daemon();

  // A pass: the hub's registry listing, its comments and the Watch's target;
  // the tools' filtered listing, empty, then its scan.
  constexpr std::size_t kPass = 5;
  // Waits for two full passes of kPass requests each, up to 60 s, because the passes are at least
  // 10 s apart.
  ASSERT_TRUE(wait_until([&] { return github_.requests().size() >= 2 * kPass; }, 60s)) << log();
  const auto requests = github_.requests();
  for (std::size_t i = 0; i < 2 * kPass; ++i) {
    // The first kPass requests are plain 200s. Each request in the second pass carries
    // If-None-Match and is answered 304.
    EXPECT_EQ(requests[i].status, i < kPass ? 200 : 304) << i << ": " << requests[i].path << "?" << requests[i].query;
    EXPECT_EQ(requests[i].header("if-none-match").has_value(), i >= kPass) << i;
  }
  EXPECT_THAT(pass_lines(), IsEmpty());
  EXPECT_THAT(orv_.calls(), IsEmpty());
}

// Without a token, the engine gives up before any repository. The test expects one line per pass,
// not one per Project, and no GitHub or orv traffic.
TEST_F(E2eDaemonWatch, WithoutAGitHubTokenEachPassSaysSoOnce) {
  github_token_ = false;
  for (const std::string repo : {"hub", "tools"}) {
    add_project(repo);
    add_watch(watch(repo, 99, "agent-7", "eval", true));
  }
  write_registry("guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\npoll_interval_secs = 1\n");
  auto daemon = start_daemon();
  const std::string line =
      "watch engine: no GitHub client: no GitHub token found: pass --token, set TESSARY_GITHUB_TOKEN, store a generic "
      "credential named 'tessary-github-token' in the Secret Service keyring, or authenticate the gh CLI (`gh auth "
      "login`)";
  // The second occurrence of the line shows that a second pass ran.
  ASSERT_TRUE(wait_for_line(line, 2, 60s)) << log();
  EXPECT_EQ(pass_lines(), (Lines{line, line}));
  EXPECT_THAT(github_.requests(), IsEmpty());
  EXPECT_THAT(orv_.calls(), IsEmpty());
}

}  // namespace
}  // namespace tess::e2e
