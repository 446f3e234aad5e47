/*
 * Tests the gate that interactions pass before acting: whether a request comes from the served
 * guild, which Project a channel or thread belongs to, and whether a person may act as a Project's
 * tessarist. It also covers how role listings are kept, raced against a deadline and logged, which
 * cycles a channel starts or runs, how a GitHub write is finished with a refresh, and the progress
 * reaction placed around a write. Each test sets up the fixture's fakes behind hub_ (in-memory
 * board, FakeDirect, fake GitHub, manual clock) and then calls the gate's functions on hub_.
 */
#include "interactions/gate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "unit/interactions/interactions_fixture.hpp"

namespace tess::interactions::test {
namespace {

using GateTest = InteractionsTest;

// A guild passes only when an id is given and it equals hub_.guild_id, so a direct message (no
// guild) and any other id are turned away.
TEST_F(GateTest, GuildCheck) {
  EXPECT_TRUE(in_served_guild(hub_, kGuild));
  EXPECT_FALSE(in_served_guild(hub_, std::nullopt)) << "a direct message";
  EXPECT_FALSE(in_served_guild(hub_, kGuild + 1));
  // A configured guild id of zero stands for no guild, and then even a request whose guild id is
  // also zero does not pass.
  hub_.guild_id = 0;
  EXPECT_FALSE(in_served_guild(hub_, 0)) << "no guild configured";
}

// project_for_channel matches a Project's channel or any of its threads, while
// project_for_project_channel matches only the channel itself; both give nullopt for an unknown id
// or while no board is set.
TEST_F(GateTest, ProjectOfAChannelOrOfItsOwnChannelOnly) {
  set_board(board_);
  EXPECT_EQ(project_for_channel(hub_, project_.channel_id), project_);
  EXPECT_EQ(project_for_project_channel(hub_, project_.channel_id), project_);
  EXPECT_EQ(project_for_project_channel(hub_, other_.channel_id), other_);
  // Updates, Seeds, Releases and the first state thread all belong to project_, so the broad
  // lookup finds it and the narrow one refuses each of them.
  for (const std::uint64_t thread : {project_.updates, project_.seeds, project_.releases, backlog()}) {
    EXPECT_EQ(project_for_channel(hub_, thread), project_) << thread;
    EXPECT_EQ(project_for_project_channel(hub_, thread), std::nullopt) << thread;
  }
  EXPECT_EQ(project_for_channel(hub_, 999999), std::nullopt);
  set_board(std::nullopt);
  EXPECT_EQ(project_for_channel(hub_, project_.channel_id), std::nullopt) << "before provisioning";
  EXPECT_EQ(project_for_project_channel(hub_, project_.channel_id), std::nullopt);
}

// Only the role name "tessarist:_" followed by the Project's legacy name, byte for byte, grants
// the capability; the owner in the identity is granted without any listing, and only a role id
// missing from the kept names costs a listing.
TEST_F(GateTest, TessaristCapability) {
  direct_->add_role(1, "tessarist:_widgets");
  direct_->add_role(2, "tessarist:_other");
  direct_->add_role(3, "Tessarist:_widgets");
  direct_->add_role(4, "member");
  direct_->add_role(5, "tessarist:_widgets-new");
  direct_->add_role(6, "tessarist:_widgets");
  // What the daemon kept from an earlier listing: roles 5 and 6 are newer.
  const std::vector<discord::Role> kept = {{1, "tessarist:_widgets", 0, 0},
                                           {2, "tessarist:_other", 0, 0},
                                           {3, "Tessarist:_widgets", 0, 0},
                                           {4, "member", 0, 0}};
  // One case: who asks, the role ids they hold, whether the role listing fails, the verdict
  // expected and how many listings it may cost.
  struct Case {
    const char* name;
    std::uint64_t user;
    std::vector<std::uint64_t> roles;
    bool roles_fail;
    Capability capability;
    int listings;  // Discord calls the check makes
  };
  // Worked case: holding 4 and 5 means 5 is not kept, so one listing names it
  // "tessarist:_widgets-new", which is not exact and refuses; holding 4 and 6 the listing names 6
  // "tessarist:_widgets" and grants; with 1 held, a kept granting name ends the check before any
  // listing.
  const Case cases[] = {
      {"the owner without any role", kOwner, {}, false, Capability::Granted, 0},
      {"the owner when the role listing fails", kOwner, {99}, true, Capability::Granted, 0},
      {"the exact role name", 42, {4, 1}, false, Capability::Granted, 0},
      {"another Project's role", 42, {2}, false, Capability::Refused, 0},
      {"the role name in another case", 42, {3}, false, Capability::Refused, 0},
      {"no roles", 42, {}, false, Capability::Refused, 0},
      {"a role id not kept: listed again", 42, {4, 5}, false, Capability::Refused, 1},
      {"a role not kept that grants once listed", 42, {4, 6}, false, Capability::Granted, 1},
      // A role that grants by the kept names grants whatever else the person holds.
      {"a granting role beside one not kept", 42, {5, 1}, false, Capability::Granted, 0},
      {"a granting role beside a deleted one", 42, {99, 1}, false, Capability::Granted, 0},
      {"a granting role while listings fail", 42, {99, 1}, true, Capability::Granted, 0},
      {"a deleted role id alone", 42, {99}, false, Capability::Refused, 1},
      {"the listing fails: unread, not refused", 42, {99, 4}, true, Capability::Unread, 1},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh cache holding only the kept roles, so a listing made by one case
    // cannot feed the next one.
    hub_.role_names = std::make_shared<discord::RoleNames>();
    // The kept roles go in tagged with the generation the fresh cache reports at that moment.
    hub_.role_names->replace(kept, hub_.role_names->generation());
    direct_->fail_roles(c.roles_fail);
    // The count is taken before the check so the difference shows the listings made by this case
    // alone.
    const int listings = direct_->role_listings();
    EXPECT_EQ(read_capability(hub_, c.user, c.roles, project_.legacy_name), c.capability) << c.name;
    EXPECT_EQ(direct_->role_listings(), listings + c.listings) << c.name;

    // The check before a first answer tells the same, through the hub.
    std::optional<Capability> told;
    // The asynchronous form, given the first-answer deadline, must hand its callback the same
    // verdict, and since told is read right after the call, the callback must already have run by
    // then under race_deadline_at_once.
    check_capability(hub_, c.user, c.roles, project_.legacy_name, first_answer_deadline(hub_),
                     [&](Capability capability) { told = capability; });
    EXPECT_EQ(told, c.capability) << c.name;
  }
}

// The first check lists once and keeps role 1's name, so a second person holding the same role is
// granted straight from the cache: two checks, one listing.
TEST_F(GateTest, AListingKeepsTheRolesForTheNextCheck) {
  direct_->add_role(1, "tessarist:_widgets");
  hub_.role_names = std::make_shared<discord::RoleNames>();
  EXPECT_EQ(read_capability(hub_, 42, std::vector<std::uint64_t>{1}, project_.legacy_name), Capability::Granted);
  EXPECT_EQ(read_capability(hub_, 43, std::vector<std::uint64_t>{1}, project_.legacy_name), Capability::Granted);
  EXPECT_EQ(direct_->role_listings(), 1);
}

// The roles change while a check lists them, and Discord answers with the
// roles as they were: the check goes by the change, which is newer.
TEST_F(GateTest, ARoleChangeWhileTheCheckListsWinsOverTheListing) {
  direct_->add_role(1, "tessarist:_widgets");
  // Both forms of the check must prefer the change; the flag selects read_capability or
  // check_capability with the first-answer deadline.
  for (const bool before_answer : {true, false}) {
    SCOPED_TRACE(before_answer ? "blocking check" : "check before a first answer");
    hub_.role_names = std::make_shared<discord::RoleNames>();
    // The hook runs inside list_roles before it reads roles_, so the cache receives the renamed
    // role while the listing still answers "tessarist:_widgets".
    direct_->on_list_roles([&] { hub_.role_names->put(discord::Role{1, "former tessarists", 0, 0}); });
    const std::vector<std::uint64_t> roles{1};
    std::optional<Capability> told;
    if (before_answer) {
      told = read_capability(hub_, 42, roles, project_.legacy_name);
    } else {
      check_capability(hub_, 42, roles, project_.legacy_name, first_answer_deadline(hub_),
                       [&](Capability capability) { told = capability; });
    }
    EXPECT_EQ(told, Capability::Refused);
    // The cache still holds the name the change put, not the older one the listing returned.
    EXPECT_EQ(hub_.role_names->names_of(roles), (discord::RoleNames::Known{{"former tessarists"}, true}));
  }
}

// A listing that fails says why in the log, once per listing, whether the
// person still waits for it or not; what the person hears stays as it is.
TEST_F(GateTest, AFailedListingIsLoggedWithItsCause) {
  // Role 7 is in no listing, so every check that is not given a kept name has to list.
  const std::vector<std::uint64_t> unknown{7};
  struct Case {
    const char* name;
    std::function<void()> fault;
    bool past_deadline;
    std::string line;
  };
  // Every logged failure starts with this text, followed by the error's full text or by "internal
  // error: " and the thrown exception's message.
  const std::string prefix = "capability check: listing the guild's roles failed: ";
  const Case cases[] = {
      {"Discord answers 500", [&] { direct_->fail_roles(true); }, false, prefix + "Discord API error 500: roles down"},
      {"the listing throws", [&] { direct_->on_list_roles([] { throw std::runtime_error("connection reset"); }); },
       false, prefix + "internal error: connection reset"},
      {"it fails after the deadline", [&] { direct_->fail_roles(true); }, true,
       prefix + "Discord API error 500: roles down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults left by the previous case are cleared before this case applies its own.
    direct_->fail_roles(false);
    direct_->on_list_roles(nullptr);
    c.fault();
    // A fresh cache and a failed listing mean both checks below list again, which yields the two
    // expected log lines.
    hub_.role_names = std::make_shared<discord::RoleNames>();
    hub_.race_deadline = fakes::race_deadline_at_once;
    if (c.past_deadline) {
      // The deadline passes first; the listing ends after it.
      hub_.race_deadline = [](SteadyTime, const DeadlineCall&, const std::function<void()>& work,
                              const std::function<void(bool)>& then) {
        // The deadline is reported as missed before the work runs, so the person already has
        // Unread when the listing fails and logs.
        then(false);
        work();
      };
    }
    // Only lines added after this point are compared, so earlier cases' lines do not count.
    const std::size_t before = log_lines().size();
    std::optional<Capability> told;
    check_capability(hub_, 42, unknown, project_.legacy_name, first_answer_deadline(hub_),
                     [&](Capability capability) { told = capability; });
    EXPECT_EQ(told, Capability::Unread);
    // The blocking check lists again, since a failed listing leaves nothing kept, and it also
    // answers Unread.
    EXPECT_EQ(read_capability(hub_, 42, unknown, project_.legacy_name), Capability::Unread);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), before + 2) << "one line for each of the two listings";
    EXPECT_EQ(lines[before], c.line);
    EXPECT_EQ(lines[before + 1], c.line);
  }

