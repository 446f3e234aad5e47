// `tessary daemon run` against the fake Discord and the fake GitHub: a Seed
// posted in the Project channel is captured, and a Tessarist's Type reaction
// mints it into a Request with its attachments carried; its mirror entry
// follows the Seed's edits and goes with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "e2e/daemon_node.hpp"
#include "e2e/discord_daemon_node.hpp"
#include "fakes/fake_discord.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using fakes::Json;

class E2eDaemonSeeds : public WidgetsDaemonNode {
 protected:
  explicit E2eDaemonSeeds(int poll_interval_secs = 600) : WidgetsDaemonNode(poll_interval_secs) {}

  void SetUp() override {
    WidgetsDaemonNode::SetUp();
    // Issues made after a Seed say so, as GitHub's do.
    github_.follow_system_clock();
  }

  std::vector<std::string> contents(std::uint64_t channel) const {
    std::vector<std::string> texts;
    for (const auto& message : discord_.history(channel)) texts.push_back(message.value("content", ""));
    return texts;
  }
  Json message_create(std::uint64_t channel, std::uint64_t id, std::uint64_t author, const std::string& username,
                      const std::string& text) const {
    return Json{{"id", std::to_string(id)},
                {"channel_id", std::to_string(channel)},
                {"guild_id", std::to_string(discord_.guild_id())},
                {"author", {{"id", std::to_string(author)}, {"username", username}}},
                {"content", text}};
  }
  void react(std::uint64_t channel, std::uint64_t message, std::uint64_t user, const std::string& emoji) const {
    gateway_->dispatch("MESSAGE_REACTION_ADD", {{"user_id", std::to_string(user)},
                                                {"channel_id", std::to_string(channel)},
                                                {"message_id", std::to_string(message)},
                                                {"guild_id", std::to_string(discord_.guild_id())},
                                                {"emoji", {{"id", nullptr}, {"name", emoji}}}});
  }

  // Two Tessarists, pat and kim, and pat's Seed "# Faster search" captured
  // by the daemon once its first cycle has ended.
  struct Minting {
    std::uint64_t channel = 0, seeds = 0, updates = 0, pat = 0, kim = 0, seed = 0, role = 0;
  };
  // Pat and Kim, both holding the Project's Tessarist role.
  void add_tessarists(Minting& m) {
    m.role = discord_.add_role("tessarist:_widgets");
    m.pat = discord_.add_user("pat");
    discord_.add_member(m.pat, std::nullopt, {m.role});
    m.kim = discord_.add_user("kim");
    discord_.add_member(m.kim, std::nullopt, {m.role});
  }
  Minting captured_seed() {
    Minting m;
    EXPECT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
    m.channel = widgets_channel();
    m.seeds = thread_named("Seeds 0");
    m.updates = thread_named("Updates 0");
    EXPECT_NE(m.channel * m.seeds * m.updates, 0U);
    add_tessarists(m);
    m.seed = discord_.add_human_message(m.channel, m.pat, "# Faster search");
    gateway_->dispatch("MESSAGE_CREATE", message_create(m.channel, m.seed, m.pat, "pat", "# Faster search"));
    EXPECT_TRUE(wait_until([&] { return contents(m.updates).size() == 1; }, 30s)) << log();
    return m;
  }
  std::string recovered_line(const Minting& m) const {
    return "recovery ⚙widgets: ⚙widgets: seed " + std::to_string(m.seed) + " recovered (posted while offline)";
  }
  std::string seed_line(const Minting& m, const std::string& rest) const {
    return "recovery ⚙widgets: ⚙widgets: seed " + std::to_string(m.seed) + " " + rest;
  }
  // GETs of the Seed message so far: a reaction's handler reads it first.
  std::size_t seed_reads(const Minting& m) const {
    const std::string path = "/channels/" + std::to_string(m.channel) + "/messages/" + std::to_string(m.seed);
    std::size_t n = 0;
    for (const auto& request : discord_.requests())
      if (request.method == "GET" && request.path == path) ++n;
    return n;
  }
  // A reaction by `user`, once its handler has read the Seed.
  void react_and_read(const Minting& m, std::uint64_t user, const std::string& emoji) {
    const std::size_t before = seed_reads(m);
    react(m.channel, m.seed, user, emoji);
    EXPECT_TRUE(wait_until([&] { return seed_reads(m) > before; }, 30s)) << log();
  }
  // The line of a reaction on the Seed while a mint of it may have made its Request.
  std::string not_minted_line(const Minting& m) const {
    return "seed " + std::to_string(m.seed) +
           " NOT minted: an earlier mint of it ended before its Request was recorded, so the Request may exist; "
           "find it on GitHub, or remove the bot's ⏳ from the Seed to mint it";
  }
  // GitHub makes the next issue but answers 502, as if it had not.
  void lose_the_answer_of_the_next_issue() {
    github_.script({.method = "POST",
                    .path = "/repos/acme/widgets/issues",
                    .status = 502,
                    .body = R"({"message":"Server Error"})",
                    .pass_through = true,
                    .replace_answer = true});
  }
  std::size_t issues_created() const {
    std::size_t n = 0;
    for (const auto& request : github_.requests())
      if (request.method == "POST" && request.path == "/repos/acme/widgets/issues") ++n;
    return n;
  }
};

