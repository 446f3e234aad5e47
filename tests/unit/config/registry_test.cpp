/*
 * Tests the project registry kept in a node's daemon.toml. It checks how an owner/repo text is
 * split and compared, and how a config is loaded from a directory. It checks how add_project and
 * remove_project edit the list, how daemon_carries_project answers, and how save_daemon_config
 * writes through daemon.toml.tmp. Each test works in its own ScratchDir, which stands for the
 * node's directory. Expected saved text is compared byte for byte, either with fixtures or with
 * literals, so any change to the saved form shows up here.
 */
#include "config/registry.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "support/test_support.hpp"
#include "unit/config/owner_repo_values.hpp"

namespace tess::config {
namespace {

using test::daemon_config;
using test::owner_repos;
using test_support::error_text;
using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// Fixtures serve both as input to load and as the exact expected output of save, so the saved form
// and these files must stay in step.
std::string registry_fixture(const std::string& name) {
  return slurp(std::filesystem::path(TESSARY_TEST_DATA) / "config" / name);
}

std::string daemon_toml(const ScratchDir& dir) { return slurp(dir / "daemon.toml"); }

const char* kHandEdited =
    "extra = \"kept until the next save\"\nguild_id = 7\nprojects = [\"Acme/Widgets\", \"octo/cat\"]\n";

TEST(ConfigRegistry, OwnerRepoRule) {
  struct Case {
    const char* text;
    const char* owner;  // null: the rule is broken
    const char* repo;
  };
  // Only one slash with text on both sides is accepted. Extra slashes, an empty side, no slash or
  // an empty text all fail.
  const Case cases[] = {
      {"acme/widgets", "acme", "widgets"}, {" a / b ", " a ", " b "},  // nothing is trimmed
      {"a/b/c", nullptr, nullptr},         {"/repo", nullptr, nullptr}, {"owner/", nullptr, nullptr},
      {"no-slash", nullptr, nullptr},      {"", nullptr, nullptr},      {"/", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<OwnerRepo> split = split_owner_repo(c.text);
    // ASSERT rather than EXPECT, so that a wrong accept or reject stops before `split` is
    // dereferenced.
    ASSERT_EQ(split.has_value(), c.owner != nullptr) << c.text;
    if (!split) continue;
    EXPECT_EQ(split->owner(), c.owner) << c.text;
    EXPECT_EQ(split->repo(), c.repo) << c.text;
    EXPECT_EQ(split->text(), c.text);  // given back as written
    // The formatter prints the text exactly as written; the brackets make a lost or added space
    // visible.
    EXPECT_EQ(fmt::format("[{}]", *split), fmt::format("[{}]", c.text));
  }
  EXPECT_EQ(OwnerRepo().text(), "");
}

TEST(ConfigRegistry, SameProjectFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(same_project("Acme/Widgets", "acme/widgets"));
  // A trailing space makes the two differ, so the comparison folds case but does not trim.
  EXPECT_FALSE(same_project("acme/widgets", "acme/widgets "));
  EXPECT_FALSE(same_project("\xC3\x84/x", "\xC3\xA4/x"));  // Ä and ä differ
}

TEST(ConfigRegistry, LoadIsAbsentWithoutTheFile) {
  ScratchDir dir;
  // Both an empty existing directory and one that does not exist give success with no config: a
  // missing registry is not an error.
  for (const auto& d : {dir.path(), dir / "missing" / "dir"}) {
    auto r = load_daemon_config(d);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_FALSE(r->has_value());
  }
  spit(dir / "daemon.toml", registry_fixture("daemon_several_projects.toml"));
  auto r = load_daemon_config(dir.path());
  ASSERT_TRUE(r && *r);
  // Arguments are guild id, projects and poll interval. Here they are 42, three projects and 15,
  // read from the fixture.
  EXPECT_EQ(**r, (daemon_config(42, {"acme/widgets", "Acme/Gadgets", "octo/cat"}, 15)));
  // Each Project comes split, its case kept.
  EXPECT_EQ((*r)->projects[1].owner(), "Acme");
  EXPECT_EQ((*r)->projects[1].repo(), "Gadgets");

  spit(dir / "daemon.toml", "guild_id = 1\nprojects = [\"a/b\", \"A/B\", \"a/b\"]\n");  // duplicates are not looked for
  EXPECT_TRUE(load_daemon_config(dir.path()));
}

TEST(ConfigRegistry, LoadFailures) {
  struct Case {
    const char* name;
    std::string content;   // empty: daemon.toml is a directory
    std::string expected;  // {} stands for the file's path
  };
  const Case cases[] = {
      {"unreadable", "", "read {}: Is a directory"},
      {"not UTF-8", "guild_id = 1\nprojects = [\"caf\xe9/x\"]\n", "read {}: stream did not contain valid UTF-8"},
      {"not a registry", "projects = [\"a/b\"]\n", "parse {}: missing field `guild_id`"},
      {"no Projects", "guild_id = 1\nprojects = []\n", "{}: projects must name at least one owner/repo"},
      {"bad Project", "guild_id = 1\nprojects = [\"a/b\", \"nope\", \"x//y\"]\n",
       "{}: project 'nope' is not owner/repo"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const auto path = dir / "daemon.toml";
    // A directory at the file's path makes the read fail with the system's message.
    if (c.content.empty())
      std::filesystem::create_directory(path);
    else
      spit(path, c.content);
    std::string expected = c.expected;
    // Each expected text holds exactly one "{}", so find never returns npos here.
    expected.replace(expected.find("{}"), 2, path.string());
    auto r = load_daemon_config(dir.path());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), expected) << c.name;
    // Every operation that loads the registry passes the error on unchanged.
    EXPECT_EQ(error_text(remove_project(dir.path(), "a/b")), expected) << c.name;
    EXPECT_EQ(error_text(add_project(dir.path(), "new/one")), expected) << c.name;
    // Unlike the edits, this query reports a load failure instead of answering false.
    EXPECT_EQ(error_text(daemon_carries_project(dir.path(), "a/b")), expected) << c.name;
  }
}

TEST(ConfigRegistry, AddTestsItsArgumentBeforeReadingAnything) {
  ScratchDir dir;
  // With a bad argument, add_project fails before this file is read.
  spit(dir / "daemon.toml", "guild_id = 1\nprojects = []\n");  // invalid, but never reached
  for (const char* bad : {"a/b/c", "/repo", "owner/", "plain"}) {
    // An existing directory and a missing one give the same argument error, so the check does not
    // depend on the registry.
    for (const auto& d : {dir.path(), dir / "unconfigured"}) {
      auto r = add_project(d, bad);
      ASSERT_FALSE(r) << bad;
      EXPECT_EQ(r.error().full(), std::string("project '") + bad + "' is not owner/repo");
    }
  }
}

TEST(ConfigRegistry, EditsNeedARegistry) {
  ScratchDir dir;
  const std::string expected = "no daemon.toml in " + dir.path().string() + " — this node is not the daemon node";
  EXPECT_EQ(error_text(add_project(dir.path(), "a/b")), expected);
  EXPECT_EQ(error_text(remove_project(dir.path(), "a/b")), expected);
  EXPECT_EQ(not_daemon_node_error(dir.path()).full(), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "daemon.toml"));
  auto carried = daemon_carries_project(dir.path(), "a/b");
  ASSERT_TRUE(carried);
  EXPECT_FALSE(carried->has_value());
}

TEST(ConfigRegistry, AddAppendsOrFindsTheProject) {
  ScratchDir dir;
  spit(dir / "daemon.toml", kHandEdited);

  // The match ignores ASCII case and keeps the stored spelling "Acme/Widgets", and nothing is
  // saved.
  auto same = add_project(dir.path(), "acme/WIDGETS");
  ASSERT_TRUE(same) << same.error().full();
  EXPECT_EQ(same->kind, ProjectEdit::Kind::AlreadyPresent);
  EXPECT_EQ(same->config.projects, owner_repos({"Acme/Widgets", "octo/cat"}));
  EXPECT_EQ(daemon_toml(dir), kHandEdited);  // nothing written

  // Any valid owner/repo is appended exactly as given, spaces included.
  auto added = add_project(dir.path(), " New / Repo ");
  ASSERT_TRUE(added) << added.error().full();
  EXPECT_EQ(added->kind, ProjectEdit::Kind::Added);
  const DaemonConfig expected = daemon_config(7, {"Acme/Widgets", "octo/cat", " New / Repo "}, 60);
  EXPECT_EQ(added->config, expected);
  // Saving gives the fixed form. The unknown key is dropped, and a list of more than one project
  // is split over lines with four-space indents and a trailing comma. poll_interval_secs is always
  // written.
  EXPECT_EQ(daemon_toml(dir),
            "guild_id = 7\nprojects = [\n    \"Acme/Widgets\",\n    \"octo/cat\",\n    \" New / Repo \",\n]\n"
            "poll_interval_secs = 60\n");
  // After a successful replace, the temporary file is gone.
  EXPECT_FALSE(std::filesystem::exists(dir / "daemon.toml.tmp"));
}

TEST(ConfigRegistry, RemoveTakesTheFirstMatchOnly) {
  ScratchDir dir;
  spit(dir / "daemon.toml", "guild_id = 3\nprojects = [\"a/b\", \"c/d\", \"A/B\"]\npoll_interval_secs = 5\n");
  // "a/B" matches both "a/b" and "A/B", but only the first match, "a/b", is removed.
  auto removed = remove_project(dir.path(), "a/B");
  ASSERT_TRUE(removed) << removed.error().full();
  EXPECT_EQ(removed->kind, ProjectEdit::Kind::Removed);
  EXPECT_EQ(removed->config, (daemon_config(3, {"c/d", "A/B"}, 5)));
  EXPECT_EQ(daemon_toml(dir), "guild_id = 3\nprojects = [\n    \"c/d\",\n    \"A/B\",\n]\npoll_interval_secs = 5\n");

  // Now "a/b" matches the remaining "A/B". The one-entry list is saved inline, not split over
  // lines.
  ASSERT_TRUE(remove_project(dir.path(), "a/b"));
  EXPECT_EQ(daemon_toml(dir), "guild_id = 3\nprojects = [\"c/d\"]\npoll_interval_secs = 5\n");
}

TEST(ConfigRegistry, RemoveOfAnAbsentProjectWritesNothing) {
  ScratchDir dir;
  spit(dir / "daemon.toml", kHandEdited);
  // Targets that are not owner/repo give NotPresent here rather than the argument error that
  // add_project gives.
  for (const char* target : {"other/repo", "not a project", "Acme/Widgets/extra"}) {
    auto r = remove_project(dir.path(), target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->kind, ProjectEdit::Kind::NotPresent);
    EXPECT_EQ(r->config, (daemon_config(7, {"Acme/Widgets", "octo/cat"}, 60)));
  }
  EXPECT_EQ(daemon_toml(dir), kHandEdited);
}

TEST(ConfigRegistry, TheOnlyProjectCannotBeRemoved) {
  ScratchDir dir;
  spit(dir / "daemon.toml", registry_fixture("daemon_one_project.toml"));
  auto r = remove_project(dir.path(), "ACME/widgets");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(),
            "'ACME/widgets' is the only Project on this node — removing it would leave an invalid daemon.toml and "
            "demote the daemon node. Add another Project first, or delete daemon.toml to stand the node down "
            "entirely.");
  EXPECT_EQ(daemon_toml(dir), registry_fixture("daemon_one_project.toml"));
}

