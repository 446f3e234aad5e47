// The GitHub token lookup running the real process runner against the fake
// `gh` script, found through PATH as the real program would be.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/process.hpp"
#include "credentials/token.hpp"
#include "fakes/fake_environment.hpp"
#include "fakes/memory_credential_store.hpp"
#include "support/test_support.hpp"

namespace tess::credentials {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;

// The exact text github_token returns when no source gives a token. The failing tests compare
// against it, so a gh that fails, hangs or is missing must count as no candidate rather than
// produce an error of its own.
const std::string kNoGithubToken =
    "no GitHub token found: pass --token, set TESSARY_GITHUB_TOKEN, store a generic credential named "
    "'tessary-github-token' in the Secret Service keyring, or authenticate the gh CLI (`gh auth login`)";

class E2eTokenGh : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern's buffer becomes the new
    // folder's name. A null result stops the test before dir_ is set.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-gh-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    log_ = dir_ / "gh.log";
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ignored);
  }

  // The fake `gh` first on PATH, configured by the given FAKE_GH_* values.
  void use_fake_gh(std::optional<std::string> token, std::optional<std::string> exit_code = std::nullopt,
                   std::optional<std::string> hang = std::nullopt) {
    const char* path = ::getenv("PATH");
    // The fake folder goes before the inherited PATH, so its gh is found before any installed one.
    // With no PATH set, /usr/bin:/bin follows it instead.
    env_.emplace_back(std::make_unique<ScopedEnv>(
        "PATH", std::string(TESSARY_FAKE_BIN_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin")));
    env_.emplace_back(std::make_unique<ScopedEnv>("FAKE_GH_TOKEN", std::move(token)));
    env_.emplace_back(std::make_unique<ScopedEnv>("FAKE_GH_EXIT", std::move(exit_code)));
    env_.emplace_back(std::make_unique<ScopedEnv>("FAKE_GH_HANG", std::move(hang)));
    // The ScopedEnv objects live in env_, so these variables stay set until the fixture is
    // destroyed. gh_log reads back this file, and the tests expect the single line "auth token"
    // from one run.
    env_.emplace_back(std::make_unique<ScopedEnv>("FAKE_GH_LOG", log_.string()));
  }

  TokenSources sources() {
    TokenSources s;
    // The environment and the credential store are in-memory fakes, while runner_ is the real
    // SystemProcessRunner, so gh is the only actual process.
    s.environment = &vars_;
    s.credentials = &store_;
    s.runner = &runner_;
    return s;
  }

  std::string gh_log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::filesystem::path log_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  fakes::FakeEnvironment vars_;
  fakes::MemoryCredentialStore store_;
  SystemProcessRunner runner_;
};

TEST_F(E2eTokenGh, TokenPrintedByGhIsUsed) {
  // The padding around the printed token must be trimmed away.
  use_fake_gh("  gho_e2eToken123 ");
  auto token = github_token(sources(), std::nullopt);
  ASSERT_TRUE(token) << token.error().full();
  EXPECT_EQ(token->token, "gho_e2eToken123");
  EXPECT_EQ(token->provenance, Provenance::GhCli);
  EXPECT_EQ(gh_log(), "auth token\n");
}

TEST_F(E2eTokenGh, GhRunsEvenWhenTheVariableWins) {
  use_fake_gh("gho_fromGh");
  // The variable's trailing newline is trimmed and the variable beats gh. Even so, the log shows
  // gh was still started.
  vars_.set("TESSARY_GITHUB_TOKEN", "env-token\n");
  auto token = resolve_token(sources())();
  ASSERT_TRUE(token) << token.error().full();
  EXPECT_EQ(token->token, "env-token");
  EXPECT_EQ(token->provenance, Provenance::Env);
  EXPECT_EQ(gh_log(), "auth token\n");
}

TEST_F(E2eTokenGh, GhExitingNonZeroGivesNoCandidate) {
  // gh prints a token but exits with 1, so its output must be ignored.
  use_fake_gh("gho_printedAnyway", "1");
  auto token = github_token(sources(), std::nullopt);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().full(), kNoGithubToken);
  EXPECT_EQ(gh_log(), "auth token\n");

  // A later source is not needed for an earlier one to win.
  ASSERT_TRUE(store_.write("tessary-github-token", "stored-token"));
  auto stored = github_token(sources(), std::nullopt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->provenance, Provenance::CredentialManager);
}

TEST_F(E2eTokenGh, HungGhIsKilledPastItsLimit) {
  use_fake_gh("gho_tooLate", std::nullopt, "30");
  TokenSources s = sources();
  // The limit is far shorter than the hang asked of the fake. A token here would mean gh was not
  // stopped.
  s.gh_time_limit = 300ms;
  auto token = github_token(s, std::nullopt);
  ASSERT_FALSE(token) << "a gh that was not stopped printed its token";
  EXPECT_EQ(token.error().full(), kNoGithubToken);

  ASSERT_TRUE(store_.write("tessary-github-token", " stored-token\n"));
  auto stored = github_token(s, std::nullopt);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, "stored-token");
}

TEST_F(E2eTokenGh, MissingGhGivesTheNoTokenText) {
  // Only an empty folder on PATH: there is no `gh` to start.
  ScopedEnv path("PATH", dir_.string());
  // With PATH pointing at an empty folder, gh cannot even start. That must still give the plain
  // no-token text.
  auto token = github_token(sources(), std::nullopt);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().full(), kNoGithubToken);
}

}  // namespace
}  // namespace tess::credentials
