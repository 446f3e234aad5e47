// `list --all` over a repository of 5,000 issues, through a shell instance's
// verb path exactly as a payload takes it, against the fake GitHub server.
// Reports the listing process's resident memory before the first listing, at
// its peak and once a listing is answered, and its CPU time per listed issue.
// Goal: peak under 30 MB, back under 20 MB once the listing is answered, and
// a later listing no slower than the first.
//
// The fake server runs in a child process forked before anything else starts,
// so the resident figures are those of the listing side alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_github.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "shell/context.hpp"

namespace {

constexpr int kIssues = 5000;

int g_fake_port = 0;
int g_fake_uploads_port = 0;

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB.
double status_mb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// Starts a new peak (VmHWM) at the present resident size.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// CPU time of this thread, the one that lists.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The seeded fake: issues of assorted States and Types with a paragraph of body each.
void seed(tess::fakes::FakeGitHub& fake) {
  fake.add_repo("acme", "hub");
  const std::array<const char*, 5> states = {"state: BACKLOG", "state: WIP", "state: EVAL", "state: DONE",
                                             "state: SHELVED"};
  const std::array<const char*, 3> types = {"type: BUGFIX", "type: FEATURE", "type: IDEA"};
  const std::string body =
      "When the board is refreshed while a card is being dragged, the card jumps back to its old column and the "
      "move is lost. Steps: open the board, drag a card, wait for the poll. Expected: the move survives the "
      "refresh. Seen on two nodes.\n\nThe poll answer carries the card's old column because the move has not "
      "reached GitHub yet; the refresh then paints what it read. Either the move must land before the next poll "
      "is painted, or the painter must keep a pending move until GitHub confirms it. Logs of both nodes are "
      "attached; the second node shows the same jump a few seconds later, after its own poll.";
  for (int i = 0; i < kIssues; ++i) {
    tess::fakes::Json fields = {
        {"title", "Request " + std::to_string(i + 1) + ": keep a dragged card in place across a refresh"},
        {"body", body},
        {"labels", {states[i % states.size()], types[i % types.size()], "perf"}},
    };
    if (i % 7 == 0) {
      fields["state"] = "closed";
      fields["state_reason"] = "completed";
    }
    fake.add_issue("acme", "hub", std::move(fields));
  }
}

// Child side: serve the seeded fake until the parent closes its end of `hold`.
[[noreturn]] void serve(int report, int hold) {
  int exit_code = 0;
  {
    tess::fakes::FakeGitHub fake;
    seed(fake);
    const std::array<int, 2> ports = {fake.port(), fake.uploads_port()};
    if (::write(report, ports.data(), sizeof ports) != static_cast<ssize_t>(sizeof ports)) exit_code = 1;
    ::close(report);
    char byte = 0;
    while (::read(hold, &byte, 1) > 0) {
    }
  }
  ::_exit(exit_code);
}

tess::shell::ShellContext bound_context() {
  tess::shell::ShellContext context;
  context.instance_id = "bench";
  context.binding = tess::config::InstanceConfig{"acme", "hub", tess::credentials::Provenance::Env};
  const std::string api = "http://127.0.0.1:" + std::to_string(g_fake_port);
  const std::string uploads = "http://127.0.0.1:" + std::to_string(g_fake_uploads_port);
  context.client_factory = [api, uploads]() {
    return tess::github::new_github_client(
        api, uploads,
        [] {
          return tess::Result<tess::credentials::ResolvedToken>({"bench", tess::credentials::Provenance::Env});
        },
        {.agent_factory = tess::http::curl_agent_factory()});
  };
  return context;
}

// CPU time per issue is reported for the process's first listing (its memory
// is new to it) and as the median and the best of the later ones: the machine
// may be busy with other work, which only ever adds time.
void list_all(benchmark::State& state) {
  auto context = bound_context();
  const double before = status_mb("VmRSS");
  double peak = 0;
  double after = 0;
  std::vector<double> cpu_per_issue;
  for (auto _ : state) {
    reset_peak();
    const double cpu_start = cpu_seconds();
    {
      const std::string answer = tess::shell::run_payload(context, "list --all", "bench");
      if (answer.rfind("#", 0) != 0) {
        state.SkipWithError(answer.substr(0, 200).c_str());
        return;
      }
      benchmark::DoNotOptimize(answer.data());
    }
    cpu_per_issue.push_back((cpu_seconds() - cpu_start) * 1e6 / kIssues);
    peak = std::max(peak, status_mb("VmHWM"));
    after = status_mb("VmRSS");
  }
  state.counters["before_MB"] = before;
  state.counters["peak_MB"] = peak;
  state.counters["after_MB"] = after;
  state.counters["cpu_us_per_issue_first"] = cpu_per_issue.front();
  std::vector<double> later(cpu_per_issue.begin() + 1, cpu_per_issue.end());
  std::sort(later.begin(), later.end());
  if (!later.empty()) {
    state.counters["cpu_us_per_issue"] = later[later.size() / 2];
    state.counters["cpu_us_per_issue_best"] = later.front();
  }
}
BENCHMARK(list_all)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  // Fork first, while this process has no other thread.
  int report[2];
  int hold[2];
  if (::pipe(report) != 0 || ::pipe(hold) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(report[0]);
    ::close(hold[1]);
    serve(report[1], hold[0]);
  }
  ::close(report[1]);
  ::close(hold[0]);
  std::array<int, 2> ports{};
  if (::read(report[0], ports.data(), sizeof ports) != static_cast<ssize_t>(sizeof ports)) {
    std::fprintf(stderr, "issue_listing_bench: the fake server did not start\n");
    return 1;
  }
  ::close(report[0]);
  g_fake_port = ports[0];
  g_fake_uploads_port = ports[1];

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
  return 0;
}