TEST_F(E2eDaemonSeeds, ASeedIsCapturedAndMintedByATessarist) {
  auto daemon = start_daemon();
  // The first cycle has ended, so its Seed recovery cannot race the capture.
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
  const std::uint64_t channel = widgets_channel();
  ASSERT_NE(channel, 0U);
  const std::uint64_t seeds = thread_named("Seeds 0");
  const std::uint64_t updates = thread_named("Updates 0");
  const std::uint64_t backlog = thread_named("Backlog 0");
  ASSERT_NE(seeds * updates * backlog, 0U);
  const std::string guild = std::to_string(discord_.guild_id());
  const std::string link_base = "https://discord.com/channels/" + guild + "/";

  const std::uint64_t pat = discord_.add_user("pat");
  discord_.add_member(pat, std::nullopt, {discord_.add_role("tessarist:_widgets")});
  const std::uint64_t seed = discord_.add_message(
      channel, {.author = pat,
                .content = "  # Faster search\nIt takes ages.",
                .attachments = {{"a.png", "PNGDATA", "image/png"}, {"b.txt", "TEXT", "text/plain"}}});
  // The second file cannot be downloaded.
  const std::string b_url = (*discord_.message(channel, seed))["attachments"][1]["url"].get<std::string>();
  const std::string b_path = b_url.substr(discord_.origin().size(), b_url.find('?') - discord_.origin().size());
  discord_.script({.method = "GET", .path = b_path, .status = 404, .times = 0});

  // Capture: the five reactions, the mirror entry, the Updates note.
  gateway_->dispatch("MESSAGE_CREATE", message_create(channel, seed, pat, "pat", "  # Faster search\nIt takes ages."));
  ASSERT_TRUE(wait_until([&] { return contents(updates).size() == 1; }, 30s)) << log();
  for (const char* emoji : {"🐛", "🔧", "➕", "✨", "💡"})
    EXPECT_EQ(discord_.reaction_users(seed, emoji), std::vector<std::uint64_t>{discord_.bot_id()}) << emoji;
  const auto entries = discord_.history(seeds);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0]["content"],
            "- [seed](" + link_base + std::to_string(channel) + "/" + std::to_string(seed) + ") — Faster search");
  EXPECT_EQ(contents(updates)[0], "🌱 [new seed](" + link_base + std::to_string(seeds) + "/" +
                                      entries[0]["id"].get<std::string>() + ") — Faster search");

  // Messages that are no Seeds get nothing.
  const std::uint64_t edit = discord_.add_human_message(channel, pat, "#edit nothing");
  gateway_->dispatch("MESSAGE_CREATE", message_create(channel, edit, pat, "pat", "#edit nothing"));
  const std::uint64_t releases_thread = thread_named("Releases 0");
  const std::uint64_t in_thread = discord_.add_human_message(releases_thread, pat, "# in a thread");
  gateway_->dispatch("MESSAGE_CREATE", message_create(releases_thread, in_thread, pat, "pat", "# in a thread"));

  // The mint.
  gateway_->dispatch("MESSAGE_REACTION_ADD", {{"user_id", std::to_string(pat)},
                                              {"channel_id", std::to_string(channel)},
                                              {"message_id", std::to_string(seed)},
                                              {"guild_id", guild},
                                              {"emoji", {{"id", nullptr}, {"name", "🐛"}}}});
  ASSERT_TRUE(wait_for_line("minted acme/widgets#1 from seed (type bugfix)")) << log();
  const auto lines = log_lines();
  const auto not_carried =
      std::find(lines.begin(), lines.end(), "seed " + std::to_string(seed) + " attachment NOT carried: b.txt");
  ASSERT_NE(not_carried, lines.end()) << log();
  EXPECT_EQ(*std::next(not_carried), "minted acme/widgets#1 from seed (type bugfix)");

  const std::optional<Json> issue = github_.issue("acme", "widgets", 1);
  ASSERT_TRUE(issue);
  std::vector<std::string> labels;
  for (const auto& label : (*issue)["labels"]) labels.push_back(label["name"].get<std::string>());
  EXPECT_EQ(labels, (std::vector<std::string>{"type: BUGFIX", "state: BACKLOG"}));
  const auto releases = github_.releases("acme", "widgets");
  ASSERT_EQ(releases.size(), 1U);
  EXPECT_EQ(releases[0]["name"], "tessary-attachments");
  EXPECT_EQ(releases[0]["draft"], true);
  const auto assets = github_.assets("acme", "widgets", releases[0]["id"].get<std::uint64_t>());
  ASSERT_EQ(assets.size(), 1U);
  EXPECT_EQ(assets[0]["name"], std::to_string(seed) + "-a.png");
  const std::string body = (*issue)["body"].get<std::string>();
  EXPECT_NE(body.find("Attachments:\n- ![a.png](" + assets[0]["browser_download_url"].get<std::string>() + ")"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("> **Attachments not carried across the mint**"), std::string::npos) << body;
  EXPECT_NE(body.find("\n- `b.txt`"), std::string::npos) << body;

  const auto cards = discord_.history(backlog);
  ASSERT_EQ(cards.size(), 1U);
  const std::uint64_t card = std::stoull(cards[0]["id"].get<std::string>());
  EXPECT_EQ(discord_.reaction_users(card, "🎒"), std::vector<std::uint64_t>{discord_.bot_id()});
  EXPECT_EQ(discord_.message(channel, seed), std::nullopt);
  EXPECT_TRUE(discord_.history(seeds).empty());
  const std::string card_link = link_base + std::to_string(backlog) + "/" + std::to_string(card);
  EXPECT_EQ(contents(updates)[0], "[#1](" + card_link + ") | Faster search — seed → Backlog");
  const std::vector<std::string> channel_texts = contents(channel);
  ASSERT_FALSE(channel_texts.empty());
  // The "#edit" message and the thread message, handled meanwhile, got nothing.
  EXPECT_TRUE(discord_.reaction_users(edit, "🐛").empty());
  EXPECT_TRUE(discord_.reaction_users(in_thread, "🐛").empty());
  EXPECT_EQ(contents(updates).size(), 2U) << "one capture note and one mint note";
  EXPECT_TRUE(channel_texts[0].starts_with("🐛 promoted: [#1](" + card_link +
                                           ") | Faster search\n-# *This message expires at <t:"))
      << channel_texts[0];
}

