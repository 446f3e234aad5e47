/*
 * Tests the per-instance files kept in a state directory: the binding in "<id>.toml" and the tag
 * state in "<id>.tags.toml". It checks round trips against the shared fixtures, checks that error
 * texts name the failing step and path, and checks that saves never leave a partial file.
 * ScratchDir gives each test its own temporary directory. FileSizeCap makes writes fail like a
 * full disk. The SavedFile table runs the same failure and concurrency tests over both kinds of
 * file.
 */
#include "config/instance_files.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "support/test_support.hpp"

namespace tess::config {
namespace {

using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// Reads a fixture from TESSARY_TEST_DATA/config. These are the same files records_test compares
// against.
std::string fixture(const std::string& name) {
  return slurp(std::filesystem::path(TESSARY_TEST_DATA) / "config" / name);
}

// The binding reused across tests. It is also version 0 of the binding in saved_files.
const InstanceConfig kBinding{"acme", "widgets", credentials::Provenance::CredentialManager};

TEST(InstanceFiles, BindingIsAbsentUntilSavedThenReadsBack) {
  ScratchDir scratch;
  const auto state_dir = scratch / "perch" / "deep";  // does not exist yet
  // A missing directory is not an error for loading. The outer Result succeeds and the inner
  // optional is empty, meaning no binding has been saved yet.
  auto before = load_instance_config(state_dir, "shell-1");
  ASSERT_TRUE(before) << before.error().full();
  EXPECT_FALSE(before->has_value());

  // The save creates both missing directory levels, "perch" and "deep", before writing the file.
  ASSERT_TRUE(save_instance_config(state_dir, "shell-1", kBinding));
  EXPECT_EQ(slurp(state_dir / "shell-1.toml"), fixture("binding.toml"));
  auto after = load_instance_config(state_dir, "shell-1");
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, kBinding);
}

// The unknown key and the extra [later] table do not stop loading. Saving writes only the three
// declared keys, so the rewritten bytes equal the plain binding fixture.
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
  // A lone high byte that begins no valid UTF-8 sequence. It makes the read step fail before any
  // parsing.
  spit(scratch / "latin1.toml", "repo_owner = \"caf\xe9\"\n");
  // A directory named like the file makes the read fail with "Is a directory".
  std::filesystem::create_directory(scratch / "dir.toml");
  struct Case {
    const char* id;
    std::string expected;
  };
  // Every message has the form "<step> <path>: <cause>". The step is "read" for I/O and encoding
  // failures and "parse" for content failures.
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
  // Unlike the binding, missing tag state loads as a default TagState instead of an empty
  // optional.
  auto missing = load_tag_state(scratch / "nowhere", "s");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, TagState{});

  // An empty file is valid TOML with no keys, so it also yields the defaults.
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
  // Parse errors keep the TOML reader's position. "cursor = " is 9 characters, so the bad value
  // starts at column 10.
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
  // The three cases fail at three different steps: "create" for the directory, "write" for the
  // file, and "serialize" before anything touches the disk.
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
  // A serialization failure leaves no tag-state file behind in the fresh directory.
  EXPECT_FALSE(std::filesystem::exists(scratch / "fresh" / "s.tags.toml"));  // nothing written

  auto binding = save_instance_config(scratch / "file" / "perch", "s", kBinding);
  ASSERT_FALSE(binding);
  // message() carries only the step and path. full() adds ": Not a directory" after it.
  EXPECT_EQ(binding.error().message(), "create " + (scratch / "file" / "perch").string());
}

TEST(InstanceFiles, PersistReportsAFailureAndGoesOn) {
  ScratchDir scratch;
  std::ostringstream err;
  // Its result is not inspected here. A failure shows only as a line on the given stream, and a
  // success writes nothing to it.
  persist_tag_state(scratch.path(), "ok", TagState{}, err);
  EXPECT_EQ(err.str(), "");
  // The default TagState serializes to this single key.
  EXPECT_EQ(slurp(scratch / "ok.tags.toml"), "armed = false\n");

  std::filesystem::create_directory(scratch / "s.tags.toml");
  persist_tag_state(scratch.path(), "s", TagState{}, err);
  EXPECT_EQ(err.str(),
            "tessary: tag state persist failed: write " + (scratch / "s.tags.toml").string() + ": Is a directory\n");
}

// While alive, a write that would take any file of this process past `bytes`
// fails with "File too large", as a write to a full disk fails.
class FileSizeCap {
 public:
  // Saves the current limit, then lowers only the soft limit. The hard limit stays at its saved
  // value so the destructor can raise the soft limit back.
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Without this, exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process.
    // Ignored, the write instead fails with EFBIG ("File too large").
    old_action_ = ::signal(SIGXFSZ, SIG_IGN);  // report the failure instead of ending the process
    const rlimit cap{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &cap);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;
  // Restores the limit first and then the signal action, so no write can hit the cap while SIGXFSZ
  // is handled the default way.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_action_);
  }

 private:
  rlimit saved_{};
  // Holds the SIGXFSZ action that was in place before this object ignored the signal.
  sighandler_t old_action_ = SIG_DFL;
};

