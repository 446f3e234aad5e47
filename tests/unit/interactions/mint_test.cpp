#include "interactions/mint.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "board/links.hpp"
#include "board/seed_texts.hpp"
#include "fakes/drop_proxy.hpp"
#include "reconcile/seed_recovery.hpp"
#include "support/project_board.hpp"
#include "unit/interactions/interactions_fixture.hpp"

namespace tess::interactions::test {
namespace {

using fakes::Json;

constexpr std::uint64_t kTessarist = 42;
constexpr std::uint64_t kBystander = 43;
constexpr std::uint64_t kOtherBot = 44;
constexpr std::uint64_t kRole = 1;

class MintTest : public InteractionsTest {
 protected:
  MintTest() {
    direct_->add_role(kRole, "tessarist:_widgets");
    direct_->add_role(2, "tessarist:_gadgets");
    direct_->add_user(kTessarist, "pat");
    direct_->add_member(kTessarist, {kRole});
    direct_->add_user(kBystander, "sam");
    direct_->add_member(kBystander, {2});
    direct_->add_user(kOtherBot, "helper", true);
    direct_->add_member(kOtherBot, {kRole});
    direct_->add_user(kOwner, "boss");
    direct_->add_member(kOwner, {});
  }

  // A captured Seed by the Tessarist: the message and its mirror entry.
  std::uint64_t seed(const std::string& text) {
    const std::uint64_t id = memory_->post(project_.channel_id, kTessarist, text);
    memory_->post(project_.seeds, kBot, board::render_seed_mirror_entry(kGuild, project_.channel_id, id, text));
    return id;
  }
  discord::ReactionAdd reaction(std::uint64_t message, std::uint64_t user, const std::string& emoji,
                                std::optional<std::uint64_t> channel = std::nullopt) {
    discord::ReactionAdd event;
    event.user_id = user;
    event.channel_id = channel.value_or(project_.channel_id);
    event.message_id = message;
    event.guild_id = kGuild;
    event.emoji.name = emoji;
    return event;
  }
  void react(const discord::ReactionAdd& event) {
    memory_->clear_calls();
    on_reaction_add(hub_, event);
  }
  // A file the storage listener serves at /files/{name}.
  std::string serve(const std::string& name, int status, std::string bytes) {
    github_.script({.method = "GET",
                    .path = "/files/" + name,
                    .status = status,
                    .body = std::move(bytes),
                    .times = 0,
                    .listener = "storage"});
    return github_.storage_url() + "/files/" + name;
  }
  std::vector<Json> created_issues() const { return github_bodies("POST", "/repos/acme/widgets/issues"); }
  // The Seed recovery of a cycle that reads GitHub now, with the hub's memory of the mints.
  Result<reconcile::Lines> recover_seeds() {
    const std::uint64_t mark = hub_.seed_mints->mark();
    Result<github::GitHubClient> client = hub_.github();
    if (!client) return fail(client.error());
    TRY_ASSIGN(const std::vector<github::Issue> issues, client->list_issues("acme", "widgets", {{"state", "all"}}));
    const auto read_issue = [&client](std::uint64_t number) { return client->get_issue("acme", "widgets", number); };
    return reconcile::recover_offline_seeds(
        *memory_, kGuild, project_,
        reconcile::MintSettling{
            .issues = issues, .mints = *hub_.seed_mints, .read_mark = mark, .now = kNowSecs, .read_issue = read_issue});
  }
  std::pair<int, int> announcements(std::uint64_t number) const {
    return board::test::mint_announcements(*memory_, project_, number);
  }
};

TEST_F(MintTest, ATypeReactionMintsTheSeed) {
  const std::uint64_t id = seed("# Faster search\nIt takes ages.");
  direct_->attach(id, "a.png", serve("a.png", 200, "PNG"));
  direct_->attach(id, "b.txt", serve("b.txt", 404, "gone"));
  react(reaction(id, kTessarist, "🐛"));

  // The issue, with its attachments block and the notice of what was lost.
  ASSERT_EQ(github_.releases("acme", "widgets").size(), 1U);
  const Json release = github_.releases("acme", "widgets")[0];
  EXPECT_EQ(release["draft"], true);
  const auto assets = github_.assets("acme", "widgets", release["id"].get<std::uint64_t>());
  ASSERT_EQ(assets.size(), 1U);
  EXPECT_EQ(assets[0]["name"], std::to_string(id) + "-a.png");
  const std::string png_url = assets[0]["browser_download_url"].get<std::string>();
  const std::string body =
      "It takes ages.\n\nAttachments:\n- ![a.png](" + png_url +
      ")\n\n> **Attachments not carried across the mint** — these files were on the Seed and could not be copied to "
      "this Request before the Seed was deleted, so they are gone. Re-attach them here if they still matter.\n- "
      "`b.txt`\n\n---\nRequester: discord:pat";
  EXPECT_EQ(created_issues(),
            (std::vector<Json>{
                {{"title", "Faster search"}, {"body", body}, {"labels", {"type: BUGFIX", "state: BACKLOG"}}}}));

  // The card with its bag seed in Backlog.
  const auto cards = memory_->messages(backlog());
  ASSERT_EQ(cards.size(), 1U);
  ASSERT_TRUE(cards[0].card);
  EXPECT_EQ(cards[0].card->title, "#1 | Faster search");
  EXPECT_TRUE(cards[0].card->footer.starts_with("acme/widgets#1 · ")) << cards[0].card->footer;
  EXPECT_EQ(cards[0].reactions, (std::vector<fakes::MemoryBoard::Reaction>{{"🎒", false, {kBot}}}));

  // No Seed and no mirror entry; the note and the receipt.
  const std::string card_link = board::message_link(kGuild, backlog(), cards[0].id);
  EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt);
  EXPECT_TRUE(memory_->messages(project_.seeds).empty());
  const auto updates = memory_->messages(project_.updates);
  ASSERT_EQ(updates.size(), 1U);
  EXPECT_EQ(updates[0].content, "[#1](" + card_link + ") | Faster search — seed → Backlog");
  const auto channel = memory_->messages(project_.channel_id);
  ASSERT_EQ(channel.size(), 1U);
  EXPECT_EQ(channel[0].content, "🐛 promoted: [#1](" + card_link + ") | Faster search\n-# *This message expires at <t:" +
                                    std::to_string(kNowSecs + 43200) + ":t>*");

