// Provisioning through the real DiscordBoard against the loopback fake
// Discord: how many REST requests laying out an empty guild takes, and how
// many re-checking a guild already in order takes, counted from the fake's
// request log. Goal: a guild in order is only read (writes = 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/discord_board.hpp"
#include "board/provision.hpp"
#include "core/clock.hpp"
#include "discord/client.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/memory_log.hpp"
#include "http/transport.hpp"

namespace {

using tess::fakes::DiscordRequest;
using tess::fakes::FakeDiscord;

// One guild on the fake and a DiscordBoard of its bot over the real REST client.
class DiscordProvisionRig {
 public:
  explicit DiscordProvisionRig(std::int64_t projects) {
    registry_.guild_id = discord_.guild_id();
    for (std::int64_t i = 0; i < projects; ++i)
      registry_.projects.push_back(*tess::config::split_owner_repo("acme/project-" + std::to_string(i)));
    tess::discord::ClientOptions options;
    options.agent_factory = tess::http::curl_agent_factory();
    options.clock = &clock_;
    auto rest = tess::discord::new_discord_client(discord_.base_url(), "fake-discord-token", options);
    if (!rest) throw std::runtime_error(rest.error().full());
    board_ = std::make_unique<tess::board::DiscordBoard>(
        std::make_shared<tess::fakes::MemoryLog>(), *rest, discord_.guild_id(), discord_.bot_id(),
        []() -> tess::Result<tess::github::GitHubClient> { return tess::fail("no GitHub in this benchmark"); });
  }

  tess::Result<tess::board::Provisioned> provision() {
    return tess::board::provision_board(*board_, registry_, discord_.bot_id(), one_at_a_time_);
  }
  FakeDiscord& discord() { return discord_; }

 private:
  FakeDiscord discord_;
  tess::SystemClock clock_;
  tess::config::DaemonConfig registry_;
  std::mutex one_at_a_time_;
  std::unique_ptr<tess::board::DiscordBoard> board_;
};

// REST requests of one provisioning, split into reads (GET) and writes.
void report_discord_requests(benchmark::State& state, const std::vector<DiscordRequest>& requests) {
  double reads = 0;
  for (const auto& request : requests) reads += request.method == "GET" ? 1 : 0;
  state.counters["requests"] = static_cast<double>(requests.size());
  state.counters["reads"] = reads;
  state.counters["writes"] = static_cast<double>(requests.size()) - reads;
}

void discord_provision_empty_guild(benchmark::State& state) {
  std::vector<DiscordRequest> requests;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<DiscordProvisionRig>(state.range(0));
    state.ResumeTiming();
    auto done = rig->provision();
    if (!done) state.SkipWithError(done.error().full().c_str());
    benchmark::DoNotOptimize(done);
    state.PauseTiming();
    requests = rig->discord().requests();
    rig.reset();
    state.ResumeTiming();
  }
  report_discord_requests(state, requests);
}
BENCHMARK(discord_provision_empty_guild)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(5);

void discord_provision_consistent_guild(benchmark::State& state) {
  DiscordProvisionRig rig(state.range(0));
  if (auto laid = rig.provision(); !laid) {
    state.SkipWithError(laid.error().full().c_str());
    return;
  }
  std::vector<DiscordRequest> requests;
  for (auto _ : state) {
    rig.discord().clear_log();
    auto done = rig.provision();
    if (!done || !done->report.empty()) state.SkipWithError("the guild was not left in order");
    benchmark::DoNotOptimize(done);
    state.PauseTiming();
    requests = rig.discord().requests();
    state.ResumeTiming();
  }
  report_discord_requests(state, requests);
}
BENCHMARK(discord_provision_consistent_guild)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