TEST_F(E2eDaemonSeeds, TheMirrorEntryFollowsTheSeedsEditsAndDeletion) {
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
  const std::uint64_t channel = widgets_channel();
  const std::uint64_t seeds = thread_named("Seeds 0");
  const std::uint64_t updates = thread_named("Updates 0");
  ASSERT_NE(channel * seeds * updates, 0U);
  const std::string guild = std::to_string(discord_.guild_id());
  const std::uint64_t pat = discord_.add_user("pat");
  const std::uint64_t seed = discord_.add_human_message(channel, pat, "#Fast search\nIt takes ages.");
  gateway_->dispatch("MESSAGE_CREATE", message_create(channel, seed, pat, "pat", "#Fast search\nIt takes ages."));
  ASSERT_TRUE(wait_until([&] { return contents(updates).size() == 1; }, 30s)) << log();
  const std::string entry_start = "- [seed](https://discord.com/channels/" + guild + "/" + std::to_string(channel) +
                                  "/" + std::to_string(seed) + ")";
  const std::string seeds_messages = "/channels/" + std::to_string(seeds) + "/messages";
  const auto count = [&](const std::string& method, const std::string& path_start) {
    std::size_t n = 0;
    for (const auto& request : discord_.requests())
      if (request.method == method && request.path.starts_with(path_start)) ++n;
    return n;
  };
  const auto update = [&](const std::string& text) {
    gateway_->dispatch("MESSAGE_UPDATE", {{"id", std::to_string(seed)},
                                          {"channel_id", std::to_string(channel)},
                                          {"guild_id", guild},
                                          {"author", {{"id", std::to_string(pat)}, {"username", "pat"}}},
                                          {"content", text}});
  };

  // The first line edited: the entry shows the new title under the same link.
  update("#Faster search\nIt takes ages.");
  ASSERT_TRUE(
      wait_until([&] { return contents(seeds) == std::vector<std::string>{entry_start + " — Faster search"}; }, 30s))
      << log();
  EXPECT_EQ(count("PATCH", seeds_messages), 1U);

  // A later line edited: the Seeds thread is read, nothing is written.
  const std::size_t listings = count("GET", seeds_messages);
  update("#Faster search\nIt takes ages, every time.");
  ASSERT_TRUE(wait_until([&] { return count("GET", seeds_messages) > listings; }, 30s)) << log();

  // The Seed deleted: its entry goes.
  gateway_->dispatch("MESSAGE_DELETE",
                     {{"id", std::to_string(seed)}, {"channel_id", std::to_string(channel)}, {"guild_id", guild}});
  ASSERT_TRUE(wait_for_line("seed " + std::to_string(seed) + " deleted — mirror entry cleared")) << log();
  EXPECT_TRUE(discord_.history(seeds).empty());
  EXPECT_EQ(count("PATCH", seeds_messages), 1U) << "the later line's edit wrote nothing";
}

