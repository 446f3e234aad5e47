/*
 * Checks how config_dir picks the configuration directory from a fake environment, and how file_in
 * joins a file name onto a directory without changing either part.
 */
#include "config/config_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fakes/fake_environment.hpp"

namespace tess::config {
namespace {

using fakes::FakeEnvironment;

TEST(ConfigDir, FirstSetSourceWins) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> vars;
    std::string expected;
  };
  // The cases fix an order. TESSARY_CONFIG_DIR is used verbatim whenever it is set, even when
  // empty or padded with spaces. Otherwise USERPROFILE, then HOME, gets ".tessary" appended. A
  // trailing slash on HOME is not doubled. With none of them set, the result is "./.tessary".
  const Case cases[] = {
      {"override beats everything",
       {{"TESSARY_CONFIG_DIR", "/srv/t"}, {"USERPROFILE", "/u"}, {"HOME", "/h"}},
       "/srv/t"},
      {"override used exactly as set", {{"TESSARY_CONFIG_DIR", " rel/dir/ "}, {"HOME", "/h"}}, " rel/dir/ "},
      {"empty override still wins", {{"TESSARY_CONFIG_DIR", ""}, {"HOME", "/h"}}, ""},
      {"profile before home", {{"USERPROFILE", "/u"}, {"HOME", "/h"}}, "/u/.tessary"},
      {"home", {{"HOME", "/home/me"}}, "/home/me/.tessary"},
      {"home with trailing slash", {{"HOME", "/home/me/"}}, "/home/me/.tessary"},
      {"nothing set", {}, "./.tessary"},
  };
  // Each case builds its own FakeEnvironment from the map, so variables never leak from one case
  // into the next.
  for (const Case& c : cases) EXPECT_EQ(config_dir(FakeEnvironment(c.vars)).string(), c.expected) << c.name;
}

TEST(ConfigDir, FilesJoinTheDirectoryAsGiven) {
  EXPECT_EQ(file_in("rel/cfg", "daemon.toml").string(), "rel/cfg/daemon.toml");
  EXPECT_EQ(file_in("", "daemon.toml").string(), "daemon.toml");
  EXPECT_EQ(file_in("./a/../b/", "x.toml").string(), "./a/../b/x.toml");   // never normalised
  // A leading slash on the file name does not replace the directory, as std::filesystem::path's
  // operator/ would. "/state" and "/odd.toml" give "/state//odd.toml".
  EXPECT_EQ(file_in("/state", "/odd.toml").string(), "/state//odd.toml");  // stays inside the directory
}

}  // namespace
}  // namespace tess::config
