/*
 * Tests how a Project's targets become its list in the bag index. `resolve_tessarist_names` pairs
 * each holder id with the first display name given for it, or with the id's decimal text.
 * `build_index_entries` turns each target, in order, into an entry with its named holders.
 * `write_targets_index` looks names up on the board once, then has the writer replace only this
 * Project's list and stamp the given time. The fixture first writes another Project's list so each
 * test can check that it survives. `index()` reads the file back, and `name_calls()` collects the
 * arguments of each name lookup.
 */
#include "reconcile/targets_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/bag_index.hpp"
#include "fakes/memory_board.hpp"
#include "support/test_support.hpp"

namespace tess::reconcile {
namespace {

using board::DisplayName;
using board::IndexEntry;
using board::Tessarist;
using fakes::MemoryBoard;
using U64s = std::vector<std::uint64_t>;

// Builds a target whose title and issue link come from its number, so 9 gives the title "T9". The
// thread and holder ids are moved in.
board::Target index_target(std::uint64_t number, std::string thread, U64s holders) {
  board::Target t;
  t.number = number;
  t.title = "T" + std::to_string(number);
  t.issue_url = "https://github.com/acme/widgets/issues/" + std::to_string(number);
  t.thread = std::move(thread);
  t.tessarists = std::move(holders);
  return t;
}

TEST(TessaristNames, EachIdTakesItsFirstNameElseItsDecimal) {
  // Id 7 appears twice, and the first case expects "Ann", so the first name listed for an id wins
  // over later ones.
  const std::vector<DisplayName> names = {{7, "Ann"}, {42, "Bo"}, {7, "Ann again"}};
  struct Case {
    const char* name;
    U64s ids;
    std::vector<Tessarist> expected;
  };
  // The largest 64-bit id shows that the decimal fallback covers the whole range. An empty id list
  // gives an empty result.
  const Case cases[] = {
      {"named, in the order given", {42, 7}, {{42, "Bo"}, {7, "Ann"}}},
      {"unnamed", {18446744073709551615u}, {{18446744073709551615u, "18446744073709551615"}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_tessarist_names(c.ids, names), c.expected) << c.name;
  // With no names at all, every id falls back to its decimal text.
  EXPECT_EQ(resolve_tessarist_names(U64s{7}, {}), (std::vector<Tessarist>{{7, "7"}}));
}

TEST(IndexEntries, FollowTheTargetsAndTheirHolders) {
  // Target 9 comes before 3 in the input and in the output, so entries keep the targets' order
  // rather than sorting by number. Holder 7 has no name and becomes "7".
  const std::vector<board::Target> targets = {index_target(9, "Backlog", {7, 42}), index_target(3, "Eval", {42})};
  const std::vector<DisplayName> names = {{42, "Bo"}};
  EXPECT_EQ(
      build_index_entries(targets, names),
      (std::vector<IndexEntry>{{9, "T9", "Backlog", "https://github.com/acme/widgets/issues/9", {{7, "7"}, {42, "Bo"}}},
                               {3, "T3", "Eval", "https://github.com/acme/widgets/issues/3", {{42, "Bo"}}}}));
}

class TargetsIndexTest : public ::testing::Test {
 protected:
  // Ann is added as a user named "Ann" and then as a member named "Annie". The tests below expect
  // "Annie", while bo, with only a user name, is listed as "bo".
  TargetsIndexTest() {
    ann = guild.add_user("ann", "Ann");
    guild.add_member(ann, "Annie");
    bo = guild.add_user("bo");
    // Another Project's list, written by an earlier cycle.
    EXPECT_TRUE(writer.write(dir.path(), "acme/other", {{1, "O", "Eval", "U", {{5, "Cy"}}}}, 1));
  }
  // Fails the test if the read errs or finds no file, and then returns an empty index so later
  // checks fail on values instead of dereferencing nothing.
  board::BagIndex index() const {
    auto read = board::read_bag_index(dir.path());
    EXPECT_TRUE(read && *read);
    return read && *read ? **read : board::BagIndex{};
  }
  std::vector<std::vector<std::string>> name_calls() const {
    std::vector<std::vector<std::string>> args;
    for (const auto& call : guild.calls_of("resolve_display_names")) args.push_back(call.args);
    return args;
  }

  test_support::ScratchDir dir;
  board::BagIndexWriter writer;
  MemoryBoard guild;
  std::uint64_t ann = 0;
  std::uint64_t bo = 0;
};

TEST_F(TargetsIndexTest, ReplacesTheProjectsListWithNamedHoldersAndKeepsTheOthers) {
  const std::vector<board::Target> targets = {index_target(9, "Backlog", {ann, bo}), index_target(3, "Eval", {ann})};
  // The time is in milliseconds and is stored unchanged as as_of_ms.
  ASSERT_TRUE(write_targets_index(guild, targets, dir.path(), "acme/widgets", 1700000000123, writer));

  const board::BagIndex written = index();
  EXPECT_EQ(written.as_of_ms, 1700000000123u);
  // The other Project's single entry from the constructor is still there after this Project's list
  // is replaced.
  EXPECT_EQ(written.projects.at("acme/other").size(), 1u);
  EXPECT_EQ(written.projects.at("acme/widgets"),
            (std::vector<IndexEntry>{{9, "T9", "Backlog", targets[0].issue_url, {{ann, "Annie"}, {bo, "bo"}}},
                                     {3, "T3", "Eval", targets[1].issue_url, {{ann, "Annie"}}}}));
  // One Tessarist holding two Targets is asked for once.
  EXPECT_EQ(name_calls(), (std::vector<std::vector<std::string>>{{std::to_string(ann), std::to_string(bo)}}));
}

TEST_F(TargetsIndexTest, NoTargetsEmptyTheListWithoutAskingDiscord) {
  // The first write gives the Project an entry, so the empty write that follows has something to
  // clear.
  ASSERT_TRUE(write_targets_index(guild, std::vector<board::Target>{index_target(9, "Backlog", {ann})}, dir.path(),
                                  "acme/widgets", 5, writer));
  // Clears the recorded calls so the check below sees only the empty write.
  guild.clear_calls();
  ASSERT_TRUE(write_targets_index(guild, std::vector<board::Target>{}, dir.path(), "acme/widgets", 6, writer));
  EXPECT_TRUE(guild.calls().empty());
  const board::BagIndex written = index();
  EXPECT_EQ(written.as_of_ms, 6u);
  EXPECT_TRUE(written.projects.at("acme/widgets").empty());
  // Two Projects remain: the emptied Project keeps its key with an empty list rather than being
  // removed.
  EXPECT_EQ(written.projects.size(), 2u);
}

TEST_F(TargetsIndexTest, WithoutDisplayNamesEveryHolderIsNamedByTheirId) {
  // With the name lookup failing, the write still succeeds. Every holder, including ann who has
  // names, falls back to the decimal id, and 77 is an id the board does not know.
  guild.fail("resolve_display_names", Error("Discord API error 500"));
  ASSERT_TRUE(write_targets_index(guild, std::vector<board::Target>{index_target(9, "Backlog", {ann, 77})}, dir.path(),
                                  "acme/widgets", 5, writer));
  EXPECT_EQ(index().projects.at("acme/widgets").at(0).tessarists,
            (std::vector<Tessarist>{{ann, std::to_string(ann)}, {77, "77"}}));
}

TEST_F(TargetsIndexTest, AFailedWriteIsTheError) {
  // Writing into a directory that does not exist makes the write fail, and the error text names
  // the temporary file it tried to create.
  const auto missing = dir.path() / "gone";
  const Status written = write_targets_index(guild, std::vector<board::Target>{index_target(9, "Backlog", {ann})},
                                             missing, "acme/widgets", 5, writer);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().full().find("bag.json.tmp"), std::string::npos) << written.error().full();
}

}  // namespace
}  // namespace tess::reconcile
