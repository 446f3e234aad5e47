/*
 * Tests that Endpoints::from_environment takes each of the three base URLs from its own variable.
 * A variable is used only when it is set and not empty; otherwise the public service's default is
 * kept.
 */
#include "core/endpoints.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fakes/fake_environment.hpp"

namespace tess {
namespace {

TEST(Endpoints, EachVariableReplacesItsBaseWhenSetAndNotEmpty) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> vars;
    Endpoints expected;
  };
  // An empty Endpoints holds the defaults, which the third case spells out.
  const Case cases[] = {
      {"nothing set: the real services", {}, {}},
      {"all three",
       {{"TESSARY_GITHUB_API_URL", "http://127.0.0.1:1/api"},
        {"TESSARY_GITHUB_UPLOADS_URL", "http://127.0.0.1:1/up"},
        {"TESSARY_DISCORD_API_URL", "http://127.0.0.1:2/v10"}},
       {"http://127.0.0.1:1/api", "http://127.0.0.1:1/up", "http://127.0.0.1:2/v10"}},
      {"an empty variable counts as unset",
       {{"TESSARY_GITHUB_API_URL", ""}, {"TESSARY_GITHUB_UPLOADS_URL", "https://ghe.example/uploads"}},
       {"https://api.github.com", "https://ghe.example/uploads", "https://discord.com/api/v10"}},
  };
  for (const auto& c : cases) {
    // The fake environment supplies only the listed variables, so the process's real environment
    // cannot affect the result.
    const Endpoints e = Endpoints::from_environment(fakes::FakeEnvironment(c.vars));
    EXPECT_EQ(e.github_api, c.expected.github_api) << c.name;
    EXPECT_EQ(e.github_uploads, c.expected.github_uploads) << c.name;
    EXPECT_EQ(e.discord_api, c.expected.discord_api) << c.name;
  }
}

}  // namespace
}  // namespace tess
