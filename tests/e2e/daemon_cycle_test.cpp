// `tessary daemon run` running real reconcile passes against the fake Discord
// (REST and gateway) and the fake GitHub: READY, provisioning, then the poll
// loop's passes reading GitHub, posting and moving cards, announcing releases
// and refreshing the Contents post. Each test waits for at most a few real
// passes (the poll floor is ten seconds), so they are few and run side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/daemon_node.hpp"
#include "e2e/discord_daemon_node.hpp"
#include "fakes/fake_discord.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kCycleBackpack = "\xF0\x9F\x8E\x92";  // 🎒
const std::string kCycleTruthLine = "⚙widgets: GitHub truth — 40 issues, 3 releases";
const std::string kCycleBegin = "cycle: ⚙widgets begin";
const std::string kCycleEnd = "cycle: ⚙widgets end";
// The eight States in the order the Requests of the fixture go round them.
const char* const kCycleStates[] = {"BACKLOG", "EVAL", "GREENLIT", "WIP", "ACCEPTANCE", "DONE", "CUT", "SHELVED"};

// One card post the daemon sent: where, and for which issue.
struct CycleCardSend {
  std::uint64_t thread = 0;
  std::uint64_t number = 0;
  std::size_t at = 0;  // index in the fake's request log
};

// Polled at the 10 s floor: these tests wait for the poll loop's passes.
class E2eDaemonCycle : public WidgetsDaemonNode {
 protected:
  E2eDaemonCycle() : WidgetsDaemonNode(10) {}

  void SetUp() override {
    WidgetsDaemonNode::SetUp();
    seed_github();
  }

  // Forty issues: Milestone #1 (WIP, sub-issues #3 #4 #5) and Milestone #2
  // (Done, sub-issues #8 #16), thirty-six Requests going round the States,
  // #39 without a State and #40 with one nobody knows. Then three commits and
  // a release on each, tagged by the commit's sha so that the commit
  // ranges between releases can be read.
  void seed_github() {
    github_.add_issue("acme", "widgets", {{"title", "Parser"}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
    github_.add_issue("acme", "widgets",
                      {{"title", "Docs"}, {"state", "closed"}, {"labels", {"kind: MILESTONE", "state: DONE"}}});
    for (std::uint64_t n = 3; n <= 38; ++n) {
      const std::string state = kCycleStates[(n - 3) % 8];
      fakes::Json fields = {{"title", "Request " + std::to_string(n)},
                            {"labels", {"type: FEATURE", "state: " + state}}};
      if (state == "DONE") fields["state"] = "closed";
      github_.add_issue("acme", "widgets", fields);
    }
    github_.add_issue("acme", "widgets", {{"title", "Stateless"}, {"labels", {"type: FEATURE"}}});
    github_.add_issue("acme", "widgets", {{"title", "Limbo"}, {"labels", {"type: FEATURE", "state: LIMBO"}}});
    github_.with_repo("acme", "widgets", [](fakes::FakeGitHub::Repo& r) {
      auto id_of = [&r](std::uint64_t n) { return r.issues[n - 1]["id"].get<std::uint64_t>(); };
      r.sub_issues[1] = {id_of(3), id_of(4), id_of(5)};
      r.sub_issues[2] = {id_of(8), id_of(16)};
    });
    for (const char* message : {"Start the parser", "Tokenizer\n\nfixes #11", "Grammar (closes #12)"}) {
      const std::string sha = github_.add_commit("acme", "widgets", message);
      tags_.push_back(sha);
      github_.add_release("acme", "widgets", {{"tag_name", tags_.back()}, {"name", "Release " + tags_.back()}});
    }
  }

  // The thread of the Project whose name is `base` and a count.
  std::uint64_t thread(const std::string& base) const {
    for (const auto& t : discord_.threads(widgets_channel())) {
      const std::string name = t.value("name", "");
      if (name.rfind(base + " ", 0) == 0) return std::stoull(t["id"].get<std::string>());
    }
    return 0;
  }

  // The issue number a message's card footer names, if it is a card of acme/widgets.
  static std::optional<std::uint64_t> card_number(const fakes::Json& message) {
    if (!message.is_object() || !message.contains("embeds") || !message["embeds"].is_array() ||
        message["embeds"].empty())
      return std::nullopt;
    const fakes::Json& embed = message["embeds"][0];
    if (!embed.is_object() || !embed.contains("footer") || !embed["footer"].is_object()) return std::nullopt;
    const std::string footer = embed["footer"].value("text", "");
    const std::string prefix = "acme/widgets#";
    if (footer.rfind(prefix, 0) != 0) return std::nullopt;
    return std::stoull(footer.substr(prefix.size()));
  }

  static std::optional<std::uint64_t> message_channel(const std::string& path) {
    const std::string prefix = "/channels/";
    if (path.rfind(prefix, 0) != 0) return std::nullopt;
    return std::stoull(path.substr(prefix.size()));
  }

  // The card posts sent, in order.
  std::vector<CycleCardSend> card_sends() const {
    std::vector<CycleCardSend> out;
    const auto requests = discord_.requests();
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.method != "POST" || r.path.size() < 9 || r.path.substr(r.path.size() - 9) != "/messages") continue;
      if (const auto number = card_number(r.json())) out.push_back({message_channel(r.path).value_or(0), *number, i});
    }
    return out;
  }

