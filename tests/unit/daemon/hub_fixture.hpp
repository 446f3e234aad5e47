#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/registry.hpp"
#include "daemon/hub_handler.hpp"
#include "daemon/runtime.hpp"
#include "discord/client.hpp"
#include "fakes/fake_transport.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_log.hpp"
#include "support/test_support.hpp"
#include "unit/daemon/hub_fakes.hpp"

namespace tess::daemon::test {

inline constexpr std::string_view kApi = "http://discord.test/api/v10";
inline constexpr std::uint64_t kGuild = 555;
inline constexpr std::uint64_t kBot = 900;
inline constexpr std::uint64_t kOwner = 77;
inline const std::string kRegistry = "guild_id = 555\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n";
inline const std::string kApplication =
    R"({"id":"4242","name":"tess","flags":0,"owner":{"id":"77","username":"boss"}})";

inline boost::asio::awaitable<Status> as_status(boost::asio::awaitable<void> task) {
  co_await std::move(task);
  co_return Status{};
}

inline boost::asio::awaitable<void> without_status(boost::asio::awaitable<Status> task) {
  (void)co_await std::move(task);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A configured node, a running runtime, and services whose REST, board,
// provisioning, cycles and clock are in memory. At the end the runtime stops
// before the clock lets its sleeper go, so no task runs on after the test.
class HubFixture : public ::testing::Test {
 protected:
  static constexpr std::size_t kBlockingThreads = 6;

  struct BoardMade {
    std::shared_ptr<LogSink> log;
    std::uint64_t guild_id;
    std::uint64_t bot_user_id;
  };

  HubFixture() {
    std::filesystem::create_directories(dir_);
    test_support::spit(dir_ / "daemon.toml", kRegistry);
    runtime_ = std::move(Runtime::start(2, kBlockingThreads).value());
    rest_.answer_always(200, "{}");
    rest_.answer("GET /oauth2/applications/@me", 200, kApplication);

    HubServices services;
    services.discord_api = std::string(kApi);
    services.agents = rest_.factory();
    services.clock = clock_;
    services.github = []() -> Result<github::GitHubClient> { return fail("no GitHub token found"); };
    services.board = [this](std::shared_ptr<LogSink> log, std::shared_ptr<discord::DiscordClient>, std::uint64_t guild,
                            std::uint64_t bot) -> std::shared_ptr<const board::DiscordOps> {
      std::lock_guard lock(boards_mutex_);
      boards_made_.push_back({std::move(log), guild, bot});
      return memory_;
    };
    services.provision = provisioning_.provisioner();
    services.cycle = cycles_.runner();
    services_ = std::make_shared<const HubServices>(std::move(services));

    auto rest = discord::new_discord_client(std::string(kApi), "T0KEN-for-tests",
                                            {.agent_factory = rest_.factory(), .clock = clock_.get()});
    context_ = GatewayContext{*rest, 0, runtime_.get(), services_};
    handler_ = std::make_shared<HubHandler>(dir_, **config::load_daemon_config(dir_), log_);
  }
  ~HubFixture() override {
    runtime_->shutdown();
    clock_->stop();
    runtime_.reset();
  }

  // Runs the task to its end on the runtime.
  void run(boost::asio::awaitable<void> task) { ASSERT_TRUE(runtime_->block_on(as_status(std::move(task)))); }
  void run(boost::asio::awaitable<Status> task) { ASSERT_TRUE(runtime_->block_on(std::move(task))); }

  // The daemon log's text, each line followed by "\n".
  std::string log() const { return log_->text(); }
  // Waits, without sleeping and for a bounded time, until another thread has
  // logged `text`; for lines that nothing else in the test can wait for.
  bool await_log(const std::string& text) const {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::vector<std::string> log_lines() const { return lines_of(log()); }
  std::vector<BoardMade> boards_made() {
    std::lock_guard lock(boards_mutex_);
    return boards_made_;
  }

  test_support::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_ / "node";
  // The daemon's log, as the handler state is given it.
  std::shared_ptr<fakes::MemoryLog> log_ = std::make_shared<fakes::MemoryLog>();
  // Each wait blocks until the test moves time on.
  std::shared_ptr<fakes::ManualClock> clock_ =
      std::make_shared<fakes::ManualClock>(SystemTime{}, fakes::ManualClock::Waits::Block);
  // Discord REST: routes answer as scripted, any other request with 200 "{}".
  fakes::FakeTransport rest_{std::string(kApi)};
  std::shared_ptr<fakes::MemoryBoard> memory_ = std::make_shared<fakes::MemoryBoard>(kBot);
  ScriptedProvisioning provisioning_;
  RecordingCycles cycles_;
  std::mutex boards_mutex_;
  std::vector<BoardMade> boards_made_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<const HubServices> services_;
  GatewayContext context_;
  std::shared_ptr<HubHandler> handler_;
};

}  // namespace tess::daemon::test