// A Seed whose title alone nearly fills a message: its mirror entry and
// Updates note would pass Discord's 2,000 characters, so the title is
// shortened and the link to the Seed kept whole, when it is captured and when
// it is recovered after the daemon was away; a later Seed is recovered too.
TEST_F(E2eDaemonSeeds, ASeedWithATitleAsLongAsAMessageIsCapturedAndRecovered) {
  std::string title;
  for (int i = 0; i < 1990; ++i) title += "Ω";
  const std::string long_seed = "# " + title;
  const std::string guild = std::to_string(discord_.guild_id());
  const auto seed_link = [&](std::uint64_t channel, std::uint64_t seed) {
    return "https://discord.com/channels/" + guild + "/" + std::to_string(channel) + "/" + std::to_string(seed);
  };
  const auto entry_of = [&](std::uint64_t seeds, std::uint64_t channel, std::uint64_t seed) -> std::string {
    for (const std::string& text : contents(seeds))
      if (text.starts_with("- [seed](" + seed_link(channel, seed) + ") — ")) return text;
    return "";
  };

  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
  const std::uint64_t channel = widgets_channel();
  const std::uint64_t seeds = thread_named("Seeds 0");
  const std::uint64_t updates = thread_named("Updates 0");
  ASSERT_NE(channel * seeds * updates, 0U);
  const std::uint64_t pat = discord_.add_user("pat");

  // Captured as it is posted.
  const std::uint64_t captured = discord_.add_human_message(channel, pat, long_seed);
  gateway_->dispatch("MESSAGE_CREATE", message_create(channel, captured, pat, "pat", long_seed));
  ASSERT_TRUE(wait_until([&] { return contents(updates).size() == 1; }, 30s)) << log();
  const std::string entry = entry_of(seeds, channel, captured);
  EXPECT_EQ(text::scalar_count(entry), 2000U) << entry;
  EXPECT_TRUE(entry.ends_with("ΩΩ…")) << entry;
  const std::string note = contents(updates)[0];
  EXPECT_EQ(text::scalar_count(note), 2000U);
  EXPECT_TRUE(
      note.starts_with("🌱 [new seed](https://discord.com/channels/" + guild + "/" + std::to_string(seeds) + "/"))
      << note;
  EXPECT_TRUE(note.ends_with("ΩΩ…")) << note;

  // Posted while the daemon is away, then recovered by its first cycle.
  daemon->kill();
  const std::uint64_t offline_long = discord_.add_human_message(channel, pat, long_seed);
  const std::uint64_t offline_later = discord_.add_human_message(channel, pat, "# A later seed");
  daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end", 2)) << log();
  for (const std::uint64_t seed : {offline_long, offline_later})
    EXPECT_EQ(count("recovery ⚙widgets: ⚙widgets: seed " + std::to_string(seed) + " recovered (posted while offline)"),
              1U)
        << log();
  EXPECT_EQ(log().find("recovery ⚙widgets FAILED"), std::string::npos) << log();
  const std::string recovered = entry_of(seeds, channel, offline_long);
  EXPECT_EQ(text::scalar_count(recovered), 2000U) << recovered;
  EXPECT_TRUE(recovered.ends_with("ΩΩ…")) << recovered;
  EXPECT_EQ(entry_of(seeds, channel, offline_later),
            "- [seed](" + seed_link(channel, offline_later) + ") — A later seed");
  EXPECT_EQ(contents(seeds).size(), 3U);
  EXPECT_EQ(contents(updates).size(), 3U);
  for (const std::string& text : contents(updates)) EXPECT_LE(text::scalar_count(text), 2000U) << text;
}