  // Requests that change something, the commands' registration left out.
  std::vector<std::string> discord_writes() const {
    std::vector<std::string> out;
    for (const auto& r : discord_.requests())
      if (r.method != "GET" && r.path.find("/commands") == std::string::npos) out.push_back(r.method + " " + r.path);
    return out;
  }

  // The bot's messages in a thread that are cards, oldest first: (message id, number).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cards_in(std::uint64_t thread_id) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    auto history = discord_.history(thread_id);
    std::reverse(history.begin(), history.end());
    for (const auto& m : history)
      if (const auto number = card_number(m)) out.emplace_back(std::stoull(m["id"].get<std::string>()), *number);
    return out;
  }
  std::vector<std::uint64_t> numbers_in(const std::string& base) const {
    std::vector<std::uint64_t> out;
    for (const auto& [id, number] : cards_in(thread(base))) out.push_back(number);
    return out;
  }
  std::vector<std::string> texts_in(const std::string& base) const {
    std::vector<std::string> out;
    auto history = discord_.history(thread(base));
    std::reverse(history.begin(), history.end());
    for (const auto& m : history) out.push_back(m.value("content", ""));
    return out;
  }

  // Waits for the first pass to end, checking all the while that no card was
  // sent before the truth line was in the log: the line is written before the
  // cycle's first board call, so a card seen without it is out of order.
  void wait_first_pass() {
    bool card_before_truth = false;
    const bool ended = wait_until(
        [&] {
          const bool truth = count(kCycleTruthLine) >= 1;
          if (!card_sends().empty() && !truth) card_before_truth = true;
          return count(kCycleEnd) >= 1;
        },
        90s);
    ASSERT_TRUE(ended) << log();
    EXPECT_FALSE(card_before_truth) << log();
  }

  // The Project's log lines from the `nth` pass's begin to its end (1-based).
  Lines pass_lines(std::size_t nth) const {
    const Lines lines = log_lines();
    Lines out;
    std::size_t begins = 0;
    bool in = false;
    for (const auto& line : lines) {
      if (line == kCycleBegin) in = ++begins == nth;
      // Only the Project's own lines: the Watch engine may log in between.
      if (in && line.find("⚙widgets") != std::string::npos) out.push_back(line);
      if (in && line == kCycleEnd) break;
    }
    return out;
  }

  // Sets an issue's labels (and title) as an edit on GitHub would.
  void edit_issue(std::uint64_t number, const std::vector<std::string>& labels,
                  const std::optional<std::string>& title = std::nullopt) {
    for (const auto& name : labels) github_.add_label("acme", "widgets", name);
    github_.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) {
      fakes::Json& issue = r.issues[number - 1];
      issue["labels"] = fakes::Json::array();
      for (const auto& name : labels)
        for (const auto& label : r.labels)
          if (label["name"] == name) issue["labels"].push_back(label);
      if (title) issue["title"] = *title;
    });
  }

  std::vector<std::string> tags_;
};

