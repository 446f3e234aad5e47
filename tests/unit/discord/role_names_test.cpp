#include "discord/role_names.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tess::discord {
namespace {

using Known = RoleNames::Known;

// What one id reads as: its name, or none when the kept names hold no name for it.
std::optional<std::string> name_of(const RoleNames& names, Snowflake id) {
  const std::vector<Snowflake> ids{id};
  Known known = names.names_of(ids);
  if (known.names.empty()) return std::nullopt;
  return known.names.front();
}

TEST(RoleNamesTest, NamesOfTellsTheKnownNamesInOrderAndWhetherAnyIdWasNotKnown) {
  RoleNames names;
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{1}), (Known{{}, false})) << "nothing read yet";
  names.replace(std::vector<Role>{{1, "tessarist:_w", 0, 0}, {2, "member", 0, 0}, {3, "gone", 0, 0}},
                names.generation());
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{2, 1}), (Known{{"member", "tessarist:_w"}, true}));
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{9, 1}), (Known{{"tessarist:_w"}, false}));
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{}), (Known{{}, true}));

  // A role deleted since the listing is known to name nothing; one made since is known by its name.
  names.remove(3);
  names.put(Role{4, "new", 0, 0});
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{3, 4, 1}), (Known{{"new", "tessarist:_w"}, true}));

  // A later listing that leaves a role out: it is gone and no longer known.
  names.replace(std::vector<Role>{{1, "tessarist:_w", 0, 0}}, names.generation());
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{2, 3, 4}), (Known{{}, false}));
}

// A listing under way while a role is made, renamed or deleted: Discord may
// answer it with the roles as they were before, and the change must hold.
TEST(RoleNamesTest, AListingBegunBeforeAChangeDoesNotUndoIt) {
  constexpr Snowflake kRole = 10;
  constexpr Snowflake kOther = 11;
  struct Case {
    const char* name;
    std::vector<Role> kept;                  // a listing taken before
    std::function<void(RoleNames&)> before;  // changes told before the listing begins
    std::function<void(RoleNames&)> during;  // changes told while it is under way
    std::vector<Role> listed;                // what the listing answers
    std::optional<std::string> role;         // kRole's name afterwards
    std::optional<std::string> other;        // kOther's name afterwards
  };
  const auto put = [](Snowflake id, std::string name) {
    return [id, name](RoleNames& names) { names.put(Role{id, name, 0, 0}); };
  };
  const auto remove = [](Snowflake id) { return [id](RoleNames& names) { names.remove(id); }; };
  const auto nothing = [](RoleNames&) {};
  const std::vector<Role> old_name = {{kRole, "tessarist:_w", 0, 0}, {kOther, "member", 0, 0}};
  const std::vector<Role> new_name = {{kRole, "ex-tessarist", 0, 0}, {kOther, "member", 0, 0}};
  const std::vector<Role> without = {{kOther, "member", 0, 0}};
  const Case cases[] = {
      {"renamed away while listing", old_name, nothing, put(kRole, "ex-tessarist"), old_name, "ex-tessarist", "member"},
      {"renamed to the Tessarist name while listing", new_name, nothing, put(kRole, "tessarist:_w"), new_name,
       "tessarist:_w", "member"},
      {"made while listing", without, nothing, put(kRole, "tessarist:_w"), without, "tessarist:_w", "member"},
      {"deleted while listing", old_name, nothing, remove(kRole), old_name, std::nullopt, "member"},
      {"made and deleted while listing", without, nothing,
       [&](RoleNames& names) {
         put(kRole, "tessarist:_w")(names);
         remove(kRole)(names);
       },
       without, std::nullopt, "member"},
      {"deleted while listing, another renamed by it",
       old_name,
       nothing,
       remove(kRole),
       {{kRole, "tessarist:_w", 0, 0}, {kOther, "helpers", 0, 0}},
       std::nullopt,
       "helpers"},
      // A change the listing began after: the listing has seen it and is as new.
      {"renamed before the listing began", old_name, put(kRole, "ex-tessarist"), nothing, old_name, "tessarist:_w",
       "member"},
      {"deleted before the listing began, listed again", old_name, remove(kRole), nothing, old_name, "tessarist:_w",
       "member"},
      {"made before the listing began, not listed", without, put(kRole, "tessarist:_w"), nothing, without, std::nullopt,
       "member"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoleNames names;
    names.replace(c.kept, names.generation());
    c.before(names);
    const RoleNames::Generation started = names.generation();
    c.during(names);
    names.replace(c.listed, started);
    EXPECT_EQ(name_of(names, kRole), c.role);
    EXPECT_EQ(name_of(names, kOther), c.other);

    // The next listing, begun after every change, is taken whole.
    names.replace(old_name, names.generation());
    EXPECT_EQ(name_of(names, kRole), "tessarist:_w");
  }
}

// Two listings under way at once, answering in either order: the one begun
// before the other never brings back what a change since its start undid.
TEST(RoleNamesTest, AnOlderListingEndingLastChangesNothing) {
  constexpr Snowflake kRole = 10;
  RoleNames names;
  const std::vector<Role> listed = {{kRole, "tessarist:_w", 0, 0}};
  names.replace(listed, names.generation());
  const RoleNames::Generation first = names.generation();
  names.remove(kRole);
  const RoleNames::Generation second = names.generation();
  names.replace(std::vector<Role>{}, second);  // saw the deletion
  names.replace(listed, first);                // began before it, answered after
  EXPECT_EQ(name_of(names, kRole), std::nullopt);
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{kRole}).complete, false);
}

TEST(RoleNamesTest, KeepListingKeepsWhatASuccessfulListingGivesFromWhenItBegan) {
  RoleNames names;
  names.replace(std::vector<Role>{{1, "tessarist:_w", 0, 0}}, names.generation());
  // A rename told while the listing runs keeps its outcome.
  const Result<std::vector<Role>> listed = names.keep_listing([&]() -> Result<std::vector<Role>> {
    names.put(Role{1, "renamed", 0, 0});
    return std::vector<Role>{{1, "tessarist:_w", 0, 0}, {2, "member", 0, 0}};
  });
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2U);
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{1, 2}), (Known{{"renamed", "member"}, true}));

  const Result<std::vector<Role>> failed =
      names.keep_listing([]() -> Result<std::vector<Role>> { return fail("Discord API error 500: down"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "Discord API error 500: down");
  EXPECT_EQ(names.names_of(std::vector<Snowflake>{1, 2}), (Known{{"renamed", "member"}, true})) << "kept as it was";
}

}  // namespace
}  // namespace tess::discord