// One of the instance's files, saved and loaded through its own functions.
struct SavedFile {
  const char* name;
  std::string file_name;                                          // in the state directory, for id "s"
  std::function<Status(const std::filesystem::path&, int)> save;  // saves version 0 or 1
  std::function<std::string(const std::filesystem::path&)> load;  // "v0", "v1" or what went wrong
};

// Each kind of file gets two distinct versions, indexed by the save's int argument. The load
// callbacks report "v0" or "v1" only for an exact match. Anything else becomes "neither version",
// "no binding" or the error text, which lets the tests below spot torn or failed reads.
std::vector<SavedFile> saved_files() {
  const InstanceConfig bindings[] = {kBinding, {"another-owner", "another-repository", credentials::Provenance::GhCli}};
  // Version 1 has a longer name and a cursor of 18446744073709551, which is still below 2^63 and
  // so can be written.
  const TagState states[] = {{"agent/7", 1024, true}, {"a-much-longer-owner-name/42", 18446744073709551u, false}};
  return {
      {"binding", "s.toml",
       [=](const std::filesystem::path& dir, int version) { return save_instance_config(dir, "s", bindings[version]); },
       [=](const std::filesystem::path& dir) -> std::string {
         auto loaded = load_instance_config(dir, "s");
         if (!loaded) return loaded.error().full();
         if (!*loaded) return "no binding";
         for (int v : {0, 1})
           if (**loaded == bindings[v]) return "v" + std::to_string(v);
         return "neither version";
       }},
      {"tag state", "s.tags.toml",
       [=](const std::filesystem::path& dir, int version) { return save_tag_state(dir, "s", states[version]); },
       [=](const std::filesystem::path& dir) -> std::string {
         auto loaded = load_tag_state(dir, "s");
         if (!loaded) return loaded.error().full();
         for (int v : {0, 1})
           if (*loaded == states[v]) return "v" + std::to_string(v);
         return "neither version";
       }},
  };
}

// The old file is written without a cap. Under a 4-byte cap the longer version 1 must fail. The
// old bytes must survive, so save cannot cut the existing file short before the new contents are
// fully written.
TEST(InstanceFiles, AFailedSaveLeavesTheOldFileWhole) {
  for (const SavedFile& f : saved_files()) {
    ScratchDir scratch;
    ASSERT_TRUE(f.save(scratch.path(), 0)) << f.name;
    const std::string old_bytes = slurp(scratch / f.file_name);
    Status saved;
    {
      // Scoped so the cap is lifted before slurp and load run below.
      const FileSizeCap full_disk(4);
      saved = f.save(scratch.path(), 1);
    }
    ASSERT_FALSE(saved) << f.name;
    // The error names the target file's path, not any other file the save may use.
    EXPECT_EQ(saved.error().full(), "write " + (scratch / f.file_name).string() + ": File too large") << f.name;
    EXPECT_EQ(slurp(scratch / f.file_name), old_bytes) << f.name;
    EXPECT_EQ(f.load(scratch.path()), "v0") << f.name;
  }
}

// One reader loads continuously while two threads each save their own version 40 times. Every load
// must return a whole v0 or v1, and no save may fail because of the other.
TEST(InstanceFiles, OverlappingSavesAlwaysLeaveOneWholeVersion) {
  for (const SavedFile& f : saved_files()) {
    ScratchDir scratch;
    ASSERT_TRUE(f.save(scratch.path(), 0)) << f.name;
    std::atomic<bool> saving{true};
    std::vector<std::string> seen_wrong;
    std::thread reader([&] {
      while (saving) {
        const std::string found = f.load(scratch.path());
        // Only the reader thread appends here, and only up to 5 entries to keep failure output
        // short. The vector is read after reader.join().
        if (found != "v0" && found != "v1" && seen_wrong.size() < 5) seen_wrong.push_back(found);
      }
    });
    // One vector per version, each written only by its own saver thread, so the vectors need no
    // lock.
    std::vector<std::string> failed_saves[2];
    std::vector<std::thread> savers;
    for (int version : {0, 1}) {
      savers.emplace_back([&, version] {
        for (int i = 0; i < 40; ++i)
          if (auto r = f.save(scratch.path(), version); !r && failed_saves[version].size() < 5)
            failed_saves[version].push_back(r.error().full());
      });
    }
    for (auto& t : savers) t.join();
    // The reader stops only after both savers have joined, so its loads overlap every save.
    saving = false;
    reader.join();
    EXPECT_EQ(seen_wrong, std::vector<std::string>{}) << f.name;
    EXPECT_EQ(failed_saves[0], std::vector<std::string>{}) << f.name;
    EXPECT_EQ(failed_saves[1], std::vector<std::string>{}) << f.name;
    const std::string last = f.load(scratch.path());
    EXPECT_TRUE(last == "v0" || last == "v1") << f.name << ": " << last;
  }
}

}  // namespace
}  // namespace tess::config
