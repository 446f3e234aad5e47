#include "host/entry.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tess::host {

int run(int argc, char** argv) {
  std::optional<std::string> link;
  std::optional<std::string> id;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--link" || arg == "--id") && i + 1 < argc) (arg == "--link" ? link : id) = argv[++i];
  }
  for (auto [flag, value] : {std::pair{"--link", &link}, std::pair{"--id", &id}}) {
    if (!*value) {
      std::fprintf(stderr, "tessary: %s required (spawned via the manifest template)\n", flag);
      return 2;
    }
  }
  std::fprintf(stderr, "tessary: the shell instance is not part of this build yet\n");
  return 1;
}

}  // namespace tess::host