TEST_F(E2eDaemonCycle, TheFirstPassBoardsEveryIssueAnnouncesReleasesAndTheNextPassWritesNothing) {
  auto daemon = start_daemon();
  wait_first_pass();
  const Lines first = pass_lines(1);
  ASSERT_GE(first.size(), 2u) << log();
  EXPECT_EQ(first[1], kCycleTruthLine) << log();
  EXPECT_EQ(count(kCycleTruthLine), 1u);

  // Every boarded issue has one card in its State's thread, oldest first.
  const std::map<std::string, std::vector<std::uint64_t>> expected_cards = {
      {"Backlog", {3, 11, 19, 27, 35}}, {"Eval", {4, 12, 20, 28, 36}},   {"Greenlit", {5, 13, 21, 29, 37}},
      {"WIP", {6, 14, 22, 30, 38}},     {"Acceptance", {7, 15, 23, 31}}, {"Done", {8, 16, 24, 32}},
      {"Cut", {9, 17, 25, 33}},         {"Shelved", {10, 18, 26, 34}},   {"Active Milestones", {1}},
      {"Inactive Milestones", {2}}};
  for (const auto& [base, numbers] : expected_cards) EXPECT_EQ(numbers_in(base), numbers) << base;
  std::vector<CycleCardSend> sends = card_sends();
  const std::uint64_t releases = thread("Releases");
  std::erase_if(sends, [&](const CycleCardSend& send) { return send.thread == releases; });
  std::vector<std::uint64_t> order;
  for (const auto& send : sends) order.push_back(send.number);
  std::vector<std::uint64_t> oldest_first;
  for (std::uint64_t n = 1; n <= 38; ++n) oldest_first.push_back(n);
  ASSERT_GE(order.size(), oldest_first.size());
  EXPECT_EQ(std::vector<std::uint64_t>(order.begin(), order.begin() + 38), oldest_first);
  std::map<std::uint64_t, std::string> placed;
  for (const auto& [base, numbers] : expected_cards)
    for (const std::uint64_t n : numbers) placed[n] = base;
  for (const auto& [n, base] : placed)
    EXPECT_EQ(
        std::count(first.begin(), first.end(), "reconcile ⚙widgets: #" + std::to_string(n) + " posted in " + base), 1)
        << n;
  EXPECT_THAT(first, ::testing::Contains("reconcile ⚙widgets: #39: no state label — skipped"));
  EXPECT_THAT(first, ::testing::Contains("reconcile ⚙widgets: #40: unknown state: LIMBO — skipped"));

  // The bot's 🎒 on each Backlog and Eval card, and on no other.
  for (const std::string base : {"Backlog", "Eval", "Greenlit", "Active Milestones"}) {
    for (const auto& [id, number] : cards_in(thread(base))) {
      const auto users = discord_.reaction_users(id, kCycleBackpack);
      if (base == "Backlog" || base == "Eval")
        EXPECT_EQ(users, std::vector<std::uint64_t>{discord_.bot_id()}) << base << " #" << number;
      else
        EXPECT_TRUE(users.empty()) << base << " #" << number;
    }
  }

  // The Updates notes, one per posted card, after the last card.
  const auto updates = texts_in("Updates");
  EXPECT_EQ(updates.size(), 38u);
  for (const auto& text : updates) EXPECT_THAT(text, HasSubstr(" — now ")) << text;
  std::size_t last_card = 0;
  for (const auto& send : sends) last_card = std::max(last_card, send.at);
  const auto requests = discord_.requests();
  const std::string updates_path = "/channels/" + std::to_string(thread("Updates")) + "/messages";
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (requests[i].method == "POST" && requests[i].path == updates_path) {
      EXPECT_GT(i, last_card);
    }

  // Three release cards, in release order, after the Request cards.
  for (const auto& tag : tags_)
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [&](const std::string& line) {
                              return line.rfind("releases ⚙widgets: release " + tag + " announced (", 0) == 0;
                            }),
              1)
        << tag << "\n"
        << log();
  EXPECT_EQ(discord_.history(thread("Releases")).size(), 3u);

  // The pinned Contents post counts the cards: five in Backlog.
  EXPECT_THAT(first, ::testing::Contains("contents ⚙widgets: ⚙widgets contents refreshed"));
  const auto pins = discord_.pins(widgets_channel());
  ASSERT_FALSE(pins.empty());
  EXPECT_THAT(pins.front().value("content", ""), HasSubstr("/" + std::to_string(thread("Backlog")) + ") - **5**"));
  EXPECT_EQ(log().find("FAILED"), std::string::npos) << log();

  // The next pass: nothing changed, so nothing is written on Discord and no
  // commit range is read again.
  ASSERT_TRUE(wait_until([&] { return discord_.guild_commands().size() == 5; }, 30s));
  discord_.clear_log();
  github_.clear_log();
  ASSERT_TRUE(wait_for_line(kCycleEnd, 2, 60s)) << log();
  EXPECT_EQ(discord_writes(), std::vector<std::string>{}) << log();
  for (const auto& r : github_.requests()) {
    EXPECT_EQ(r.path.find("/compare/"), std::string::npos) << r.path;
    EXPECT_EQ(r.path.find("/commits"), std::string::npos) << r.path;
    // Every read asks whether anything changed, and nothing did: a 304 costs
    // nothing of the token's hourly budget.
    EXPECT_EQ(r.status, 304) << r.method << " " << r.path << "?" << r.query;
  }
  EXPECT_EQ(count(kCycleTruthLine), 2u);
  EXPECT_EQ(log().find("FAILED"), std::string::npos) << log();
  daemon->kill();
}

