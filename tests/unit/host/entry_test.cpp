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
  auto refused = [](const std::string& id) {
    return "tessary: --id '" + id + "' cannot name a file in the state directory\n";
  };
  // An id that gets past the command line goes on to bind, which fails here:
  // the fake runner knows no `orv` call.
  const std::string binds = std::string("tessary: spawn ") + kOrv + ": No such file or directory\n";
  const std::vector<Case> cases = {
      {"", 2, refused("")},
      {".", 2, refused(".")},
      {"..", 2, refused("..")},
      {"../escape", 2, refused("../escape")},
      {"a/b", 2, refused("a/b")},
      {"/etc/passwd", 2, refused("/etc/passwd")},
      {"shell-1/", 2, refused("shell-1/")},
      {std::string("shell\0x", 7), 2, refused(std::string("shell\0x", 7))},
      {"shell\n1", 2, refused("shell\n1")},
      {"shell\r", 2, refused("shell\r")},
      {"\tshell", 2, refused("\tshell")},
      {"shell\x1b[2J", 2, refused("shell\x1b[2J")},
      {"shell\x1f", 2, refused("shell\x1f")},
      {"shell\x7f", 2, refused("shell\x7f")},
      {"shell\xc3\xa9", 1, binds},  // bytes of UTF-8 text are no control characters
      {"-rf", 2, "tessary: --id '-rf' begins with '-', which orv would read as an option\n"},
      {"-../x", 2, "tessary: --id '-../x' begins with '-', which orv would read as an option\n"},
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