  // The board changed in this order.
  std::vector<std::string> order;
  for (const auto& call : board_writes()) order.push_back(call.op);
  EXPECT_EQ(order, (std::vector<std::string>{"add_reaction", "add_reaction", "send_card", "add_reaction",
                                             "delete_message", "delete_message", "send_text", "send_text"}));
  // The Seed was marked as being minted before the issue, and as minted after it.
  const auto marks = memory_->calls_of("add_reaction");
  ASSERT_GE(marks.size(), 2U);
  EXPECT_EQ(marks[0].args, (std::vector<std::string>{std::to_string(project_.channel_id), std::to_string(id), "⏳"}));
  EXPECT_EQ(marks[1].args, (std::vector<std::string>{std::to_string(project_.channel_id), std::to_string(id), "✅"}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"seed " + std::to_string(id) + " attachment NOT carried: b.txt",
                                                   "minted acme/widgets#1 from seed (type bugfix)"}));
  EXPECT_TRUE(cycles().empty()) << "the next cycle picks the card up";
}

TEST_F(MintTest, AnIdeaIsFlaggedForTheOperator) {
  const std::uint64_t id = seed("#Maybe a [map](x)");
  react(reaction(id, kOwner, "💡"));
  EXPECT_EQ(created_issues(),
            (std::vector<Json>{{{"title", "Maybe a [map](x)"},
                                {"body", "---\nRequester: discord:pat"},
                                {"labels", {"type: IDEA", "state: BACKLOG", "flag: NEEDS-OPERATOR"}}}}));
  for (const auto& call : github_calls()) EXPECT_EQ(call.find("releases"), std::string::npos) << call;
  const auto updates = memory_->messages(project_.updates);
  ASSERT_EQ(updates.size(), 1U);
  EXPECT_TRUE(updates[0].content.ends_with(") | Maybe a [map] (x) — seed → Backlog")) << updates[0].content;
  EXPECT_NE(memory_->messages(project_.channel_id).at(0).content.find(") | Maybe a [map] (x)\n"), std::string::npos);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"minted acme/widgets#1 from seed (type idea)"});
}

