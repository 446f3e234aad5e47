#pragma once

#include <string>
#include <string_view>

namespace tess::shell {

struct ShellContext;

// Answers `bags [--json]` from the bag index the Hub Daemon writes each cycle.
std::string run_bags_verb(ShellContext& context, std::string_view rest);

}  // namespace tess::shell
