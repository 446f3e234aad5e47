/*
 * Tests the text-level readers and writers for each TOML record type. A reader parses a string
 * into its record, and a writer serializes it back with lists in the given ListStyle. The fixtures
 * must survive a read-then-write cycle byte for byte. Undeclared keys are dropped and absent keys
 * take their defaults. Failures carry the TOML reader's message, and integers beyond TOML's signed
 * 64-bit range are refused when writing.
 */
#include "config/records.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace tess::config {
namespace {

// Same directory as the fixture() helper in instance_files_test, so both tests check against
// identical bytes.
std::string records_fixture(const std::string& name) {
  return test_support::slurp(std::filesystem::path(TESSARY_TEST_DATA) / "config" / name);
}

// Reads a record from text and writes it back in the given style.
template <class R>
Result<std::string> rewrite(std::string_view text, Result<R> (*read)(std::string_view),
                            Result<std::string> (*write)(const R&, ListStyle), ListStyle style) {
  TRY_ASSIGN(const R record, read(text));
  return write(record, style);
}

TEST(ConfigRecords, FixturesReadAndWriteBackByteForByte) {
  struct Case {
    const char* file;
    Result<std::string> (*rewrite)(std::string_view);
  };
  // Each fixture is rewritten with the list style it was written in. The staging and daemon-info
  // fixtures use Inline, the rest MultiLine, so a style mismatch would change the bytes.
  const Case cases[] = {
      {"daemon_one_project.toml",
       [](std::string_view t) { return rewrite(t, &read_daemon_record, &write_daemon_record, ListStyle::MultiLine); }},
      {"daemon_several_projects.toml",
       [](std::string_view t) { return rewrite(t, &read_daemon_record, &write_daemon_record, ListStyle::MultiLine); }},
      {"staging_inline.toml",
       [](std::string_view t) { return rewrite(t, &read_staging, &write_staging, ListStyle::Inline); }},
      {"tags_unarmed.toml",
       [](std::string_view t) { return rewrite(t, &read_tag_state, &write_tag_state, ListStyle::MultiLine); }},
      {"tags_full.toml",
       [](std::string_view t) { return rewrite(t, &read_tag_state, &write_tag_state, ListStyle::MultiLine); }},
      {"binding.toml",
       [](std::string_view t) {
         return rewrite(t, &read_instance_config, &write_instance_config, ListStyle::MultiLine);
       }},
      {"daemon_info.toml",
       [](std::string_view t) { return rewrite(t, &read_daemon_info, &write_daemon_info, ListStyle::Inline); }},
  };
  for (const Case& c : cases) {
    const std::string text = records_fixture(c.file);
    auto out = c.rewrite(text);
    ASSERT_TRUE(out) << c.file << ": " << out.error().full();
    EXPECT_EQ(*out, text) << c.file;
  }
}

TEST(ConfigRecords, ReadValuesAreTheWrittenOnes) {
  auto daemon = read_daemon_record(records_fixture("daemon_several_projects.toml"));
  ASSERT_TRUE(daemon);
  // Projects are kept as the written strings, case included, so "Acme/Gadgets" stays distinct from
  // "acme/widgets".
  EXPECT_EQ(*daemon, (DaemonRecord{42, {"acme/widgets", "Acme/Gadgets", "octo/cat"}, 15}));

  auto tags = read_tag_state(records_fixture("tags_full.toml"));
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, (TagState{"agent/7", 1024, true}));

  auto binding = read_instance_config(records_fixture("binding.toml"));
  ASSERT_TRUE(binding);
  EXPECT_EQ(*binding, (InstanceConfig{"acme", "widgets", credentials::Provenance::CredentialManager}));
}

TEST(ConfigRecords, UndeclaredKeysAreSkippedAndGoneAfterWriting) {
  // A hand-edited daemon file with extra keys, once rewritten, equals the clean several-projects
  // fixture.
  const auto out = rewrite(records_fixture("daemon_hand_edited.toml"), &read_daemon_record, &write_daemon_record,
                           ListStyle::MultiLine);
  ASSERT_TRUE(out) << out.error().full();
  EXPECT_EQ(*out, records_fixture("daemon_several_projects.toml"));

  // The datetime key "started" is not part of the identity record, so it is skipped on reading and
  // absent after writing.
  const auto info = rewrite("version = \"0.23.0\"\nstarted = 1979-05-27T07:32:00Z\npid = 4242\n", &read_daemon_info,
                            &write_daemon_info, ListStyle::Inline);
  ASSERT_TRUE(info) << info.error().full();
  EXPECT_EQ(*info, records_fixture("daemon_info.toml"));
}

