#include "host/entry.hpp"

#include <fmt/format.h>

#include <iostream>
#include <string>
#include <vector>

#include "host/daemon_words.hpp"
#include "host/orv_client.hpp"
#include "host/shell_loop.hpp"

namespace tess::host {
namespace {

int refuse(std::string_view line) {
  std::cerr << line << '\n' << std::flush;
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  // Arguments are taken as the bytes they are; none is required to be UTF-8.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  constexpr std::string_view kNoLink = "tessary: --link required (spawned via the manifest template)";
  if (args.empty()) return refuse(kNoLink);
  if (args.front() == "daemon") return run_daemon_words(args, std::cout, std::cerr);

  const auto link = flag_value(args, "--link");
  if (!link) return refuse(kNoLink);
  const auto id = flag_value(args, "--id");
  if (!id) return refuse("tessary: --id required (spawned via the manifest template)");
  // The id is an argument of almost every `orv` call, where a leading '-'
  // would turn it into an option.
  if (reads_as_option(*id))
    return refuse(fmt::format("tessary: --id '{}' begins with '-', which orv would read as an option", *id));

  return run_shell_instance(*link, *id, args, std::cerr);
}

}  // namespace tess::host
