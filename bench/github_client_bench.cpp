// Sequential GETs through one GitHubClient against the loopback fake server.
// Goal: one connection for the whole run, and the client's own cost per
// request well under the server's (compare with `server_only` below).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include "fakes/fake_github.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"

namespace {

tess::credentials::TokenResolver fixed_token() {
  return [] { return tess::Result<tess::credentials::ResolvedToken>({"bench", tess::credentials::Provenance::Env}); };
}

void sequential_gets(benchmark::State& state) {
  tess::fakes::FakeGitHub fake;
  fake.add_repo("acme", "hub");
  auto client = tess::github::new_github_client(fake.base_url(), fake.base_url(), fixed_token(),
                                                {.agent_factory = tess::http::curl_agent_factory()});
  if (!client) {
    state.SkipWithError(client.error().full().c_str());
    return;
  }
  for (auto _ : state) {
    auto r = client->request_json("GET", "/repos/acme/hub", {}, std::nullopt);
    if (!r) state.SkipWithError(r.error().full().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["connections"] = static_cast<double>(fake.connections());
}
BENCHMARK(sequential_gets)->UseRealTime();

// The same exchange with a bare keep-alive HTTP client: the server's share of the cost.
void server_only(benchmark::State& state) {
  tess::fakes::FakeGitHub fake;
  fake.add_repo("acme", "hub");
  httplib::Client http("127.0.0.1", fake.port());
  http.set_keep_alive(true);
  for (auto _ : state) {
    auto r = http.Get("/repos/acme/hub", {{"Authorization", "Bearer bench"}});
    benchmark::DoNotOptimize(r);
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(server_only)->UseRealTime();

// Reading a page of issue records, the client's main CPU cost besides the exchange.
void read_issue_page(benchmark::State& state) {
  std::vector<tess::json::Value> page;
  for (int i = 0; i < 100; ++i)
    page.push_back({{"id", 1000 + i},
                    {"number", i + 1},
                    {"title", "A request"},
                    {"body", "text"},
                    {"state", "open"},
                    {"labels", {{{"name", "state: EVAL"}, {"color", "fbca04"}}}},
                    {"updated_at", "2026-01-01T00:00:00Z"},
                    {"html_url", "https://github.com/acme/hub/issues/1"},
                    {"user", {{"login", "octocat"}}},
                    {"comments", 3}});
  for (auto _ : state) {
    auto issues = tess::github::read_issue_list(page);
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(read_issue_page);

}  // namespace

BENCHMARK_MAIN();
