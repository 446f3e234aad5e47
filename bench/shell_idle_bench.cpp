// An idle shell instance, run for real under fake-orv: the instance's own CPU
// time per pass (children excluded) and its peak resident memory.
// Goal: under 1% of one core and under 20 MB resident.
//
//   shell_idle_bench [passes]      (default 240, about a minute)
//
// The binaries are found next to this one in the build tree; TESSARY_BIN and
// FAKE_ORV override them.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_orv.hpp"
#include "measured_process.hpp"

namespace fs = std::filesystem;

namespace {

std::size_t polls(const tess::fakes::FakeOrvDir& orv) { return orv.calls_of("poll").size(); }

bool wait_for_polls(const tess::fakes::FakeOrvDir& orv, std::size_t count, std::chrono::seconds limit) {
  return tess::bench::wait_until([&] { return polls(orv) >= count; }, limit);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t passes = argc > 1 ? std::stoul(argv[1]) : 240;
  constexpr std::size_t kWarmUp = 20;
  const fs::path tessary = tess::bench::locate("TESSARY_BIN", "../tessary");
  const fs::path fake_orv = tess::bench::locate("FAKE_ORV", "../tests/fake-bin/fake-orv");
  for (const auto& bin : {tessary, fake_orv})
    if (!fs::exists(bin)) {
      std::fprintf(stderr, "shell_idle_bench: %s not found (build everything first)\n", bin.c_str());
      return 1;
    }

  const fs::path scratch = tess::bench::make_scratch("tessary-idle-bench");
  if (scratch.empty()) return 1;
  fs::create_directories(scratch / "config");
  tess::fakes::FakeOrvDir orv(scratch / "orv");
  // An owner that stays idle: one digest read on the edge, then one every twelfth check.
  orv.set_sticky_activity({R"(<EVENT type="activity" state="idle" from="agent-1" since="100">)"});
  orv.set_digest(R"({"turns":[{"input_seq":1,"entries":[]}]})");

  const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + scratch.string(),
                                        "TESSARY_CONFIG_DIR=" + (scratch / "config").string(),
                                        "TESSARY_GITHUB_API_URL=http://127.0.0.1:9",
                                        "TESSARY_GITHUB_UPLOADS_URL=http://127.0.0.1:9",
                                        "ORV_BIN=" + fake_orv.string(),
                                        std::string(tess::fakes::kFakeOrvDirVar) + "=" + (scratch / "orv").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch / "no-bus").string()};
  const pid_t pid = tess::fakes::spawn_program({tessary.string(), "--link", "bench-link", "--id", "bench-shell"}, env,
                                               "/dev/null", scratch / "stderr");
  if (pid <= 0) {
    std::fprintf(stderr, "shell_idle_bench: cannot start %s\n", tessary.c_str());
    return 1;
  }

  int rc = 1;
  const auto limit = std::chrono::seconds(30 + passes);  // a pass is 250 ms plus its child
  if (wait_for_polls(orv, kWarmUp, limit)) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto cpu0 = tess::bench::cpu_seconds(pid);
    if (wait_for_polls(orv, kWarmUp + passes, limit)) {
      const auto t1 = std::chrono::steady_clock::now();
      const auto cpu1 = tess::bench::cpu_seconds(pid);
      const auto rss = tess::bench::status_kb(pid, "VmHWM");
      const std::size_t measured = polls(orv) - kWarmUp;
      if (cpu0 && cpu1 && rss) {
        const double wall = std::chrono::duration<double>(t1 - t0).count();
        const double cpu = *cpu1 - *cpu0;
        std::printf("idle passes measured      %zu (after %zu warm-up passes)\n", measured, kWarmUp);
        std::printf("wall time                 %.2f s (%.1f ms per pass)\n", wall, 1000.0 * wall / measured);
        std::printf("instance CPU time         %.3f s (%.3f ms per pass)\n", cpu, 1000.0 * cpu / measured);
        std::printf("instance CPU share        %.3f %% of one core (goal < 1 %%)\n", 100.0 * cpu / wall);
        std::printf("instance peak resident    %.1f MB (goal < 20 MB)\n", static_cast<double>(*rss) / 1024.0);
        std::printf("digest reads              %zu\n", orv.calls_of("endpoint-digest").size());
        rc = 0;
      }
    }
  }
  if (rc != 0) std::fprintf(stderr, "shell_idle_bench: the instance did not keep polling\n");

  tess::bench::kill_and_reap(pid);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return rc;
}
