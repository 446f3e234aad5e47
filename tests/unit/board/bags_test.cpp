// Who holds Bags: the roster a Project's Bags count.
#include "board/bags.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/memory_board.hpp"
#include "support/project_board.hpp"

namespace tess::board {
namespace {

using U64s = std::vector<std::uint64_t>;
using Strings = std::vector<std::string>;

constexpr std::uint64_t kOwner = 500;

// A project's roster holds the members who carry the role named "tessarist:" plus the project's
// legacy name, with the owner added once. User 3 joins without the role and stays out. Granting
// the owner the role adds no second entry. The expected ids come out ascending: 7, 8, then 500.
TEST(Roster, IsTheRolesMembersAndTheOwner) {
  fakes::MemoryBoard guild;
  const ProjectBoard project = test::add_project(guild, "acme/widgets");
  EXPECT_EQ(read_roster(guild, project, kOwner), U64s{kOwner});  // no role yet
  const std::uint64_t role = guild.add_role("tessarist:" + project.legacy_name);
  for (const std::uint64_t user : {8, 7}) {
    guild.add_member(user);
    guild.grant_role(user, role);
  }
  guild.add_member(3);
  EXPECT_EQ(read_roster(guild, project, kOwner), (U64s{7, 8, kOwner}));
  EXPECT_EQ(guild.calls_of("list_role_member_ids").back().args, Strings{"tessarist:_widgets"});
  guild.add_member(kOwner);
  guild.grant_role(kOwner, role);
  EXPECT_EQ(read_roster(guild, project, kOwner), (U64s{7, 8, kOwner}));
  // A failed role listing gives no roster at all, not a roster holding only the owner.
  guild.fail("list_role_member_ids", Error("Discord API error 500"));
  EXPECT_EQ(read_roster(guild, project, kOwner), std::nullopt);
}

}  // namespace
}  // namespace tess::board