TEST_F(MintTest, ReactionsThatMintNothing) {
  const std::uint64_t id = seed("# Faster search");
  const std::uint64_t receipt = memory_->post(project_.channel_id, kBot, "✨ promoted: [#1](x) | y");
  const std::uint64_t plain = memory_->post(project_.channel_id, kTessarist, "just chatting");
  const std::uint64_t card = memory_->post(backlog(), kBot, "card");
  struct Case {
    const char* name;
    discord::ReactionAdd event;
  };
  std::vector<Case> cases{
      {"someone without the capability", reaction(id, kBystander, "🐛")},
      {"the bot itself", reaction(id, kBot, "🐛")},
      {"another bot", reaction(id, kOtherBot, "🐛")},
      {"another emoji", reaction(id, kTessarist, "👍")},
      {"a Type emoji with a variation selector", reaction(id, kTessarist, "✨\xEF\xB8\x8F")},
      {"a mint receipt", reaction(receipt, kTessarist, "✨")},
      {"a message that is no Seed", reaction(plain, kTessarist, "✨")},
      {"a card in a State thread", reaction(card, kTessarist, "🎒", backlog())},
      {"a Type emoji in a thread", reaction(card, kTessarist, "🐛", backlog())},
      {"a message that is gone", reaction(id + 1000, kTessarist, "🐛")},
      {"someone not in the guild", reaction(id, 4040, "🐛")},
  };
  cases.push_back({"a custom emoji", reaction(id, kTessarist, "bug")});
  cases.back().event.emoji.id = 777;
  cases.push_back({"another guild", reaction(id, kTessarist, "🐛")});
  cases.back().event.guild_id = kGuild + 1;
  cases.push_back({"no guild", reaction(id, kTessarist, "🐛")});
  cases.back().event.guild_id = std::nullopt;

  for (const auto& c : cases) {
    react(c.event);
    EXPECT_TRUE(board_writes().empty()) << c.name;
    EXPECT_TRUE(github_.requests().empty()) << c.name;
  }
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(memory_->message(project_.channel_id, id)) << "the Seed stays";
}