// A minted Seed whose deletion Discord refused outlives the daemon: the
// restarted daemon neither recovers it nor mints it again, and deletes it.
TEST_F(E2eDaemonSeeds, AMintedSeedIsNotMintedAgainAfterARestart) {
  auto daemon = start_daemon();
  const Minting m = captured_seed();
  ASSERT_FALSE(HasFailure());
  // The mint's deletion and the restarted daemon's first try are refused.
  discord_.script({.method = "DELETE",
                   .path = "/channels/" + std::to_string(m.channel) + "/messages/" + std::to_string(m.seed),
                   .status = 502,
                   .body = Json{{"message", "502: Bad Gateway"}, {"code", 0}},
                   .times = 2});
  react(m.channel, m.seed, m.pat, "🐛");
  ASSERT_TRUE(wait_for_line("minted acme/widgets#1 from seed (type bugfix)")) << log();
  ASSERT_TRUE(discord_.message(m.channel, m.seed)) << "the Seed stayed";

  daemon->kill();
  daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end", 2)) << log();
  EXPECT_EQ(count(recovered_line(m)), 0U) << log();
  EXPECT_NE(
      log().find("recovery ⚙widgets: ⚙widgets: seed " + std::to_string(m.seed) + " is minted; its deletion failed: "),
      std::string::npos)
      << log();
  EXPECT_TRUE(contents(m.seeds).empty()) << "no mirror entry again";
  EXPECT_EQ(discord_.reaction_users(m.seed, "🐛"), std::vector<std::uint64_t>{discord_.bot_id()})
      << "no Type reactions again";

  // Another Tessarist's reaction only deletes it.
  react(m.channel, m.seed, m.kim, "✨");
  ASSERT_TRUE(wait_until([&] { return !discord_.message(m.channel, m.seed); }, 30s)) << log();
  EXPECT_EQ(issues_created(), 1U);
  EXPECT_EQ(count("minted acme/widgets#1 from seed (type bugfix)"), 1U) << log();
  EXPECT_EQ(log().find("acme/widgets#2"), std::string::npos) << log();
}

