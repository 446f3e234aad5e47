#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/handlers.hpp"
#include "daemon/interaction_hub.hpp"
#include "interactions/gate.hpp"
#include "unit/daemon/hub_fixture.hpp"

// The gateway's message and reaction handlers as the daemon wires them: the
// handler state's board and identity, the board operations, the REST client's
// direct calls and the services reach the interactions through the hub.
namespace tess::daemon::test {
namespace {

class InteractionHandlersTest : public HubFixture {
 protected:
  InteractionHandlersTest() {
    board::ProjectBoard p;
    p.project = "acme/hub";
    p.channel_name = "⚙hub";
    p.legacy_name = "_hub";
    p.channel_id = memory_->add_channel(p.channel_name);
    for (const auto name : board::STATE_THREAD_NAMES)
      p.state_threads.emplace_back(std::string(name), memory_->add_thread(p.channel_id, name));
    p.seeds = memory_->add_thread(p.channel_id, "Seeds");
    p.updates = memory_->add_thread(p.channel_id, "Updates");
    project_ = p;
    handler_->board->set(board::Board{{p}, 4});
    handler_->identity.set(Identity{kBot, kOwner});
  }

  json::Value message_event(std::uint64_t id, const std::string& text) const {
    return json::Value{{"id", std::to_string(id)},
                       {"channel_id", std::to_string(project_.channel_id)},
                       {"guild_id", std::to_string(kGuild)},
                       {"author", {{"id", "42"}, {"username", "pat"}}},
                       {"content", text}};
  }

  board::ProjectBoard project_;
};

TEST_F(InteractionHandlersTest, ASeedIsCapturedThroughTheHandlerState) {
  const std::uint64_t seed = memory_->post(project_.channel_id, 42, "# Faster search");
  run(on_message(handler_, context_, *discord::read_message_create(message_event(seed, "# Faster search"))));
  EXPECT_EQ(memory_->calls_of("add_reaction").size(), 5U);
  ASSERT_EQ(memory_->messages(project_.seeds).size(), 1U);
  EXPECT_EQ(memory_->messages(project_.updates).size(), 1U);
  ASSERT_FALSE(boards_made().empty());
  EXPECT_EQ(boards_made().back().bot_user_id, kBot);
  EXPECT_EQ(boards_made().back().guild_id, kGuild);
}

TEST_F(InteractionHandlersTest, AReactionGoesThroughDiscordAndGithub) {
  const std::uint64_t seed = memory_->post(project_.channel_id, 42, "# Faster search");
  const std::string message_path =
      "/channels/" + std::to_string(project_.channel_id) + "/messages/" + std::to_string(seed);
  rest_.answer("GET " + message_path, 200,
               json::Value{{"id", std::to_string(seed)},
                           {"channel_id", std::to_string(project_.channel_id)},
                           {"author", {{"id", "42"}, {"username", "pat"}}},
                           {"content", "# Faster search"}}
                   .dump());
  rest_.answer("GET /guilds/555/members/77", 200, R"({"roles":[],"user":{"id":"77","username":"boss"}})");
  rest_.answer("GET /guilds/555/roles", 200, "[]");
  const json::Value event{{"user_id", "77"},
                          {"channel_id", std::to_string(project_.channel_id)},
                          {"message_id", std::to_string(seed)},
                          {"guild_id", "555"},
                          {"emoji", {{"name", "🐛"}}}};
  run(on_reaction_add(handler_, context_, *discord::read_reaction_add(event)));
  // The owner may mint; this node has no GitHub token, so the mint stops there.
  EXPECT_EQ(rest_.requests_to("GET", message_path).size(), 1U);
  EXPECT_EQ(rest_.requests_to("GET", "/guilds/555/roles").size(), 1U);
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"mint FAILED for seed " + std::to_string(seed) + ": no GitHub token found"});
  EXPECT_TRUE(memory_->message(project_.channel_id, seed));
}

TEST_F(InteractionHandlersTest, EveryEventTaskSharesTheMintsMemoryOfSeeds) {
  const interactions::Hub first = interaction_hub(handler_, context_);
  const interactions::Hub later = interaction_hub(handler_, context_);
  ASSERT_TRUE(first.seed_mints);
  ASSERT_EQ(first.seed_mints->claim(9), interactions::SeedMints::Claim::Claimed);
  EXPECT_EQ(later.seed_mints->claim(9), interactions::SeedMints::Claim::Running);
  first.seed_mints->mark_minted(9);
  first.seed_mints->release(9);
  EXPECT_EQ(later.seed_mints->claim(9), interactions::SeedMints::Claim::Minted);
}

TEST_F(InteractionHandlersTest, CyclesStartedAndRunFromTheHub) {
  const interactions::Hub hub = interaction_hub(handler_, context_);
  // On the pool for blocking work, as the handlers call it.
  run([&]() -> boost::asio::awaitable<void> {
    co_await run_blocking(*runtime_, [&] { interactions::refresh_project_now(hub, project_.updates); });
  }());
  ASSERT_EQ(cycles_.seen().size(), 1U);
  interactions::spawn_cycle(hub, project_.seeds);
  ASSERT_TRUE(cycles_.await_cycles(2));
  for (const auto& cycle : cycles_.seen()) {
    EXPECT_EQ(cycle.channel, "⚙hub");
    EXPECT_EQ(cycle.bot_user_id, kBot);
    EXPECT_EQ(cycle.owner_user_id, kOwner);
    EXPECT_EQ(cycle.guild_id, kGuild);
  }

  cycles_.throw_after("cycle blew up");
  run([&]() -> boost::asio::awaitable<void> {
    co_await run_blocking(*runtime_, [&] { interactions::refresh_project_now(hub, project_.channel_id); });
  }());
  EXPECT_TRUE(await_log("cycle: ⚙hub failed: cycle blew up"));
}

}  // namespace
}  // namespace tess::daemon::test