// Only GitHub's refusal of the issue takes the bot's ⏳ back. Without an
// answer the Request may exist: the ⏳ stays for the cycle to settle, and a
// later reaction mints nothing.
TEST_F(MintTest, OnlyGithubsRefusalTakesTheMarkOfAMintBack) {
  // Closes the first issue creation's connection once GitHub has made it.
  fakes::DropProxy dropping(github_.port(), "POST");
  const github::ClientFactory direct = hub_.github;
  const github::ClientFactory through_proxy = [&dropping, uploads = github_.uploads_url()] {
    return github::new_github_client(dropping.base_url(), uploads, github::test::TokenSequence({"t0"}).resolver(),
                                     {.agent_factory = http::curl_agent_factory()});
  };
  struct Case {
    const char* name;
    int status;  // the scripted answer; 0: the dropping proxy
    const char* body;
    bool refused;
  };
  const Case cases[] = {
      {"issues disabled", 410, R"({"message":"Issues are disabled for this repo"})", true},
      {"a validation failure", 422, R"({"message":"Validation Failed"})", true},
      {"a server error", 502, R"({"message":"Server Error"})", false},
      {"the connection closed after GitHub made the issue", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_->clear();
    github_.clear_log();
    if (c.status != 0) {
      github_.script({.method = "POST", .path = "/repos/acme/widgets/issues", .status = c.status, .body = c.body});
      hub_.github = direct;
    } else {
      hub_.github = through_proxy;
    }
    const std::uint64_t id = seed("# Faster search");
    react(reaction(id, kTessarist, "🔧"));
    ASSERT_EQ(created_issues().size(), 1U);

    std::vector<std::string> writes;
    for (const auto& call : board_writes()) writes.push_back(call.op + " " + call.args.back());
    ASSERT_TRUE(memory_->message(project_.channel_id, id));
    const auto entries = memory_->messages(project_.seeds);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
      return board::mirror_entry_links_seed(entry.content, kGuild, project_.channel_id, id);
    })) << "its mirror entry stays";
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("mint FAILED for seed " + std::to_string(id) + ": ")) << lines[0];
    if (c.status != 0) {
      const std::string message = fakes::Json::parse(c.body)["message"].get<std::string>();
      EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
    }
    if (c.refused) {
      EXPECT_EQ(writes, (std::vector<std::string>{"add_reaction ⏳", "remove_own_reaction ⏳"}));
      EXPECT_TRUE(memory_->message(project_.channel_id, id)->reactions.empty());
      EXPECT_EQ(lines.size(), 1U);
      continue;
    }
    EXPECT_EQ(writes, std::vector<std::string>{"add_reaction ⏳"});
    EXPECT_EQ(memory_->message(project_.channel_id, id)->reactions,
              (std::vector<fakes::MemoryBoard::Reaction>{{"⏳", false, {kBot}}}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         lines[0], "seed " + std::to_string(id) +
                                       " keeps the bot's ⏳: its Request may exist; the next cycle looks for it"}));

    // Another Tessarist's reaction mints nothing.
    log_->clear();
    react(reaction(id, kOwner, "✨"));
    EXPECT_EQ(created_issues().size(), 1U);
    EXPECT_TRUE(board_writes().empty());
    ASSERT_EQ(log_lines().size(), 1U);
    EXPECT_TRUE(log_lines()[0].starts_with("seed " + std::to_string(id) + " NOT minted: ")) << log_lines()[0];
  }
  EXPECT_TRUE(dropping.dropped());
  EXPECT_TRUE(github_.issue("acme", "widgets", 1)) << "GitHub made the issue whose answer was lost";
}

// A mint whose ✅ and Seed deletion both got no answer leaves the Seed with
// only its ⏳, and posts neither the note nor the receipt: the cycle that
// finishes the Seed posts them once it is recorded, in this process or after
// a restart, and no later cycle posts them again.
TEST_F(MintTest, ASeedLeftWithOnlyItsMarkIsAnnouncedOnceByTheCycleThatFinishesIt) {
  // The requester as the cycle reads the Seed's author, too.
  const std::uint64_t author = memory_->add_user("pat");
  direct_->add_user(author, "pat");
  direct_->add_member(author, {kRole});
  const Error bad_gateway("Discord API error 502: Bad Gateway");
  std::uint64_t number = 0;
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "restarted before the cycle" : "in the same process");
    hub_.seed_mints = std::make_shared<board::SeedMints>();
    const std::string text = restarted ? "# Dark mode" : "# Faster search";
    const std::uint64_t id = memory_->post(project_.channel_id, author, text);
    memory_->post(project_.seeds, kBot, board::render_seed_mirror_entry(kGuild, project_.channel_id, id, text));
    memory_->fail("add_reaction", bad_gateway, project_.channel_id, 1, 1);  // the ✅, after the ⏳
    memory_->fail("delete_message", bad_gateway, project_.channel_id, 1);
    react(reaction(id, kTessarist, "🐛"));
    ASSERT_EQ(created_issues().size(), ++number);
    ASSERT_EQ(memory_->message(project_.channel_id, id)->reactions,
              (std::vector<fakes::MemoryBoard::Reaction>{{"⏳", false, {kBot}}}));
    EXPECT_EQ(announcements(number), std::make_pair(0, 0));
    // Another reaction leaves the Seed to the cycle: deleted now, it would
    // never be announced.
    react(reaction(id, kOwner, "✨"));
    ASSERT_TRUE(memory_->message(project_.channel_id, id));
    EXPECT_EQ(created_issues().size(), number);

    if (restarted) hub_.seed_mints = std::make_shared<board::SeedMints>();
    // The first cycle puts the ✅ on, but the Seed's deletion fails again.
    memory_->fail("delete_message", bad_gateway, project_.channel_id, 1);
    const Result<reconcile::Lines> first = recover_seeds();
    ASSERT_TRUE(first) << first.error().full();
    EXPECT_EQ(announcements(number), std::make_pair(1, 1)) << fmt::format("{}", fmt::join(*first, "\n"));
    // The next one deletes the Seed, recorded by its ✅, and announces nothing.
    const Result<reconcile::Lines> next = recover_seeds();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_EQ(*next, reconcile::Lines{"⚙widgets: seed " + std::to_string(id) + " is minted — deleted"});
    EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt);
    EXPECT_EQ(announcements(number), std::make_pair(1, 1));
  }
}