// The daemon ends while GitHub has created the Request and not yet answered:
// the restarted daemon's first cycle finds the Request and finishes the mint,
// and a later reaction mints nothing.
TEST_F(E2eDaemonSeeds, AMintThatEndedWithTheProcessIsFinishedByTheNextOne) {
  auto daemon = start_daemon();
  const Minting m = captured_seed();
  ASSERT_FALSE(HasFailure());
  github_.script(
      {.method = "POST", .path = "/repos/acme/widgets/issues", .delay = std::chrono::seconds(5), .pass_through = true});
  react(m.channel, m.seed, m.pat, "🐛");
  ASSERT_TRUE(wait_until([&] { return github_.issue("acme", "widgets", 1).has_value(); }, 30s)) << log();
  daemon->kill();

  daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end", 2)) << log();
  EXPECT_EQ(count(recovered_line(m)), 0U) << log();
  EXPECT_EQ(count(seed_line(m, "is minted as #1 — deleted")), 1U) << log();
  EXPECT_EQ(discord_.message(m.channel, m.seed), std::nullopt);
  EXPECT_TRUE(contents(m.seeds).empty()) << "its mirror entry went with it";
  EXPECT_EQ(discord_.history(thread_named("Backlog 0")).size(), 1U) << "the cycle's card of #1";

  react_and_read(m, m.kim, "✨");
  EXPECT_EQ(issues_created(), 1U);
  EXPECT_FALSE(github_.issue("acme", "widgets", 2));
}

// The daemon ends before GitHub made the Request: the restarted daemon's
// first cycle finds none and says what to do, and the Seed is not minted.
TEST_F(E2eDaemonSeeds, AMintThatEndedBeforeItsRequestIsReportedAfterARestart) {
  auto daemon = start_daemon();
  const Minting m = captured_seed();
  ASSERT_FALSE(HasFailure());
  // GitHub holds the issue creation without acting on it.
  github_.script({.method = "POST",
                  .path = "/repos/acme/widgets/issues",
                  .status = 502,
                  .body = R"({"message":"Server Error"})",
                  .delay = std::chrono::seconds(5)});
  react(m.channel, m.seed, m.pat, "🐛");
  ASSERT_TRUE(wait_until([&] { return issues_created() == 1; }, 30s)) << log();
  daemon->kill();

  daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end", 2)) << log();
  EXPECT_EQ(count(seed_line(m,
                            "NOT settled: a mint of it ended without an answer from GitHub, and no Request made "
                            "from it was found; if none exists, remove the bot's ⏳ from the Seed to let it be "
                            "minted again")),
            1U)
      << log();
  EXPECT_EQ(count(recovered_line(m)), 0U) << log();
  EXPECT_EQ(contents(m.seeds).size(), 1U) << "the one mirror entry of its capture";
  EXPECT_EQ(discord_.reaction_users(m.seed, "⏳"), std::vector<std::uint64_t>{discord_.bot_id()});

  react(m.channel, m.seed, m.kim, "✨");
  ASSERT_TRUE(wait_for_line(not_minted_line(m))) << log();
  EXPECT_EQ(issues_created(), 1U);
  EXPECT_FALSE(github_.issue("acme", "widgets", 1));
  EXPECT_TRUE(discord_.message(m.channel, m.seed)) << "the Seed stays";
}

// Two Tessarists react to one Seed at once. Lee's reaction reads the Seed
// first and is held in the listing of the roles that lee's new Tessarist role
// needs; pat's (whose role the daemon knows from Discord's role event) then
// mints, and GitHub makes the Request and answers 502. Let go once pat's
// mint has ended, lee's reaction mints nothing, and says why. (The hold is
// on a call pat's mint does not make: the client sends one request at a time
// on a bucket whose limits it has not learnt yet.)
TEST_F(E2eDaemonSeeds, ASecondReactionAfterAMintWithoutAnAnswerMintsNothing) {
  auto daemon = start_daemon();
  const Minting m = captured_seed();
  ASSERT_FALSE(HasFailure());
  gateway_->dispatch("GUILD_ROLE_CREATE", {{"guild_id", std::to_string(discord_.guild_id())},
                                           {"role", discord_.rename_role(m.role, "tessarist:_widgets")}});
  const std::uint64_t lee = discord_.add_user("lee");
  discord_.add_member(lee, std::nullopt, {discord_.add_role("tessarist:_widgets")});
  lose_the_answer_of_the_next_issue();
  const std::string roles = "/guilds/" + std::to_string(discord_.guild_id()) + "/roles";
  const auto listings = [&] {
    const auto requests = discord_.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& request) { return request.method == "GET" && request.path == roles; });
  };
  const auto listed = listings();
  discord_.script({.method = "GET", .path = roles, .pass_through = true, .until_released = true});

  react(m.channel, m.seed, lee, "✨");
  ASSERT_TRUE(wait_until([&] { return listings() > listed; }, 30s)) << log();
  react(m.channel, m.seed, m.pat, "🐛");
  ASSERT_TRUE(wait_for_line("seed " + std::to_string(m.seed) +
                            " keeps the bot's ⏳: its Request may exist; the next cycle looks for it"))
      << log();
  discord_.release_held();

  ASSERT_TRUE(wait_for_line(not_minted_line(m))) << log();
  EXPECT_EQ(issues_created(), 1U);
  EXPECT_FALSE(github_.issue("acme", "widgets", 2));
  EXPECT_TRUE(discord_.message(m.channel, m.seed)) << "the Seed stays for the next cycle to settle";
}

