#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/services.hpp"

namespace tess::host {

// `tessary daemon ...` (the first argument is `daemon`): answers one daemon
// word and returns the exit code. `daemon` alone prints the usage (exit 2);
// `run [--discord-token T]` runs the Hub Daemon and returns its exit code
// (a failure is written to `err` after "tessary daemon: ", exit 1); `setup`
// answers on `out` (exit 0); every other word is answered by the shell's
// daemon verb on `out` (exit 2 for an unknown op, else 0).
int run_daemon_words(const std::vector<std::string>& args, const Services& services, std::ostream& out,
                     std::ostream& err);

}  // namespace tess::host