// A cycle runs while the mint posts its card, after the mint's ✅ reached
// Discord but its answer was lost. The cycle leaves the Seed its mint holds
// to that mint; a mint that finds its Seed gone counts it as gone; and a
// mint whose deletion fails too leaves the ✅ Seed to the next cycle, which
// deletes it and announces it. Each way the Request is announced once.
TEST_F(MintTest, AMintWhoseCardPostOutlastsACycleIsAnnouncedOnce) {
  const Error bad_gateway("Discord API error 502: Bad Gateway");
  struct Case {
    const char* name;
    bool cycle;           // a cycle runs during the card post
    bool author_deletes;  // the Seed's author deletes it during the card post
    bool deletion_fails;  // the mint's own deletion of the Seed fails
    std::pair<int, int> after_mint;
  };
  const Case cases[] = {
      {"a cycle runs during the card post", true, false, false, {1, 1}},
      {"its author deletes the Seed during the card post", false, true, false, {1, 1}},
      {"a cycle runs and the mint's deletion fails", true, false, true, {0, 0}},
  };
  std::uint64_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t id = seed("# Faster search " + std::to_string(number));
    memory_->fail("add_reaction", bad_gateway, project_.channel_id, 1, 1);  // the ✅, after the ⏳
    memory_->on_call("send_card", [&] {
      memory_->on_call("send_card", nullptr);
      memory_->react(project_.channel_id, id, kBot, "✅");  // it reached Discord all the same
      if (c.author_deletes) {
        ASSERT_TRUE(memory_->delete_message(project_.channel_id, id));
      }
      if (c.cycle) {
        const Result<reconcile::Lines> inside = recover_seeds();
        ASSERT_TRUE(inside) << inside.error().full();
        EXPECT_TRUE(inside->empty()) << fmt::format("{}", fmt::join(*inside, "\n"));
      }
      if (c.deletion_fails) memory_->fail("delete_message", bad_gateway, project_.channel_id, 1);
    });
    react(reaction(id, kTessarist, "🐛"));
    ASSERT_EQ(created_issues().size(), ++number);
    EXPECT_EQ(announcements(number), c.after_mint);
    for (int cycle = 0; cycle < 2; ++cycle) {
      const Result<reconcile::Lines> lines = recover_seeds();
      ASSERT_TRUE(lines) << lines.error().full();
    }
    EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt);
    EXPECT_EQ(announcements(number), std::make_pair(1, 1));
  }
}

// The operator does what the NOT minted line says: takes the bot's ⏳ off a
// Seed whose mint got no answer. The next reaction mints it at once.
TEST_F(MintTest, ASeedWhoseMarkWasTakenOffIsMintedByTheNextReaction) {
  github_.script({.method = "POST",
                  .path = "/repos/acme/widgets/issues",
                  .status = 502,
                  .body = R"({"message":"Server Error"})",
                  .times = 1});
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "🐛"));
  react(reaction(id, kTessarist, "🐛"));
  ASSERT_EQ(created_issues().size(), 1U);
  ASSERT_TRUE(log_lines().back().starts_with("seed " + std::to_string(id) + " NOT minted: ")) << log();

  ASSERT_TRUE(memory_->remove_user_reaction(project_.channel_id, id, kBot, "⏳"));
  log_->clear();
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_EQ(created_issues().size(), 2U);
  EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"minted acme/widgets#1 from seed (type bugfix)"});
}

