// Provisioning against the in-memory board: how many board operations laying
// out an empty guild takes, and how many re-checking a guild already in order
// takes. Goal: a guild in order is only read (writes = 0), with one channel
// listing and, per Project, one thread listing, one notice listing, one pin
// listing and the Contents reads (twelve thread counts and one role read).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "board/provision.hpp"
#include "fakes/memory_board.hpp"

namespace {

using tess::fakes::MemoryBoard;

constexpr std::uint64_t kOwner = 500;

tess::config::DaemonConfig registry(std::int64_t projects) {
  tess::config::DaemonConfig config{.guild_id = 77};
  for (std::int64_t i = 0; i < projects; ++i)
    config.projects.push_back(*tess::config::split_owner_repo("acme/project-" + std::to_string(i)));
  return config;
}

bool is_read(const MemoryBoard::Call& call) { return call.op.rfind("list_", 0) == 0; }

// Operations per provisioning, split into reads and writes.
void report_calls(benchmark::State& state, const std::vector<MemoryBoard::Call>& calls) {
  double reads = 0;
  for (const auto& call : calls) reads += is_read(call) ? 1 : 0;
  state.counters["operations"] = static_cast<double>(calls.size());
  state.counters["reads"] = reads;
  state.counters["writes"] = static_cast<double>(calls.size()) - reads;
}

void provision_empty_guild(benchmark::State& state) {
  const auto config = registry(state.range(0));
  std::mutex one_at_a_time;
  std::vector<MemoryBoard::Call> calls;
  for (auto _ : state) {
    MemoryBoard board;
    auto done = tess::board::provision_board(board, config, kOwner, one_at_a_time);
    if (!done) state.SkipWithError(done.error().full().c_str());
    benchmark::DoNotOptimize(done);
    state.PauseTiming();
    calls = board.calls();
    state.ResumeTiming();
  }
  report_calls(state, calls);
}
BENCHMARK(provision_empty_guild)->Arg(1)->Arg(5);

void provision_consistent_guild(benchmark::State& state) {
  const auto config = registry(state.range(0));
  std::mutex one_at_a_time;
  MemoryBoard board;
  if (auto laid = tess::board::provision_board(board, config, kOwner, one_at_a_time); !laid) {
    state.SkipWithError(laid.error().full().c_str());
    return;
  }
  for (auto _ : state) {
    board.clear_calls();
    auto done = tess::board::provision_board(board, config, kOwner, one_at_a_time);
    if (!done || !done->report.empty()) state.SkipWithError("the guild was not left in order");
    benchmark::DoNotOptimize(done);
  }
  report_calls(state, board.calls());
}
BENCHMARK(provision_consistent_guild)->Arg(1)->Arg(5);

}  // namespace

BENCHMARK_MAIN();