TEST(ConfigRecords, AbsentKeysTakeTheirDefaultsAndAreWrittenFromThenOn) {
  const auto daemon =
      rewrite("guild_id = 1\nprojects = [\"a/b\"]\n", &read_daemon_record, &write_daemon_record, ListStyle::MultiLine);
  ASSERT_TRUE(daemon);
  // The missing poll_interval_secs reads as 60 and is written out explicitly from then on.
  EXPECT_EQ(*daemon, "guild_id = 1\nprojects = [\"a/b\"]\npoll_interval_secs = 60\n");

  // An explicit 0 is kept rather than replaced by the default 60.
  auto zero = read_daemon_record("guild_id = 1\nprojects = [\"a/b\"]\npoll_interval_secs = 0\n");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->poll_interval_secs, 0u);

  // Empty text is valid tag state: every key has a default.
  auto empty_tags = read_tag_state("");
  ASSERT_TRUE(empty_tags);
  EXPECT_EQ(*empty_tags, TagState{});
  EXPECT_EQ(write_tag_state(*empty_tags, ListStyle::MultiLine), records_fixture("tags_unarmed.toml"));

  auto empty_lists = read_staging("projects = []\n");
  ASSERT_TRUE(empty_lists);
  EXPECT_TRUE(empty_lists->projects.empty());
}

TEST(ConfigRecords, BadRecordsFailWithTheReadersMessage) {
  struct Case {
    const char* name;
    std::string text;
    Status (*read)(std::string_view);
    std::string expected;
  };
  // Each wrapper discards the parsed record and keeps only success or failure. That gives all the
  // readers the Status signature that Case stores. Captureless lambdas convert to that function
  // pointer.
  const auto daemon = [](std::string_view t) -> Status { return read_daemon_record(t).map([](auto&&) {}); };
  const auto info = [](std::string_view t) -> Status { return read_daemon_info(t).map([](auto&&) {}); };
  const auto binding = [](std::string_view t) -> Status { return read_instance_config(t).map([](auto&&) {}); };
  const auto tags = [](std::string_view t) -> Status { return read_tag_state(t).map([](auto&&) {}); };
  const auto staging = [](std::string_view t) -> Status { return read_staging(t).map([](auto&&) {}); };
  // Missing-field messages carry no position and name only the first absent required field. Value
  // errors give a 1-based position where the value begins. For example, "guild_id = " is 11
  // characters, so "-5" is at column 12.
  const Case cases[] = {
      {"registry missing both required keys", "poll_interval_secs = 5\n", daemon, "missing field `guild_id`"},
      {"registry missing projects", "guild_id = 5\n", daemon, "missing field `projects`"},
      {"negative guild", "guild_id = -5\nprojects = [\"a/b\"]\n", daemon,
       "invalid value: integer `-5`, expected u64 for key `guild_id` at line 1 column 12"},
      {"guild as a string", "guild_id = \"5\"\nprojects = [\"a/b\"]\n", daemon,
       "invalid type: string \"5\", expected u64 for key `guild_id` at line 1 column 12"},
      {"projects as a table", "guild_id = 5\n[projects]\na = 1\n", daemon,
       "invalid type: map, expected a sequence for key `projects` at line 2 column 1"},
      {"project not a string", "guild_id = 5\nprojects = [\"a/b\", 7]\n", daemon,
       "invalid type: integer `7`, expected a string for key `projects` at line 2 column 12"},
      {"pid beyond 32 bits", "pid = 4294967296\nversion = \"0.23.0\"\n", info,
       "invalid value: integer `4294967296`, expected u32 for key `pid` at line 1 column 7"},
      {"identity missing both keys", "", info, "missing field `pid`"},
      {"binding without provenance", records_fixture("binding_without_provenance.toml"), binding,
       "missing field `token_provenance`"},
      {"unknown provenance", "repo_owner = \"a\"\nrepo_name = \"b\"\ntoken_provenance = \"Flag\"\n", binding,
       "unknown variant `Flag`, expected one of `flag`, `env`, `credential-manager`, `gh-cli` for key "
       "`token_provenance` at line 3 column 20"},
      {"negative cursor", "cursor = -1\n", tags,
       "invalid value: integer `-1`, expected u64 for key `cursor` at line 1 column 10"},
      {"armed as text", "armed = \"yes\"\n", tags,
       "invalid type: string \"yes\", expected a boolean for key `armed` at line 1 column 9"},
      {"staging without projects", "other = 1\n", staging, "missing field `projects`"},
      {"not TOML", "projects = [\n", staging, "Error while parsing array: encountered end-of-file at line 1 column 14"},
  };
  for (const Case& c : cases) {
    const Status r = c.read(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), c.expected) << c.name;
  }
}

// 9223372036854775808 is 2^63, one past the largest TOML integer, so the writer returns an error
// instead of text.
TEST(ConfigRecords, NumbersBeyondTomlRangeCannotBeWritten) {
  auto tags = write_tag_state(TagState{"o", 9223372036854775808u, true}, ListStyle::MultiLine);
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().full(),
            "integer 9223372036854775808 for key `cursor` is out of range (a TOML integer is at most "
            "9223372036854775807)");
  // The u64 maximum guild id is refused, while 2^63 - 1, the largest TOML integer, is still
  // written.
  EXPECT_FALSE(write_daemon_record(DaemonRecord{18446744073709551615u, {"a/b"}, 60}, ListStyle::MultiLine));
  EXPECT_TRUE(write_daemon_record(DaemonRecord{9223372036854775807u, {"a/b"}, 60}, ListStyle::MultiLine));
}

}  // namespace
}  // namespace tess::config