// GitHub refused the issue and the ⏳ could not be taken back: this process
// knows that no Request exists, and says so rather than that it may.
TEST_F(MintTest, ARefusedMintWhoseMarkStaysIsToldApart) {
  github_.script({.method = "POST",
                  .path = "/repos/acme/widgets/issues",
                  .status = 422,
                  .body = R"({"message":"Validation Failed"})"});
  memory_->fail("remove_own_reaction", Error("Discord API error 502: Bad Gateway"), project_.channel_id, 1);
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "🐛"));
  ASSERT_EQ(log_lines().size(), 2U);
  EXPECT_EQ(log_lines()[1],
            "seed " + std::to_string(id) + " mint mark removal failed: Discord API error 502: Bad Gateway");
  ASSERT_TRUE(memory_->message(project_.channel_id, id));
  EXPECT_EQ(memory_->message(project_.channel_id, id)->reactions.size(), 1U) << "the ⏳ stayed";

  log_->clear();
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_EQ(created_issues().size(), 1U);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"seed " + std::to_string(id) +
                                                  " NOT minted: GitHub refused its last mint and the bot's ⏳ could "
                                                  "not be taken back; remove the bot's ⏳ from the Seed to mint it"});
}

// Without a GitHub client nothing reaches GitHub: the Seed is not marked.
TEST_F(MintTest, WithoutAGithubTokenTheSeedIsNotMarked) {
  github_token_ = false;
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_TRUE(board_writes().empty());
  EXPECT_TRUE(github_.requests().empty());
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"mint FAILED for seed " + std::to_string(id) + ": no GitHub token found"});
}

TEST_F(MintTest, WhenTheCardCannotBePostedTheSeedStays) {
  memory_->fail("send_card", Error("Discord API error 403: Missing Access (code 50001)"));
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "➕"));
  EXPECT_EQ(created_issues().size(), 1U) << "the issue exists all the same";
  EXPECT_TRUE(memory_->message(project_.channel_id, id));
  EXPECT_EQ(memory_->messages(project_.seeds).size(), 1U);
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"bot post failed for #1: Discord API error 403: Missing Access (code 50001)"});
}

TEST_F(MintTest, LaterFailuresAreLoggedAndTheMintGoesOn) {
  memory_->fail("add_reaction", Error("Discord API error 429: slow down"), backlog());
  memory_->fail("list_bot_posts", Error("Discord API error 500: down"));
  memory_->fail("send_text", Error("Discord API error 403: no Updates"), project_.updates);
  memory_->fail("send_text", Error("Discord API error 403: no channel"), project_.channel_id);
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "✨"));
  EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt) << "the Seed is deleted all the same";
  EXPECT_EQ(memory_->messages(project_.seeds).size(), 1U) << "the entry could not be found";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"mint bag seed failed for #1: Discord API error 429: slow down",
                                                   "mint updates note failed: Discord API error 403: no Updates",
                                                   "mint receipt failed: Discord API error 403: no channel",
                                                   "minted acme/widgets#1 from seed (type feature)"}));
}

TEST_F(MintTest, ASeedWhoseDeletionFailedIsNeverMintedAgain) {
  memory_->fail("delete_message", Error("Discord API error 502: Bad Gateway"), project_.channel_id, 1);
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "🐛"));
  ASSERT_EQ(created_issues().size(), 1U);
  ASSERT_TRUE(memory_->message(project_.channel_id, id)) << "the Seed stayed";

  // Another Tessarist's reaction only deletes it.
  react(reaction(id, kOwner, "✨"));
  EXPECT_EQ(created_issues().size(), 1U);
  EXPECT_EQ(memory_->messages(backlog()).size(), 1U);
  EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"minted acme/widgets#1 from seed (type bugfix)"});

  // A Seed whose card could not be posted is a Request as well.
  memory_->fail("send_card", Error("Discord API error 502: Bad Gateway"), std::nullopt, 1);
  const std::uint64_t second = seed("# Dark mode");
  react(reaction(second, kTessarist, "✨"));
  react(reaction(second, kTessarist, "✨"));
  EXPECT_EQ(created_issues().size(), 2U);
  EXPECT_EQ(memory_->message(project_.channel_id, second), std::nullopt);
}

