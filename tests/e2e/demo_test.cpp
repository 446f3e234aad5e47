// scripts/demo end to end, as a newcomer runs it after the set-up command, on
// the binaries of this build (it is told not to build): it talks to the shell
// instance, starts the Hub Daemon against the fake Discord, mints a Seed and
// prints the board, and leaves no process and no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/spawned.hpp"
#include "support/test_support.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;

// The ids of the processes in process group `group` that have not ended (a
// zombie waiting for its parent has ended).
std::vector<pid_t> live_members(pid_t group) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // "pid (comm) state ppid pgrp …"; comm may hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z') pids.push_back(std::stoi(name));
  }
  return pids;
}

// The demo in a process group of its own, so that everything it starts can be found afterwards.
class E2eDemo : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failing run must not leave its processes to the next test.
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (group_ > 0 && !live_members(group_).empty()) ::kill(-group_, SIGKILL);
  }

  int run_demo() {
    std::filesystem::create_directories(tmp_);
    const std::vector<std::string> env{
        "PATH=/usr/bin:/bin",      "HOME=" + (scratch_ / "home").string(), "LANG=C.UTF-8",
        "TMPDIR=" + tmp_.string(), "BUILD_DIR=" TESSARY_BUILD_DIR,         "DEMO_SKIP_BUILD=1"};
    pid_ = spawn_program({TESSARY_SOURCE_DIR "/scripts/demo"}, env, out_, err_, /*own_group=*/true);
    if (pid_ <= 0) return -1;
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 240s);
    if (!ended) return -2;
    group_ = pid_;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string out() const { return test_support::slurp(out_); }
  std::string err() const { return test_support::slurp(err_); }

  test_support::ScratchDir scratch_;
  std::filesystem::path tmp_ = scratch_ / "tmp";
  std::filesystem::path out_ = scratch_ / "demo.out";
  std::filesystem::path err_ = scratch_ / "demo.err";
  pid_t pid_ = -1;
  pid_t group_ = -1;
};

TEST_F(E2eDemo, PrintsTheConversationAndTheBoardWithTheMintedCardAndLeavesNothingBehind) {
  ASSERT_EQ(run_demo(), 0) << out() << err();
  const std::string text = out();

  // The shell conversation.
  EXPECT_NE(text.find("demo-agent ▶ bind-repo demo/widgets\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  minted demo/widgets#1 Dark mode for the dashboard — state backlog, type feature\n"),
            std::string::npos)
      << text;

  // The board: its category and channel, the pinned Contents post, and the
  // minted card in Backlog with its footer, beside the card the shell made.
  const auto board = text.find("tessary demo: the board\n");
  const auto log = text.find("tessary demo: the daemon's log (daemon.log)\n");
  ASSERT_NE(board, std::string::npos) << text;
  ASSERT_NE(log, std::string::npos) << text;
  const std::string board_text = text.substr(board, log - board);
  EXPECT_NE(
      board_text.find("  「Tessary」\n    # ⚙widgets\n      📌 # [demo/widgets](https://github.com/demo/widgets)\n"),
      std::string::npos)
      << board_text;
  const auto backlog = board_text.find("      🧵 Backlog 0\n");
  ASSERT_NE(backlog, std::string::npos) << board_text;
  const auto next_thread = board_text.find("🧵", backlog + 10);
  const std::string backlog_text = board_text.substr(backlog, next_thread - backlog);
  std::smatch minted;
  ASSERT_TRUE(std::regex_search(backlog_text, minted,
                                std::regex("        - ▣ #([0-9]+) \\| Export to CSV drops the last row\n"
                                           "            demo/widgets#([0-9]+) · ")))
      << backlog_text;
  EXPECT_EQ(minted[1], minted[2]);
  EXPECT_NE(backlog_text.find("        - ▣ #1 | Dark mode for the dashboard\n"), std::string::npos) << backlog_text;

  // The daemon's log, with the mint and a cycle after it.
  const std::string log_text = text.substr(log);
  const auto mint_line = log_text.find("  minted demo/widgets#" + minted[1].str() + " from seed (type bugfix)\n");
  ASSERT_NE(mint_line, std::string::npos) << log_text;
  EXPECT_NE(log_text.find("  cycle: ⚙widgets end\n", mint_line), std::string::npos) << log_text;

  // Nothing stays behind: no process of the demo's group, no temporary file.
  EXPECT_TRUE(wait_until([&] { return live_members(group_).empty(); }, 10s))
      << "processes left behind: " << ::testing::PrintToString(live_members(group_));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

}  // namespace
}  // namespace tess::e2e