  // A listing that works, and a check that needs none, log nothing.
  direct_->fail_roles(false);
  direct_->on_list_roles(nullptr);
  hub_.race_deadline = fakes::race_deadline_at_once;
  const std::size_t before = log_lines().size();
  // With listings working, role 7 comes back unknown and is refused, and neither of the two checks
  // writes to the log.
  EXPECT_EQ(read_capability(hub_, 42, unknown, project_.legacy_name), Capability::Refused);
  EXPECT_EQ(read_capability(hub_, 42, unknown, project_.legacy_name), Capability::Refused);
  EXPECT_EQ(log_lines().size(), before);
}

TEST_F(GateTest, AListingPastTheDeadlineIsUnread) {
  direct_->add_role(1, "tessarist:_widgets");
  hub_.role_names = std::make_shared<discord::RoleNames>();
  // The daemon's race ends at the deadline, the listing still running.
  std::optional<SteadyTime> asked_until;
  // This race never runs the work and reports the deadline as missed, as if the listing were still
  // running when it came.
  hub_.race_deadline = [&](SteadyTime deadline, const DeadlineCall&, const std::function<void()>&,
                           const std::function<void(bool)>& then) {
    asked_until = deadline;
    then(false);
  };
  std::optional<Capability> told;
  const SteadyTime deadline = first_answer_deadline(hub_);
  check_capability(hub_, 42, std::vector<std::uint64_t>{1}, project_.legacy_name, deadline,
                   [&](Capability capability) { told = capability; });
  EXPECT_EQ(told, Capability::Unread);
  EXPECT_EQ(asked_until, deadline);
  // The first-answer deadline is the clock's steady now plus kFirstAnswerWait; the manual clock
  // does not move between the calls.
  EXPECT_EQ(deadline, clock_->steady_now() + kFirstAnswerWait);
}

// Without an identity there is no owner to compare against, so kOwner holding no role is refused,
// while a holder of the granting role still passes.
TEST_F(GateTest, BeforeTheFirstReadyNobodyIsTheOwner) {
  direct_->add_role(1, "tessarist:_widgets");
  set_identity(std::nullopt);
  EXPECT_FALSE(has_capability(hub_, kOwner, {}, project_.legacy_name));
  EXPECT_TRUE(has_capability(hub_, 42, std::vector<std::uint64_t>{1}, project_.legacy_name));
}

// spawn_cycle starts and refresh_project_now runs a cycle for the Project of the given channel or
// thread, carrying the current identity; the unknown channel 999999 starts or runs nothing.
TEST_F(GateTest, CyclesOfTheChannelsProject) {
  set_board(board_);
  spawn_cycle(hub_, project_.updates);
  refresh_project_now(hub_, other_.channel_id);
  spawn_cycle(hub_, 999999);
  refresh_project_now(hub_, 999999);
  const std::vector<CycleSeen> expected{{"started", "acme/widgets", {kBot, kOwner}},
                                        {"ran", "acme/gadgets", {kBot, kOwner}}};
  EXPECT_EQ(cycles(), expected);

  // With no identity, neither call records a cycle, even for the Project channel itself.
  set_identity(std::nullopt);
  spawn_cycle(hub_, project_.channel_id);
  refresh_project_now(hub_, project_.channel_id);
  EXPECT_EQ(cycles(), expected) << "no cycle before the first READY";
}

// finish_github_write runs the write and, on success, runs a cycle for the channel's Project
// before returning the text with a success flag; a failure or exception runs no cycle.
TEST_F(GateTest, FinishGithubWrite) {
  set_board(board_);
  struct Case {
    const char* name;
    std::uint64_t channel;
    std::function<Result<std::string>()> write;
    WriteOutcome outcome;
    bool cycle;
  };
  // The failed write's text shows the wrap order: the outer message first, then the inner one,
  // giving "GitHub API error 500: down: HTTP 500" after the "GitHub write failed: " prefix.
  const Case cases[] = {
      {"a successful write",
       backlog(),
       [] { return Result<std::string>("#3 → wip (refreshing)"); },
       {"#3 → wip (refreshing)", true},
       true},
      {"a failed write",
       backlog(),
       []() -> Result<std::string> { return fail(Error("HTTP 500").wrap("GitHub API error 500: down")); },
       {"GitHub write failed: GitHub API error 500: down: HTTP 500", false},
       false},
      {"a job that crashed",
       backlog(),
       []() -> Result<std::string> { throw std::runtime_error("boom"); },
       {"internal error: boom", false},
       false},
      {"a channel of no Project",
       999999,
       [] { return Result<std::string>("#3 updated (refreshing)"); },
       {"#3 updated (refreshing)", true},
       false},
  };
  for (const auto& c : cases) {
    const std::size_t before = cycles().size();
    // The write's text comes back only once the cycle has ended.
    EXPECT_EQ(finish_github_write(hub_, c.channel, c.write), c.outcome) << c.name;
    // A channel of no Project still returns the write's text as a success, but it adds no cycle.
    EXPECT_EQ(cycles().size(), before + (c.cycle ? 1 : 0)) << c.name;
    if (c.cycle) {
      EXPECT_EQ(cycles().back(), (CycleSeen{"ran", "acme/widgets", {kBot, kOwner}})) << c.name;
    }
  }
}

// with_progress_reaction places 🔄 as the bot on the card, runs the work, removes the reaction and
// returns the work's value.
TEST_F(GateTest, ProgressReactionStaysOnlyWhileTheWriteRuns) {
  const std::uint64_t card = memory_->post(backlog(), kBot, "card");
  const auto reactions_now = [&] { return memory_->message(backlog(), card)->reactions; };

  std::vector<fakes::MemoryBoard::Reaction> during;
  const int result = with_progress_reaction(memory_.get(), backlog(), card, [&] {
    during = reactions_now();
    return 7;
  });
  EXPECT_EQ(result, 7);
  // While the work runs, exactly one reaction is present: the bot's own non-custom 🔄.
  EXPECT_EQ(during, (std::vector<fakes::MemoryBoard::Reaction>{{"🔄", false, {kBot}}}));
  EXPECT_TRUE(reactions_now().empty());

  // Placing it failed: nothing is removed afterwards.
  memory_->clear_calls();
  // When adding the reaction fails with 403, the work still runs and its value comes back, and no
  // removal is attempted.
  memory_->fail("add_reaction", Error("Discord API error 403"));
  EXPECT_EQ(with_progress_reaction(memory_.get(), backlog(), card, [] { return 8; }), 8);
  EXPECT_EQ(memory_->calls_of("remove_own_reaction").size(), 0U);

  // Without board operations only the write runs.
  memory_->clear_calls();
  // With null board operations the work runs alone and the board sees no call at all.
  EXPECT_EQ(with_progress_reaction(nullptr, backlog(), card, [] { return 9; }), 9);
  EXPECT_TRUE(memory_->calls().empty());
}

}  // namespace
}  // namespace tess::interactions::test
