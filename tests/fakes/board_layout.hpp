#pragma once

#include <cstdint>
#include <string_view>

// What a Project's board must look like, written out by hand so the tests of
// the board model, of provisioning and of the daemon compare the code with
// one independent statement of the layout.
namespace tess::fakes {

struct ExpectedThread {
  std::string_view base;
  std::uint16_t minutes;  // hide time (auto-archive), in minutes
};

// The thirteen threads in the order they are laid out.
inline constexpr ExpectedThread kExpectedThreads[] = {
    {"Backlog", 10080},
    {"Eval", 10080},
    {"Greenlit", 10080},
    {"WIP", 10080},
    {"Acceptance", 10080},
    {"Done", 1440},
    {"Cut", 1440},
    {"Shelved", 10080},
    {"Seeds", 10080},
    {"Active Milestones", 10080},
    {"Inactive Milestones", 1440},
    {"Updates", 60},
    {"Releases", 10080},
};

}  // namespace tess::fakes