TEST_F(E2eDaemonCycle, ARelabelOnGitHubMovesTheCardOnTheNextPass) {
  auto daemon = start_daemon();
  wait_first_pass();
  const std::uint64_t backlog = thread("Backlog");
  const std::uint64_t wip = thread("WIP");
  const auto old_card = cards_in(backlog).front();
  ASSERT_EQ(old_card.second, 3u);

  // #3 goes Backlog → WIP, #4 gets a new title; the WIP thread was archived meanwhile.
  edit_issue(3, {"type: FEATURE", "state: WIP"});
  edit_issue(4, {"type: FEATURE", "state: EVAL"}, "Request 4, renamed");
  // A second post of #6's card in WIP, newer than the first, as a crash
  // between a post and a delete would leave it.
  const auto wip_cards = cards_in(wip);
  ASSERT_FALSE(wip_cards.empty());
  ASSERT_EQ(wip_cards.front().second, 6u);
  const auto original = discord_.message(wip, wip_cards.front().first);
  ASSERT_TRUE(original);
  fakes::MessageSeed copy;
  copy.embeds = (*original)["embeds"];
  copy.components = (*original)["components"];
  const std::uint64_t duplicate = discord_.add_message(wip, copy);
  discord_.set_thread_archived(wip, true);
  discord_.clear_log();
  ASSERT_TRUE(wait_for_line(kCycleEnd, 2, 60s)) << log();

  const Lines second = pass_lines(2);
  EXPECT_THAT(second, ::testing::Contains("reconcile ⚙widgets: #3 relocated Backlog → WIP")) << log();
  EXPECT_THAT(second, ::testing::Contains(::testing::StartsWith("reconcile ⚙widgets: #4 refreshed in Eval (")))
      << log();
  EXPECT_THAT(second, ::testing::Contains("reconcile ⚙widgets: #6 duplicate cleared from WIP")) << log();
  EXPECT_EQ(numbers_in("WIP"), (std::vector<std::uint64_t>{6, 14, 22, 30, 38, 3}));
  EXPECT_TRUE(discord_.message(wip, wip_cards.front().first));
  EXPECT_FALSE(discord_.message(wip, duplicate));
  EXPECT_EQ(numbers_in("Backlog"), (std::vector<std::uint64_t>{11, 19, 27, 35}));
  const auto updates = texts_in("Updates");
  ASSERT_FALSE(updates.empty());
  EXPECT_THAT(updates.back(), HasSubstr(" — Backlog → WIP"));

  // The new card went out before the old one was deleted; the archived thread
  // was reopened once, before that post.
  const auto requests = discord_.requests();
  const std::string wip_path = "/channels/" + std::to_string(wip);
  const std::string old_path = "/channels/" + std::to_string(backlog) + "/messages/" + std::to_string(old_card.first);
  std::optional<std::size_t> posted, deleted, reopened;
  std::size_t reopenings = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (r.method == "POST" && r.path == wip_path + "/messages" && !posted) posted = i;
    if (r.method == "DELETE" && r.path == old_path) deleted = i;
    if (r.method == "PATCH" && r.path == wip_path && r.json().value("archived", true) == false) {
      ++reopenings;
      if (!reopened) reopened = i;
    }
  }
  ASSERT_TRUE(posted && deleted && reopened) << log();
  EXPECT_LT(*posted, *deleted);
  EXPECT_LT(*reopened, *posted);
  EXPECT_EQ(reopenings, 1u);

  // The renamed card was edited in place.
  const auto eval = cards_in(thread("Eval"));
  ASSERT_FALSE(eval.empty());
  const auto card = discord_.message(thread("Eval"), eval.front().first);
  ASSERT_TRUE(card);
  EXPECT_THAT((*card)["embeds"][0].value("title", ""), HasSubstr("Request 4, renamed"));
  EXPECT_EQ(log().find("FAILED"), std::string::npos) << log();
  daemon->kill();
}

TEST_F(E2eDaemonCycle, AFailedGitHubReadLogsOneLinePerPassAndLeavesDiscordAlone) {
  github_.script({"GET",
                  "/repos/acme/widgets/issues",
                  500,
                  R"({"message":"Server Error"})",
                  "application/json",
                  {},
                  std::chrono::milliseconds(0),
                  0});
  const std::string failed = "reconcile ⚙widgets: GitHub read failed: ";
  auto failures = [&] {
    const Lines lines = log_lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(failed, 0) == 0; });
  };
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line(kCycleEnd, 1, 90s)) << log();
  EXPECT_EQ(failures(), 1) << log();
  EXPECT_EQ(pass_lines(1).size(), 3u) << log();  // begin, the failure, end

  // The next pass fails the same way and makes no Discord call at all.
  ASSERT_TRUE(wait_until([&] { return discord_.guild_commands().size() == 5; }, 30s));
  discord_.clear_log();
  ASSERT_TRUE(wait_for_line(kCycleEnd, 2, 60s)) << log();
  EXPECT_EQ(failures(), 2) << log();
  for (const auto& r : discord_.requests())
    EXPECT_NE(r.path.find("/commands"), std::string::npos) << r.method << " " << r.path;
  EXPECT_EQ(count(kCycleTruthLine), 0u);
  daemon->kill();
}

}  // namespace
}  // namespace tess::e2e