// What the bot's marks on a Seed tell a process that did not mint it (here:
// a fresh memory of Seeds, as after a restart).
TEST_F(MintTest, TheBotsMarksOnASeedOutliveTheProcess) {
  struct Case {
    const char* name;
    std::vector<std::string> bot_marks;
    bool deleted;
    bool refusal_logged;
  };
  const Case cases[] = {
      {"minted", {"⏳", "✅"}, true, false},
      {"minted, its first mark gone", {"✅"}, true, false},
      {"the mint ended between its marks", {"⏳"}, false, true},
  };
  for (const auto& c : cases) {
    hub_.seed_mints = std::make_shared<board::SeedMints>();
    log_->clear();
    const std::uint64_t id = seed("# Faster search");
    for (const auto& mark : c.bot_marks) memory_->react(project_.channel_id, id, kBot, mark);
    react(reaction(id, kTessarist, "🐛"));
    EXPECT_TRUE(created_issues().empty()) << c.name;
    EXPECT_TRUE(memory_->messages(backlog()).empty()) << c.name;
    EXPECT_EQ(memory_->message(project_.channel_id, id).has_value(), !c.deleted) << c.name;
    if (c.refusal_logged) {
      EXPECT_EQ(log_lines(), std::vector<std::string>{"seed " + std::to_string(id) +
                                                      " NOT minted: an earlier mint of it ended before its Request "
                                                      "was recorded, so the Request may exist; find it on GitHub, "
                                                      "or remove the bot's ⏳ from the Seed to mint it"})
          << c.name;
    } else {
      EXPECT_EQ(log(), "") << c.name;
    }
  }

  // The same emoji put by a person mean nothing.
  log_->clear();
  const std::uint64_t id = seed("# Dark mode");
  memory_->react(project_.channel_id, id, kTessarist, "⏳");
  memory_->react(project_.channel_id, id, kTessarist, "✅");
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_EQ(created_issues().size(), 1U);
}

TEST_F(MintTest, ASeedWhoseDeletionFailedIsNotMintedAgainAfterARestart) {
  memory_->fail("delete_message", Error("Discord API error 502: Bad Gateway"), project_.channel_id, 1);
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "🐛"));
  ASSERT_EQ(created_issues().size(), 1U);
  ASSERT_TRUE(memory_->message(project_.channel_id, id)) << "the Seed stayed";

  hub_.seed_mints = std::make_shared<board::SeedMints>();
  react(reaction(id, kOwner, "✨"));
  EXPECT_EQ(created_issues().size(), 1U);
  EXPECT_EQ(memory_->messages(backlog()).size(), 1U);
  EXPECT_EQ(memory_->message(project_.channel_id, id), std::nullopt) << "its deletion was tried again";
}

TEST_F(MintTest, ASeedThatCannotBeMarkedIsNotMinted) {
  memory_->fail("add_reaction", Error("Discord API error 403: Missing Permissions (code 50013)"), project_.channel_id);
  const std::uint64_t id = seed("# Faster search");
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_TRUE(created_issues().empty());
  EXPECT_TRUE(memory_->message(project_.channel_id, id));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"mint FAILED for seed " + std::to_string(id) +
                                                  ": marking it as being minted: Discord API error 403: Missing "
                                                  "Permissions (code 50013)"});

  // The mark of the minted Request refused: the mint goes on, and this process still knows.
  memory_->clear_failures();
  memory_->fail("add_reaction", Error("Discord API error 502: Bad Gateway"), project_.channel_id, 1, 1);
  memory_->fail("delete_message", Error("Discord API error 502: Bad Gateway"), project_.channel_id, 1);
  log_->clear();
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_EQ(created_issues().size(), 1U);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"seed " + std::to_string(id) +
                                                       " minted mark failed for #1: Discord API error 502: Bad Gateway",
                                                   "minted acme/widgets#1 from seed (type bugfix)"}));
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_EQ(created_issues().size(), 1U);
}

