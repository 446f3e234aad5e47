// The Secret Service store against a real keyring daemon: a private D-Bus
// session (dbus-run-session) with gnome-keyring-daemon, all of whose files live
// in a fresh temporary folder, so no real keyring is ever touched.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace tess {
namespace {

using namespace std::chrono_literals;

class E2eSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-keyring-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    for (const char* sub : {"data", "config", "cache", "run"}) {
      std::filesystem::create_directories(home_ / sub);
      std::filesystem::permissions(home_ / sub, std::filesystem::perms::owner_all);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // `env` arguments that confine every per-user file to the temporary folder.
  std::vector<std::string> private_env() const {
    return {"env",
            "-u",
            "DISPLAY",
            "-u",
            "WAYLAND_DISPLAY",
            "-u",
            "GNOME_KEYRING_CONTROL",
            "HOME=" + home_.string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home_ / "run").string()};
  }

  ProcessResult run(std::vector<std::string> argv, std::chrono::milliseconds limit) {
    SystemProcessRunner runner;
    auto result = runner.run({std::move(argv), {}, limit});
    EXPECT_TRUE(result) << (result ? "" : result.error().full());
    return result ? *result : ProcessResult{};
  }

  std::filesystem::path home_;
};

TEST_F(E2eSecretService, StoresAndReadsThroughTheKeyring) {
  // gnome-keyring-daemon creates and unlocks a fresh login keyring with the
  // password on its stdin. An empty password does not do: the daemon then asks
  // for one through a prompter, which cannot run without a display.
  const std::string script = R"sh(
printf 'tessary-e2e-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90
H="$1"
"$H" read tessary-e2e-token
"$H" write tessary-e2e-token first-token
"$H" read tessary-e2e-token
"$H" write tessary-e2e-token " second-token$(printf '\t')"
"$H" read tessary-e2e-token
echo "lookup [$(secret-tool lookup target tessary-e2e-token)]"
echo "items $(secret-tool search --all target tessary-e2e-token 2>/dev/null | grep -c '^\[')"
printf 'from-secret-tool\n' | secret-tool store --label=tool target tessary-e2e-tool
"$H" read tessary-e2e-tool
printf 'u\000t\000f\000\061\000\066\000\n\000' | secret-tool store --label=utf16 target tessary-e2e-utf16
"$H" read tessary-e2e-utf16
"$H" read tessary-e2e-absent
)sh";
  std::vector<std::string> argv = private_env();
  for (std::string arg : {"dbus-run-session", "--", "sh", "-c", script.c_str(), "sh", TESSARY_SECRET_ROUNDTRIP})
    argv.push_back(arg);
  const ProcessResult r = run(argv, 90s);
  ASSERT_FALSE(r.timed_out) << r.stdout_data << r.stderr_data;
  ASSERT_EQ(r.exit_code, 0) << r.stdout_data << r.stderr_data;
  EXPECT_EQ(r.stdout_data,
            "none\n"
            "stored\n"
            "found [first-token]\n"
            "stored\n"
            "found [second-token]\n"  // the read trims what the write stored verbatim
            "lookup [ second-token\t]\n"
            "items 1\n"  // the second write replaced the first item
            "found [from-secret-tool]\n"
            "found [utf16]\n"
            "none\n")
      << r.stderr_data;
}

TEST_F(E2eSecretService, WithoutASecretServiceReadsFindNothingAndWritesFail) {
  // A bus address that leads nowhere: every call must fail at once, not hang.
  std::vector<std::string> base = private_env();
  base.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "run" / "no-such-bus").string());
  base.push_back(TESSARY_SECRET_ROUNDTRIP);

  std::vector<std::string> read = base;
  read.insert(read.end(), {"read", "tessary-discord-token"});
  const ProcessResult r = run(read, 60s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_data;
  EXPECT_EQ(r.stdout_data, "none\n") << r.stderr_data;

  std::vector<std::string> write = base;
  write.insert(write.end(), {"write", "tessary-discord-token", "secret-never-shown"});
  const ProcessResult w = run(write, 60s);
  ASSERT_FALSE(w.timed_out);
  EXPECT_EQ(w.exit_code, 1) << w.stdout_data << w.stderr_data;
  const std::string prefix = "error: secret store write 'tessary-discord-token' failed: ";
  ASSERT_EQ(w.stdout_data.rfind(prefix, 0), 0u) << w.stdout_data;
  EXPECT_GT(w.stdout_data.size(), prefix.size() + 1) << "the cause is named";
  EXPECT_EQ(w.stdout_data.find("secret-never-shown"), std::string::npos);
  EXPECT_EQ(w.stderr_data.find("secret-never-shown"), std::string::npos);
}

}  // namespace
}  // namespace tess
