// Standalone fake GitHub server: `fake-github --port 0 [--repo owner/name ...]`
// prints the chosen API port on its first line and the uploads port on its
// second, and serves until killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/fake_github.hpp"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
  tess::fakes::FakeGitHub fake(port);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repo") == 0 && i + 1 < argc) {
      const std::string full = argv[++i];
      const auto slash = full.find('/');
      if (slash == std::string::npos) {
        std::fprintf(stderr, "fake-github: --repo wants owner/name\n");
        return 2;
      }
      fake.add_repo(full.substr(0, slash), full.substr(slash + 1));
    }
  }
  std::printf("%d\n%d\n", fake.port(), fake.uploads_port());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
