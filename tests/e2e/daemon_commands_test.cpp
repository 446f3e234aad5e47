// `tessary daemon run` against the fake Discord and the fake GitHub: the
// `/request`, `/tessary-help` and `/tessarist` commands, delivered through the
// fake gateway as Discord would deliver them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/daemon_node.hpp"
#include "e2e/discord_daemon_node.hpp"
#include "fakes/fake_discord.hpp"
#include "interactions/slash_commands.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using fakes::Json;

class E2eDaemonCommands : public WidgetsDaemonNode {
 protected:
  void SetUp() override {
    WidgetsDaemonNode::SetUp();
    // Eleven closed issues come first, so the open issue added next is #12, the number the
    // `/request` lookups below expect.
    for (int i = 1; i < 12; ++i)
      github_.add_issue("acme", "widgets", {{"title", "Old " + std::to_string(i)}, {"state", "closed"}});
    github_.add_issue("acme", "widgets", {{"title", "Title"}, {"labels", {"type: FEATURE", "state: WIP"}}});
    // Olga is made the application owner and Sam is a plain member, which splits the `/tessarist`
    // callers into the one allowed and the one refused.
    owner_ = discord_.add_user("olga");
    discord_.add_member(owner_);
    discord_.set_application_owner(owner_);
    sam_ = discord_.add_user("sam");
    discord_.add_member(sam_);
  }
  // Delivers the slash command and waits for `callbacks` answers.
  fakes::InteractionRecord command(std::uint64_t channel, std::uint64_t user, Json data, std::size_t callbacks = 1) {
    // Interaction type 2 is Discord's application command; a slash command has no message behind
    // it, so the message id is 0.
    return answered(deliver(2, channel, user, 0, data), callbacks);
  }
  Json request(long long n) const {
    // Option type 4 is Discord's integer option, and the value is sent as a JSON number.
    return {{"name", "request"}, {"type", 1}, {"options", {{{"name", "n"}, {"type", 4}, {"value", n}}}}};
  }
  Json tessarist(const std::string& sub, std::uint64_t user) const {
    // The subcommand (type 1) carries a user option (type 6) whose value is the user's snowflake
    // as a string, as Discord sends it.
    return {{"name", "tessarist"},
            {"type", 1},
            {"options",
             {{{"name", sub},
               {"type", 1},
               {"options", {{{"name", "user"}, {"type", 6}, {"value", std::to_string(user)}}}}}}}};
  }
  std::vector<std::uint64_t> member_roles(std::uint64_t user) const {
    std::vector<std::uint64_t> ids;
    // This dereferences without a check, so `user` must already be a member of the fake guild.
    const Json member = *discord_.member(user);
    // Discord gives role ids as decimal strings, so each is parsed before it is compared with ids
    // from `role_named`.
    for (const auto& id : member["roles"]) ids.push_back(std::stoull(id.get<std::string>()));
    return ids;
  }
  std::optional<std::uint64_t> role_named(const std::string& name) const {
    // The first role whose name matches exactly wins; a missing role gives nullopt rather than 0.
    for (const auto& role : discord_.roles())
      if (role["name"] == name) return std::stoull(role["id"].get<std::string>());
    return std::nullopt;
  }

  std::uint64_t owner_ = 0;
  std::uint64_t sam_ = 0;
};

TEST_F(E2eDaemonCommands, RequestLookupHelpAndTheTessaristRole) {
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
  const std::uint64_t updates = thread_named("Updates 0");
  const std::uint64_t wip = thread_named("WIP 0");
  // The product is nonzero only when both threads were found.
  ASSERT_NE(updates * wip, 0U);
  const std::vector<Json> cards = discord_.history(wip);
  ASSERT_EQ(cards.size(), 1U) << log();
  const std::string card_link = "https://discord.com/channels/" + std::to_string(discord_.guild_id()) + "/" +
                                std::to_string(wip) + "/" + cards.front()["id"].get<std::string>();

  // `/request 12` in Updates: deferred privately, then edited to the answer.
  const auto found = command(updates, sam_, request(12));
  // Callback type 5 with flag 64 is a deferred answer that only the caller can see.
  EXPECT_EQ(found.callbacks[0], (Json{{"type", 5}, {"data", {{"flags", 64}}}}));
  EXPECT_EQ(original_text(found), "### #12 — Title\n**State:** WIP\n- [Discord card](" + card_link +
                                      ")\n- [GitHub issue](https://github.com/acme/widgets/issues/12)");
  const auto unknown = command(updates, sam_, request(99));
  // An unknown number is answered with GitHub's own 404 text rather than a generic message.
  EXPECT_EQ(original_text(unknown), "No Request #99 in acme/widgets: GitHub API error 404: Not Found");

  // `/tessary-help` in a channel of no Project.
  const auto help = command(424242, sam_, {{"name", "tessary-help"}, {"type", 1}});
  EXPECT_EQ(help.callbacks[0], (Json{{"type", 4},
                                     {"data",
                                      {{"content", std::string(interactions::board_help_text())},
                                       {"allowed_mentions", {{"parse", {"users"}}}},
                                       {"flags", 64}}}}));

  // `/tessarist`: the owner creates the missing role and grants it; remove revokes it.
  EXPECT_EQ(command(updates, sam_, tessarist("add", sam_)).callbacks[0]["data"]["content"], "Bot owner only.");
  // The refused call must not have created the role as a side effect.
  EXPECT_FALSE(role_named("tessarist:_widgets"));
  // The role's Discord calls come after the private deferred answer, which is then edited to the outcome.
  const auto added = command(updates, owner_, tessarist("add", sam_));
  EXPECT_EQ(added.callbacks[0], (Json{{"type", 5}, {"data", {{"flags", 64}}}}));
  EXPECT_EQ(original_text(added), "tessarist:_widgets: add <@" + std::to_string(sam_) + "> done");
  const std::optional<std::uint64_t> role = role_named("tessarist:_widgets");
  ASSERT_TRUE(role);
  // After the grant, Sam holds exactly this one role and nothing else.
  EXPECT_EQ(member_roles(sam_), std::vector<std::uint64_t>{*role});
  const auto removed = command(updates, owner_, tessarist("remove", sam_));
  EXPECT_EQ(original_text(removed), "tessarist:_widgets: remove <@" + std::to_string(sam_) + "> done");
  // Remove takes the role from Sam but is not checked to delete the role itself.
  EXPECT_EQ(member_roles(sam_), std::vector<std::uint64_t>{});
  // The daemon is killed explicitly so it does not outlive the fixture's fakes.
  daemon->kill();
}

}  // namespace
}  // namespace tess::e2e