// The daemon's cycles every 10 s.
class E2eDaemonSeedsPolled : public E2eDaemonSeeds {
 protected:
  E2eDaemonSeedsPolled() : E2eDaemonSeeds(10) {}
};

// GitHub makes the Request and answers 502: the bot's ⏳ stays, no reaction
// mints the Seed again, and the next cycle finishes the mint.
TEST_F(E2eDaemonSeedsPolled, AMintWithoutAnAnswerIsFinishedByTheNextCycle) {
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
  Minting m;
  m.channel = widgets_channel();
  m.seeds = thread_named("Seeds 0");
  ASSERT_NE(m.channel * m.seeds, 0U);
  add_tessarists(m);
  // Posted unseen, so that only a cycle mirrors it: no capture races the cycles.
  m.seed = discord_.add_human_message(m.channel, m.pat, "# Faster search");
  ASSERT_TRUE(wait_for_line(recovered_line(m))) << log();

  lose_the_answer_of_the_next_issue();
  react(m.channel, m.seed, m.pat, "🐛");
  ASSERT_TRUE(wait_for_line("seed " + std::to_string(m.seed) +
                            " keeps the bot's ⏳: its Request may exist; the next cycle looks for it"))
      << log();
  ASSERT_TRUE(github_.issue("acme", "widgets", 1));
  EXPECT_EQ(discord_.reaction_users(m.seed, "⏳"), std::vector<std::uint64_t>{discord_.bot_id()});
  // Another Tessarist reacts before or after the cycle has settled the Seed.
  react_and_read(m, m.kim, "✨");

  ASSERT_TRUE(wait_for_line(seed_line(m, "is minted as #1 — deleted"))) << log();
  EXPECT_EQ(discord_.message(m.channel, m.seed), std::nullopt);
  for (const std::string& entry : contents(m.seeds))
    EXPECT_EQ(entry.find("/" + std::to_string(m.seed) + ")"), std::string::npos) << entry;
  const auto backlog = discord_.history(thread_named("Backlog 0"));
  ASSERT_EQ(backlog.size(), 1U) << log();
  // What the mint would have posted: the Updates note and the receipt, linking the card.
  const std::string card = "https://discord.com/channels/" + std::to_string(discord_.guild_id()) + "/" +
                           std::to_string(thread_named("Backlog 0")) + "/" + backlog[0].value("id", "");
  const auto notes = contents(thread_named("Updates 0"));
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "[#1](" + card + ") | Faster search — seed → Backlog"), 1) << log();
  const auto receipts = contents(m.channel);
  EXPECT_EQ(std::count_if(receipts.begin(), receipts.end(),
                          [&](const std::string& text) {
                            return text.starts_with("🐛 promoted: [#1](" + card + ") | Faster search\n");
                          }),
            1);

  react_and_read(m, m.kim, "💡");
  EXPECT_EQ(issues_created(), 1U);
  EXPECT_FALSE(github_.issue("acme", "widgets", 2));
  EXPECT_EQ(log().find("minted acme/widgets#"), std::string::npos) << log();
  // Not announced again by a later cycle.
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end", count("cycle: ⚙widgets end") + 1)) << log();
  EXPECT_EQ(contents(thread_named("Updates 0")), notes);
}

}  // namespace
}  // namespace tess::e2e
