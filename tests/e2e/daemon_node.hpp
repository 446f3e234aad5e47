#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/spawned.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/fake_orv.hpp"
#include "support/test_support.hpp"

// A daemon node for the end-to-end tests: a scratch configuration directory,
// fake-orv as the platform program and the loopback fake GitHub.
namespace tess::e2e {

class DaemonNode : public ::testing::Test {
 protected:
  using Argv = std::vector<std::string>;
  using Lines = std::vector<std::string>;

  void SetUp() override { std::filesystem::create_directories(config_dir()); }

  std::filesystem::path config_dir() const { return scratch_ / "config"; }

  // The process environment; `extra` entries are added at the end.
  Argv environment(const Argv& extra = {}) const {
    Argv env{"PATH=" + std::string(TESSARY_FAKE_BIN_DIR) + ":/usr/bin:/bin", "HOME=" + (scratch_ / "home").string(),
             "LANG=C.UTF-8", "TESSARY_CONFIG_DIR=" + config_dir().string(),
             "TESSARY_GITHUB_API_URL=" + github_.base_url(), "TESSARY_GITHUB_UPLOADS_URL=" + github_.uploads_url(),
             "ORV_BIN=" + std::string(TESSARY_FAKE_ORV), std::string(fakes::kFakeOrvDirVar) + "=" + orv_dir_.string(),
             // No keyring on this bus: every credential lookup finds nothing at once.
             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch_ / "no-bus").string()};
    if (github_token_) env.push_back("TESSARY_GITHUB_TOKEN=e2e-github-token");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Starts `tessary ARGS`; its standard output and error go to files of its own.
  std::unique_ptr<Spawned> start(const Argv& args, const Argv& extra_env = {}) {
    ++runs_;
    auto process = std::make_unique<Spawned>(args, environment(extra_env), output(runs_, "out"), output(runs_, "err"));
    EXPECT_TRUE(process->started());
    return process;
  }
  // What the last run started wrote.
  std::string out() const { return test_support::slurp(output(runs_, "out")); }
  std::string err() const { return test_support::slurp(output(runs_, "err")); }

  // Replaces `daemon.toml` whole at once, as an editor saving by rename does.
  void write_registry(const std::string& toml) const {
    test_support::spit(config_dir() / "daemon.toml.edit", toml);
    std::filesystem::rename(config_dir() / "daemon.toml.edit", config_dir() / "daemon.toml");
  }

  std::string log() const { return test_support::slurp(config_dir() / "daemon.log"); }
  Lines log_lines() const {
    Lines lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::size_t count(const std::string& line) const {
    const Lines lines = log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  // Waits until `daemon.log` holds `line` at least `times` times.
  bool wait_for_line(const std::string& line, std::size_t times = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    return wait_until([&] { return count(line) >= times; }, limit);
  }

  test_support::ScratchDir scratch_;
  std::filesystem::path orv_dir_ = scratch_ / "orv";
  fakes::FakeOrvDir orv_{orv_dir_};
  fakes::FakeGitHub github_;
  bool github_token_ = true;

 private:
  std::filesystem::path output(int run, const char* stream) const {
    return scratch_ / ("run-" + std::to_string(run) + "." + stream);
  }
  int runs_ = 0;
};

}  // namespace tess::e2e