TEST_F(MintTest, TwoTypeReactionsAtOnceMintOneRequest) {
  const std::uint64_t id = seed("# Faster search");
  // Both reactions pass every check before either goes on to mint (the
  // owner's capability needs no role listing, so both are a Tessarist's).
  std::barrier both(2);
  direct_->on_list_roles([&] { both.arrive_and_wait(); });
  std::thread first([&] { on_reaction_add(hub_, reaction(id, kTessarist, "🐛")); });
  std::thread second([&] { on_reaction_add(hub_, reaction(id, kTessarist, "✨")); });
  first.join();
  second.join();
  EXPECT_EQ(created_issues().size(), 1U);
  EXPECT_EQ(memory_->messages(backlog()).size(), 1U);
  EXPECT_EQ(log_lines().size(), 1U);

  // The Seed is free again once its mint has ended (here: it is gone).
  direct_->on_list_roles(nullptr);
  react(reaction(id, kTessarist, "🐛"));
  EXPECT_EQ(created_issues().size(), 1U);
}

// Two Tessarists react at once; both read the Seed before either mints. The
// first mint's issue is made but its answer lost, and the second reaction
// goes on only once that mint has ended: it reads the marks again under its
// claim and finds the ⏳, so it mints nothing. A ⏳ another process put on
// the Seed after the reaction read it counts as well.
TEST_F(MintTest, AReactionThatReadTheSeedBeforeAnotherMintBeganMintsNothing) {
  fakes::DropProxy dropping(github_.port(), "POST");
  hub_.github = [&dropping, uploads = github_.uploads_url()] {
    return github::new_github_client(dropping.base_url(), uploads, github::test::TokenSequence({"t0"}).resolver(),
                                     {.agent_factory = http::curl_agent_factory()});
  };
  const std::uint64_t id = seed("# Faster search");
  std::barrier both(2);
  std::promise<void> first_ended;
  std::shared_future<void> first_over = first_ended.get_future().share();
  thread_local bool second_reaction = false;
  direct_->on_list_roles([&] {
    both.arrive_and_wait();
    if (second_reaction) first_over.wait();
  });
  std::thread first([&] {
    on_reaction_add(hub_, reaction(id, kTessarist, "🐛"));
    first_ended.set_value();
  });
  std::thread second([&] {
    second_reaction = true;
    on_reaction_add(hub_, reaction(id, kTessarist, "✨"));
  });
  first.join();
  second.join();
  EXPECT_TRUE(dropping.dropped());
  EXPECT_EQ(created_issues().size(), 1U);
  const std::string not_minted = "seed " + std::to_string(id) +
                                 " NOT minted: an earlier mint of it ended before its Request was recorded, so the "
                                 "Request may exist; find it on GitHub, or remove the bot's ⏳ from the Seed to mint it";
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(lines[0].starts_with("mint FAILED for seed " + std::to_string(id) + ": ")) << lines[0];
  EXPECT_EQ(lines[1],
            "seed " + std::to_string(id) + " keeps the bot's ⏳: its Request may exist; the next cycle looks for it");
  EXPECT_EQ(lines[2], not_minted);

  // Another process (here: a fresh memory of Seeds) put its ⏳ on a Seed
  // after this reaction read it. (A role the daemon has not seen makes the
  // reaction list the roles, between its read and its claim.)
  hub_.seed_mints = std::make_shared<board::SeedMints>();
  log_->clear();
  direct_->add_role(5, "tessarist:_widgets");
  direct_->add_user(50, "kim");
  direct_->add_member(50, {5});
  const std::uint64_t other = seed("# Dark mode");
  direct_->on_list_roles([&] { memory_->react(project_.channel_id, other, kBot, "⏳"); });
  react(reaction(other, 50, "🐛"));
  EXPECT_EQ(created_issues().size(), 1U);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"seed " + std::to_string(other) +
                                                  " NOT minted: an earlier mint of it ended before its Request was "
                                                  "recorded, so the Request may exist; find it on GitHub, or remove "
                                                  "the bot's ⏳ from the Seed to mint it"});
}

}  // namespace
}  // namespace tess::interactions::test
