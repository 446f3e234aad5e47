#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/fake_orv.hpp"
#include "measured_process.hpp"
#include "requests/watch_registry.hpp"

// What the benchmarks that run the real Hub Daemon share: Projects of many
// issues on the fake GitHub, and `tessary daemon run` started against the
// in-process fake Discord (REST and gateway) and fake GitHub in a scratch
// folder of its own, with its log to wait on.
namespace tess::bench {

// Fills the repository with `issues` issues as a team's board holds them: ten
// Milestones (in WIP, five sub-issues each) and the Requests spread over the
// eight States, each with a title and two paragraphs of body. With the Watch
// registry issue the daemon keeps, which no card shows, unless `registry` is false.
inline void seed_project_issues(fakes::FakeGitHub& github, const std::string& owner, const std::string& repo,
                                int issues, bool registry = true) {
  constexpr int kMilestones = 10;
  static const std::string kBody =
      "When the board is refreshed while a card is being dragged, the card jumps back to its old column and the "
      "move is lost. Steps: open the board, drag a card, wait for the poll. Expected: the move survives the "
      "refresh. Seen on two nodes.\n\nThe poll answer carries the card's old column because the move has not "
      "reached GitHub yet; the refresh then paints what it read. Either the move must land before the next poll "
      "is painted, or the painter must keep a pending move until GitHub confirms it.";
  github.add_repo(owner, repo);
  if (registry)
    github.add_issue(owner, repo,
                     {{"title", "Watch registry"}, {"labels", {std::string(requests::kTrackingLabelName)}}});
  const char* states[] = {"BACKLOG", "EVAL", "GREENLIT", "WIP", "ACCEPTANCE", "DONE", "CUT", "SHELVED"};
  const int requests = issues > kMilestones ? issues - kMilestones : 0;
  std::vector<fakes::Json> made;
  for (int i = 0; i < requests; ++i) {
    made.push_back(github.add_issue(owner, repo,
                                    {{"title", "Request " + std::to_string(i + 1) + ": keep a dragged card in place"},
                                     {"body", kBody},
                                     {"labels", {"type: BUGFIX", std::string("state: ") + states[i % 8]}}}));
  }
  for (int m = 0; m < issues - requests; ++m) {
    const fakes::Json milestone = github.add_issue(
        owner, repo, {{"title", "Milestone " + std::to_string(m + 1)}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
    github.with_repo(owner, repo, [&](auto& r) {
      auto& subs = r.sub_issues[milestone["number"].get<std::uint64_t>()];
      for (int k = 0; k < 5 && m * 5 + k < requests; ++k)
        subs.push_back(made[static_cast<std::size_t>(m * 5 + k)]["id"]);
    });
  }
}

// The id of the fake guild's channel named exactly so; 0 for none.
inline std::uint64_t fake_channel(const fakes::FakeDiscord& discord, std::string_view name) {
  for (const auto& channel : discord.channels())
    if (channel.value("name", "") == name) return std::stoull(channel["id"].get<std::string>());
  return 0;
}

// One `tessary daemon run` of a node serving `projects` of the fake's guild.
// The binaries are found next to the benchmark in the build tree; TESSARY_BIN
// and FAKE_ORV override them. Ended (SIGKILL) and its folder removed when
// this goes.
class BenchDaemon {
 public:
  // Without `discord_token` the daemon runs watch-only: the Watch engine alone.
  BenchDaemon(const fakes::FakeGitHub& github, const fakes::FakeDiscord& discord,
              const std::vector<std::string>& projects, int poll_interval_secs, bool discord_token = true) {
    const std::filesystem::path tessary = locate("TESSARY_BIN", "../tessary");
    const std::filesystem::path fake_orv = locate("FAKE_ORV", "../tests/fake-bin/fake-orv");
    for (const auto& bin : {tessary, fake_orv}) {
      if (!std::filesystem::exists(bin)) {
        error_ = bin.string() + " not found (build everything first)";
        return;
      }
    }
    scratch_ = make_scratch("tessary-bench-daemon");
    if (scratch_.empty()) {
      error_ = "no scratch directory";
      return;
    }
    config_ = scratch_ / "config";
    std::filesystem::create_directories(config_);
    orv_.emplace(scratch_ / "orv");

    std::string list;
    for (const auto& project : projects) list += (list.empty() ? "\"" : ", \"") + project + "\"";
    std::ofstream(config_ / "daemon.toml") << "guild_id = " << discord.guild_id() << "\nprojects = [" << list
                                           << "]\npoll_interval_secs = " << poll_interval_secs << "\n";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "HOME=" + scratch_.string(),
                                    "LANG=C.UTF-8",
                                    "TESSARY_CONFIG_DIR=" + config_.string(),
                                    "TESSARY_GITHUB_API_URL=" + github.base_url(),
                                    "TESSARY_GITHUB_UPLOADS_URL=" + github.uploads_url(),
                                    "TESSARY_GITHUB_TOKEN=bench-github-token",
                                    "TESSARY_DISCORD_API_URL=" + discord.base_url(),
                                    "TESSARY_DISCORD_TOKEN=fake-discord-token",
                                    "ORV_BIN=" + fake_orv.string(),
                                    std::string(fakes::kFakeOrvDirVar) + "=" + (scratch_ / "orv").string(),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch_ / "no-bus").string()};
    if (!discord_token) std::erase(env, "TESSARY_DISCORD_TOKEN=fake-discord-token");
    pid_ = fakes::spawn_program({tessary.string(), "daemon", "run"}, env, "/dev/null", scratch_ / "stderr");
    if (pid_ <= 0) error_ = "cannot start the daemon";
  }
  ~BenchDaemon() {
    if (pid_ > 0) kill_and_reap(pid_);
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }
  BenchDaemon(const BenchDaemon&) = delete;
  BenchDaemon& operator=(const BenchDaemon&) = delete;

  // Why the daemon did not start; empty when it did.
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  std::string log() const { return slurp(config_ / "daemon.log"); }

  // How often the log holds the whole line.
  std::size_t count_lines(std::string_view line) const {
    const std::string text = log();
    const std::string whole = std::string(line) + "\n";
    std::size_t count = 0;
    for (std::size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at + whole.size()))
      if (at == 0 || text[at - 1] == '\n') ++count;
    return count;
  }
  // Waits until the Project's cycle has ended `count` times ("cycle: {channel} end").
  bool wait_for_cycles(const std::string& channel, std::size_t count, std::chrono::seconds limit) const {
    return wait_until([&] { return count_lines("cycle: " + channel + " end") >= count; }, limit);
  }

 private:
  std::string error_;
  std::filesystem::path scratch_;
  std::filesystem::path config_;
  std::optional<fakes::FakeOrvDir> orv_;
  pid_t pid_ = -1;
};

}  // namespace tess::bench
