// The command line over injected services: which ids are refused before
// anything runs, and that the instance and the daemon words use the services
// they are handed, not the machine's.
#include "host/entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_environment.hpp"
#include "fakes/fake_process_runner.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_credential_store.hpp"
#include "support/test_support.hpp"

namespace tess::host {
namespace {

using Argv = std::vector<std::string>;
using test_support::ScratchDir;
using ::testing::StartsWith;

constexpr const char* kOrv = "/opt/orv/bin/orv";

class Entry : public ::testing::Test {
 protected:
  Services services() {
    return Services{environment_,
                    Endpoints::from_environment(environment_),
                    config_.path(),
                    "node-1",
                    clock_,
                    runner_,
                    credentials_,
                    [](const http::AgentOptions&) -> std::unique_ptr<http::Transport> {
                      ADD_FAILURE() << "no HTTP agent is needed here";
                      return nullptr;
                    }};
  }

  int run(const Argv& args) {
    out_.str("");
    err_.str("");
    return host::run(args, services(), out_, err_);
  }

  fakes::FakeEnvironment environment_{{{"ORV_BIN", kOrv}}};
  ScratchDir config_;
  fakes::ManualClock clock_;
  fakes::FakeProcessRunner runner_;
  fakes::MemoryCredentialStore credentials_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(Entry, AnIdThatCannotNameAFileInTheStateDirectoryIsRefused) {
  struct Case {
    std::string id;
    int exit_code;
    std::string err;
  };
  // `shown` is the id as the refusal shows it, quotes included.
  auto refused = [](const std::string& shown) {
    return "tessary: --id " + shown + " cannot name a file in the state directory\n";
  };
  auto option = [](const std::string& shown) {
    return "tessary: --id " + shown + " begins with '-', which orv would read as an option\n";
  };
  // An id that gets past the command line goes on to bind, which fails here:
  // the fake runner knows no `orv` call.
  const std::string binds = std::string("tessary: spawn ") + kOrv + ": No such file or directory\n";
  const std::vector<Case> cases = {
      {"", 2, refused("''")},
      {".", 2, refused("'.'")},
      {"..", 2, refused("'..'")},
      {"../escape", 2, refused("'../escape'")},
      {"a/b", 2, refused("'a/b'")},
      {"/etc/passwd", 2, refused("'/etc/passwd'")},
      {"shell-1/", 2, refused("'shell-1/'")},
      // Control characters are refused, and shown escaped: none reaches the terminal.
      {std::string("shell\0x", 7), 2, refused(R"('shell\0x')")},
      {"shell\n1", 2, refused(R"('shell\n1')")},
      {"shell\r", 2, refused(R"('shell\r')")},
      {"\tshell", 2, refused(R"('\tshell')")},
      {"shell\x1b[2J", 2, refused(R"('shell\u{1b}[2J')")},
      {"shell\x1f", 2, refused(R"('shell\u{1f}')")},
      {"shell\x7f", 2, refused(R"('shell\u{7f}')")},
      // So are the line breaks beyond ASCII: NEL, LINE and PARAGRAPH SEPARATOR.
      {"shell\xc2\x85", 2, refused(R"('shell\u{85}')")},
      {"shell\xe2\x80\xa8x", 2, refused(R"('shell\u{2028}x')")},
      {"\xe2\x80\xa9shell", 2, refused(R"('\u{2029}shell')")},
      {"a/\xc2\x9b"
       "2J",
       2, refused(R"('a/\u{9b}2J')")},  // C1 CSI
      {"a/\x9b"
       "2J",
       2, refused(R"('a/\x9b2J')")},  // a byte of no UTF-8 sequence
      {"a/it's\\", 2, refused(R"('a/it\'s\\')")},
      {"shell\xc3\xa9", 1, binds},  // bytes of UTF-8 text are no control characters
      {"-rf", 2, option("'-rf'")},
      {"-../x", 2, option("'-../x'")},
      {"-\x1b]0;title\x07", 2, option(R"('-\u{1b}]0;title\u{7}')")},
      {"...", 1, binds},
      {".hidden", 1, binds},
      {"a..b", 1, binds},
      {"shell-1", 1, binds},
  };
  for (const auto& c : cases) {
    runner_.clear();
    EXPECT_EQ(run({"--link", "L-1", "--id", c.id}), c.exit_code) << c.id;
    EXPECT_EQ(err_.str(), c.err) << c.id;
    EXPECT_EQ(out_.str(), "") << c.id;
    EXPECT_EQ(runner_.calls().size(), c.exit_code == 2 ? 0u : 1u) << c.id;
  }
  EXPECT_TRUE(std::filesystem::is_empty(config_.path()));
}

TEST_F(Entry, TheInstanceRunsTheOrvTheServicesName) {
  const Argv bind = {kOrv, "api", "--adapter", "tessary", "bind-shell", "--link", "L-1"};
  runner_.answer(bind, fakes::exited(3, "", "\n link unknown to the platform \n"));
  EXPECT_EQ(run({"--link", "L-1", "--id", "shell-1"}), 1);
  EXPECT_EQ(err_.str(), "tessary: bind-shell failed: link unknown to the platform\n");
  ASSERT_EQ(runner_.calls().size(), 1u);
  EXPECT_EQ(runner_.calls()[0].argv, bind);

  // `--orv` names another program; the environment's is then never read.
  runner_.clear();
  EXPECT_EQ(run({"--link", "L-1", "--id", "shell-1", "--orv", "my-orv"}), 1);
  ASSERT_EQ(runner_.calls().size(), 1u);
  EXPECT_EQ(runner_.calls()[0].argv.front(), "my-orv");
  EXPECT_EQ(err_.str(), "tessary: spawn my-orv: No such file or directory\n");
}

TEST_F(Entry, TheDaemonWordsReadTheServicesConfigurationDirectory) {
  test_support::spit(config_ / "daemon.toml", "guild_id = 1\nprojects = [\"acme/hub\"]\n");
  EXPECT_EQ(run({"daemon", "status"}), 0);
  EXPECT_THAT(out_.str(), StartsWith("daemon: not running — "));
  EXPECT_TRUE(runner_.calls().empty());
}

}  // namespace
}  // namespace tess::host