TEST(ConfigRegistry, CarriesProject) {
  ScratchDir dir;
  spit(dir / "daemon.toml", kHandEdited);
  struct Case {
    const char* project;
    bool expected;
  };
  // A text that is not owner/repo simply answers false.
  const Case cases[] = {{"acme/widgets", true}, {"OCTO/CAT", true}, {"acme/gadgets", false}, {"no rule here", false}};
  for (const Case& c : cases) {
    auto r = daemon_carries_project(dir.path(), c.project);
    ASSERT_TRUE(r && r->has_value()) << c.project;
    EXPECT_EQ(**r, c.expected) << c.project;
  }
}

TEST(ConfigRegistry, SaveWritesTheFixedFormThroughATemporaryFile) {
  ScratchDir dir;
  // The large guild id must survive saving unchanged to match the fixture.
  ASSERT_TRUE(save_daemon_config(dir.path(), daemon_config(1234567890123456789u, {"acme/widgets"}, 60)));
  EXPECT_EQ(daemon_toml(dir), registry_fixture("daemon_one_project.toml"));
  ASSERT_TRUE(save_daemon_config(dir.path(), daemon_config(42, {"acme/widgets", "Acme/Gadgets", "octo/cat"}, 15)));
  EXPECT_EQ(daemon_toml(dir), registry_fixture("daemon_several_projects.toml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "daemon.toml.tmp"));
}

TEST(ConfigRegistry, SaveFailures) {
  {
    ScratchDir dir;
    // A non-empty directory at the target cannot be renamed over, so the replace step fails. The
    // temporary file stays behind with the full saved text.
    std::filesystem::create_directories(dir / "daemon.toml" / "occupied");
    auto r = save_daemon_config(dir.path(), daemon_config(1, {"a/b"}, 60));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "replace " + (dir / "daemon.toml").string() + ": Is a directory");
    EXPECT_EQ(slurp(dir / "daemon.toml.tmp"), "guild_id = 1\nprojects = [\"a/b\"]\npoll_interval_secs = 60\n");
  }
  {
    ScratchDir dir;
    // This poll interval is one past the largest signed 64-bit integer, which a TOML integer
    // cannot hold. Serializing fails before any file is made, so the directory stays empty.
    auto r = save_daemon_config(dir.path(), daemon_config(1, {"a/b"}, 9223372036854775808u));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "serialize daemon.toml");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  {
    // A failed save inside an edit is passed on, and the registry keeps its content.
    ScratchDir dir;
    spit(dir / "daemon.toml", kHandEdited);
    // A directory at the temporary path makes the write step fail. add_project passes that error
    // on, and the rename is never reached.
    std::filesystem::create_directory(dir / "daemon.toml.tmp");
    auto r = add_project(dir.path(), "new/one");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "write " + (dir / "daemon.toml.tmp").string() + ": Is a directory");
    EXPECT_EQ(daemon_toml(dir), kHandEdited);
  }
}

}  // namespace
}  // namespace tess::config
