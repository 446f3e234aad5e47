/*
 * Tests the order in which `node_name` picks a name: COMPUTERNAME, then HOSTNAME, then the system
 * host name from a callable, then the fixed "tessary-node". The environment is a fake map.
 */
#include "requests/node_name.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_environment.hpp"

namespace tess::requests {
namespace {

TEST(NodeName, EnvironmentThenHostNameThenFallback) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    std::optional<std::string> host;
    std::string expected;
  };
  // A COMPUTERNAME that is not valid UTF-8 counts as unset, but a blank one is taken, rejected as
  // blank, and skips HOSTNAME entirely. Non-blank values keep their spaces. A blank system host
  // name also falls through to the fixed name.
  const std::vector<Case> cases = {
      {"COMPUTERNAME wins", {{"COMPUTERNAME", "WIN-BOX"}, {"HOSTNAME", "linux-box"}}, "sys", "WIN-BOX"},
      {"HOSTNAME when COMPUTERNAME is unset", {{"HOSTNAME", "linux-box"}}, "sys", "linux-box"},
      {"used unchanged, blanks kept", {{"COMPUTERNAME", " pad "}}, "sys", " pad "},
      {"COMPUTERNAME not UTF-8 counts as unset",
       {{"COMPUTERNAME", "\xff"}, {"HOSTNAME", "linux-box"}},
       "sys",
       "linux-box"},
      // A blank COMPUTERNAME is taken and found blank: HOSTNAME is never read.
      {"blank COMPUTERNAME skips HOSTNAME", {{"COMPUTERNAME", " \t"}, {"HOSTNAME", "linux-box"}}, "sys", "sys"},
      {"both unset: the system's host name", {}, "sys", "sys"},
      {"no host name either", {}, std::nullopt, "tessary-node"},
      {"blank host name", {{"HOSTNAME", ""}}, "  ", "tessary-node"},
  };
  for (const auto& c : cases) {
    // The callable returns the case's optional host name on each call.
    const auto host = [&c] { return c.host; };
    EXPECT_EQ(node_name(fakes::FakeEnvironment(c.env), host), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tess::requests
