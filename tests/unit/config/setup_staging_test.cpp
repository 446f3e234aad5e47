/*
 * Tests the setup staging file, daemon-setup.toml beside the config. A list of texts is written
 * there as one inline TOML array and read back. Reading yields nothing at all for any text that is
 * not a well-formed projects array of strings, and a write failure carries the system's message
 * with no added context.
 */
#include "config/setup_staging.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace tess::config {
namespace {

using test_support::ScratchDir;
using test_support::slurp;

TEST(SetupStaging, WritesOneInlineListAndReadsItBack) {
  ScratchDir dir;
  const auto path = setup_staging_path(dir.path());
  EXPECT_EQ(path, dir / "daemon-setup.toml");
  const std::vector<std::string> projects{"acme/widgets", "octo/cat", "x/y"};
  ASSERT_TRUE(write_setup_staging(path, projects));
  EXPECT_EQ(slurp(path), slurp(std::filesystem::path(TESSARY_TEST_DATA) / "config" / "staging_inline.toml"));
  EXPECT_EQ(read_setup_staging(slurp(path)), projects);

  ASSERT_TRUE(write_setup_staging(path, {"only/one"}));  // in place, truncating
  EXPECT_EQ(slurp(path), "projects = [\"only/one\"]\n");
}

TEST(SetupStaging, WriteFailuresAreTheBareCause) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "daemon-setup.toml");
  // Writing over a directory fails, and the error is the system's message alone, with no path or
  // verb added.
  auto r = write_setup_staging(dir / "daemon-setup.toml", {"a/b"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Is a directory");
}

TEST(SetupStaging, AnythingUnreadableMeansNothingStaged) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::string>> expected;
  };
  // Entries are not checked as owner/repo, and other keys are ignored. An empty text, a missing
  // key, a non-array value, a non-string element, a cut-off array or invalid UTF-8 each give
  // nullopt.
  const Case cases[] = {
      {"projects = []\n", std::vector<std::string>{}},
      {"projects = [\"not a project\", \"\"]\nother = 1\n", std::vector<std::string>{"not a project", ""}},
      {"", std::nullopt},
      {"other = [\"a/b\"]\n", std::nullopt},
      {"projects = \"a/b\"\n", std::nullopt},
      {"projects = [1]\n", std::nullopt},
      {"projects = [\n", std::nullopt},
      {"projects = [\"caf\xe9\"]\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_setup_staging(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tess::config
