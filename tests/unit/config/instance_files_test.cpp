#include "config/instance_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "unit/core/test_support.hpp"

namespace tess::config {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

std::string fixture(const std::string& name) {
  return slurp(std::filesystem::path(TESSARY_TEST_DATA) / "config" / name);
}

const InstanceConfig kBinding{"acme", "widgets", github::Provenance::CredentialManager};

TEST(InstanceFiles, BindingIsAbsentUntilSavedThenReadsBack) {
  ScratchDir scratch;
  const auto state_dir = scratch / "perch" / "deep";  // does not exist yet
  auto before = load_instance_config(state_dir, "shell-1");
  ASSERT_TRUE(before) << before.error().full();
  EXPECT_FALSE(before->has_value());

  ASSERT_TRUE(save_instance_config(state_dir, "shell-1", kBinding));
  EXPECT_EQ(slurp(state_dir / "shell-1.toml"), fixture("binding.toml"));
  auto after = load_instance_config(state_dir, "shell-1");
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, kBinding);
}

TEST(InstanceFiles, ExtraKeysLoadAndAreDroppedBySaving) {
  ScratchDir scratch;
  spit(scratch / "x.toml",
       "legacy = true\nrepo_owner = \"acme\"\nrepo_name = \"widgets\"\ntoken_provenance = "
       "\"credential-manager\"\n[later]\nx = [1]\n");
  auto loaded = load_instance_config(scratch.path(), "x");
  ASSERT_TRUE(loaded && *loaded);
  ASSERT_TRUE(save_instance_config(scratch.path(), "x", **loaded));
  EXPECT_EQ(slurp(scratch / "x.toml"), fixture("binding.toml"));
}

TEST(InstanceFiles, LoadFailuresNameTheFile) {
  ScratchDir scratch;
  // Seen through a relative path, the phrases stay relative.
  const auto dir = std::filesystem::relative(scratch.path(), std::filesystem::current_path());
  ASSERT_TRUE(dir.is_relative());
  spit(scratch / "noprov.toml", fixture("binding_without_provenance.toml"));
  spit(scratch / "latin1.toml", "repo_owner = \"caf\xe9\"\n");
  std::filesystem::create_directory(scratch / "dir.toml");
  struct Case {
    const char* id;
    std::string expected;
  };
  const Case cases[] = {
      {"noprov", "parse " + (dir / "noprov.toml").string() + ": missing field `token_provenance`"},
      {"latin1", "read " + (dir / "latin1.toml").string() + ": stream did not contain valid UTF-8"},
      {"dir", "read " + (dir / "dir.toml").string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    auto r = load_instance_config(dir, c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().full(), c.expected);
  }
}

TEST(InstanceFiles, TagStateDefaultsWhenMissingOrEmpty) {
  ScratchDir scratch;
  auto missing = load_tag_state(scratch / "nowhere", "s");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, TagState{});

  spit(scratch / "s.tags.toml", "");
  auto empty = load_tag_state(scratch.path(), "s");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, TagState{});

  ASSERT_TRUE(save_tag_state(scratch.path(), "s", TagState{}));
  EXPECT_EQ(slurp(scratch / "s.tags.toml"), fixture("tags_unarmed.toml"));

  const TagState full{"agent/7", 1024, true};
  ASSERT_TRUE(save_tag_state(scratch.path(), "s", full));
  EXPECT_EQ(slurp(scratch / "s.tags.toml"), fixture("tags_full.toml"));
  EXPECT_EQ(load_tag_state(scratch.path(), "s"), full);

  spit(scratch / "bad.tags.toml", "cursor = \"x\"\n");
  auto bad = load_tag_state(scratch.path(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(), "parse " + (scratch / "bad.tags.toml").string() +
                                    ": invalid type: string \"x\", expected u64 for key `cursor` at line 1 column 10");
}

TEST(InstanceFiles, SaveFailuresNameTheirStep) {
  ScratchDir scratch;
  spit(scratch / "file", "");
  std::filesystem::create_directory(scratch / "s.tags.toml");
  struct Case {
    const char* name;
    std::filesystem::path dir;
    TagState state;
    std::string expected;
  };
  const Case cases[] = {
      {"directory under a file",
       scratch / "file" / "perch",
       {},
       "create " + (scratch / "file" / "perch").string() + ": Not a directory"},
      {"unwritable file", scratch.path(), {}, "write " + (scratch / "s.tags.toml").string() + ": Is a directory"},
      {"cursor beyond TOML",
       scratch / "fresh",
       {std::nullopt, 9223372036854775808u, true},
       "serialize tag state: integer 9223372036854775808 for key `cursor` is out of range (a TOML integer is at "
       "most 9223372036854775807)"},
  };
  for (const Case& c : cases) {
    auto r = save_tag_state(c.dir, "s", c.state);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), c.expected) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "fresh" / "s.tags.toml"));  // nothing written

  auto binding = save_instance_config(scratch / "file" / "perch", "s", kBinding);
  ASSERT_FALSE(binding);
  EXPECT_EQ(binding.error().message(), "create " + (scratch / "file" / "perch").string());
}

TEST(InstanceFiles, PersistReportsAFailureAndGoesOn) {
  ScratchDir scratch;
  std::ostringstream err;
  persist_tag_state(scratch.path(), "ok", TagState{}, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(slurp(scratch / "ok.tags.toml"), "armed = false\n");

  std::filesystem::create_directory(scratch / "s.tags.toml");
  persist_tag_state(scratch.path(), "s", TagState{}, err);
  EXPECT_EQ(err.str(),
            "tessary: tag state persist failed: write " + (scratch / "s.tags.toml").string() + ": Is a directory\n");
}

}  // namespace
}  // namespace tess::config
