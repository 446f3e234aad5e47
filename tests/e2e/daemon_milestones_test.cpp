// `tessary daemon run` against the fake Discord and the fake GitHub: Bags
// turned into Milestones. Tessarists hold Request cards by 🎒 and by carried
// lines; each cycle publishes the holdings to bag.json, where the shell's
// `bags` verb reads them; /new-milestone and /pick-milestone open a person's
// staging post; its Finalize, the New Milestone modal and the pick menu
// assemble a Milestone on GitHub and consume only the finalizing person's Bag
// entries. Every interaction arrives through the fake gateway. Cycles beyond
// the first are started the way the board starts them: by a Finalize (one of
// an empty Bag starts a cycle too), so no test waits for the poll loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/discord_daemon_node.hpp"
#include "fakes/fake_discord.hpp"
#include "support/test_support.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kMsCycleEnd = "cycle: ⚙widgets end";
const std::string kMsTruth = "⚙widgets: GitHub truth — ";
const std::string kMsNothingBagged =
    "Nothing bagged to assign — react 🎒 on the Request cards you want in this Milestone, then Finalize. Nothing "
    "was created and your staging post is unchanged.";

// Who holds which Request in bag.json: number -> holder ids, in entry order.
using MsHoldings = std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>;

std::string ms_issue_url(std::uint64_t number) {
  return "https://github.com/acme/widgets/issues/" + std::to_string(number);
}

// The board of acme/widgets with Tessarists and Requests to bag, and the
// helpers every Milestone test uses.
class MilestonesNode : public WidgetsDaemonNode {
 protected:
  void SetUp() override {
    WidgetsDaemonNode::SetUp();
    role_ = discord_.add_role("tessarist:_widgets");
    pat_ = discord_.add_user("pat", "Pat Lee");
    discord_.add_member(pat_, std::nullopt, {role_});
    quinn_ = discord_.add_user("quinn");
    discord_.add_member(quinn_, "Quinn Q", {role_});
    // The bot owner counts as a Tessarist without the role; nothing is ever
    // in her Bag, so her Finalize only starts a cycle.
    olga_ = discord_.add_user("olga");
    discord_.add_member(olga_);
    discord_.set_application_owner(olga_);
    sam_ = discord_.add_user("sam");
    discord_.add_member(sam_);
  }

  // Starts the daemon and waits for its first cycle to have boarded `numbers`.
  void start_board(const std::vector<std::uint64_t>& numbers) {
    daemon_ = start_daemon();
    ASSERT_TRUE(wait_for_line(kMsCycleEnd)) << log();
    backlog_ = thread_named("Backlog 0");
    eval_ = thread_named("Eval 0");
    updates_ = thread_named("Updates 0");
    ASSERT_NE(backlog_ * eval_ * updates_, 0U) << log();
    for (const std::uint64_t number : numbers)
      ASSERT_TRUE(card_of(number).second != 0) << "#" << number << "\n" << log();
  }

  static std::optional<std::string> footer_of(const Json& message) {
    const Json embeds = message.value("embeds", Json::array());
    if (!embeds.is_array() || embeds.empty()) return std::nullopt;
    return embeds[0].value("footer", Json::object()).value("text", "");
  }
  static std::string description_of(const Json& message) { return message["embeds"][0].value("description", ""); }
  static std::uint64_t id_of(const Json& message) { return std::stoull(message["id"].get<std::string>()); }

  // The thread and message id of the Request's card in Backlog or Eval; 0s for none.
  std::pair<std::uint64_t, std::uint64_t> card_of(std::uint64_t number) const {
    const std::string ref = "acme/widgets#" + std::to_string(number);
    for (const std::uint64_t thread : {backlog_, eval_})
      for (const auto& message : discord_.history(thread))
        if (const auto footer = footer_of(message); footer && (*footer == ref || footer->starts_with(ref + " ")))
          return {thread, id_of(message)};
    return {0, 0};
  }
  Json card_message(std::uint64_t number) const {
    const auto [thread, id] = card_of(number);
    return discord_.message(thread, id).value_or(Json::object());
  }
  // The card's "🎒 carried:" line; empty for none.
  std::string carried_line(std::uint64_t number) const {
    const std::string description = description_of(card_message(number));
    const auto at = description.find("🎒 carried:");
    if (at == std::string::npos) return "";
    return description.substr(at, description.find('\n', at) - at);
  }
  std::vector<std::uint64_t> bag_reactions(std::uint64_t number) const {
    return discord_.reaction_users(card_of(number).second, "🎒");
  }
  std::string link_to(std::uint64_t thread, std::uint64_t message) const {
    return "https://discord.com/channels/" + std::to_string(discord_.guild_id()) + "/" + std::to_string(thread) + "/" +
           std::to_string(message);
  }

  // The person clicks 🎒 on the Request's card, and Discord tells the bot.
  void bag(std::uint64_t user, std::uint64_t number) {
    const auto [thread, id] = card_of(number);
    ASSERT_NE(id, 0U) << "#" << number;
    discord_.add_reaction(thread, id, "🎒", user);
    gateway_->dispatch("MESSAGE_REACTION_ADD", {{"user_id", std::to_string(user)},
                                                {"channel_id", std::to_string(thread)},
                                                {"message_id", std::to_string(id)},
                                                {"guild_id", std::to_string(discord_.guild_id())},
                                                {"emoji", {{"id", nullptr}, {"name", "🎒"}}}});
  }

  // Sets an issue's labels and title as an edit on GitHub would; the labels
  // are the repository's, found by name ignoring case, as GitHub finds them.
  void edit_issue(std::uint64_t number, const std::vector<std::string>& labels,
                  const std::optional<std::string>& title = std::nullopt) {
    const auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
      return text;
    };
    github_.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) {
      Json& issue = r.issues[number - 1];
      issue["labels"] = Json::array();
      for (const auto& name : labels)
        for (const auto& label : r.labels)
          if (lower(label["name"].get<std::string>()) == lower(name)) issue["labels"].push_back(label);
      if (title) issue["title"] = *title;
    });
  }
  std::uint64_t github_id(std::uint64_t number) const {
    return (*github_.issue("acme", "widgets", number))["id"].get<std::uint64_t>();
  }
  std::vector<std::uint64_t> github_ids(const std::vector<std::uint64_t>& numbers) const {
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t n : numbers) ids.push_back(github_id(n));
    return ids;
  }

  // A slash command, used in the Updates thread.
  fakes::InteractionRecord slash(std::uint64_t user, const std::string& name) {
    return deliver(2, updates_, user, 0, {{"name", name}, {"type", 1}});
  }
  fakes::InteractionRecord press(std::uint64_t user, std::uint64_t message, const std::string& custom_id) {
    return deliver(3, backlog_, user, message, {{"custom_id", custom_id}, {"component_type", 2}});
  }
  // The New Milestone modal sent back by `user`, opened from `message` (0: none).
  fakes::InteractionRecord submit_modal(std::uint64_t user, std::uint64_t message, const std::string& title,
                                        const std::string& body) {
    const auto row = [](const std::string& id, const std::string& value) {
      const Json input = {{"type", 4}, {"custom_id", id}, {"value", value}};
      return Json{{"type", 1}, {"components", Json::array({input})}};
    };
    const Json data = {{"custom_id", "tess:mnew:" + std::to_string(user)},
                       {"components", Json::array({row("title", title), row("body", body)})}};
    return deliver(5, backlog_, user, message, data);
  }
  // The first follow-up message of the interaction, once there is one.
  Json follow_up(const fakes::InteractionRecord& record) {
    EXPECT_TRUE(wait_until([&] { return !discord_.interaction(record.id)->followups.empty(); }, 60s)) << log();
    const auto now = discord_.interaction(record.id);
    if (now->followups.empty()) return Json::object();
    return discord_.message_by_id(now->followups.front()).value_or(Json::object());
  }

  // The person's staging post in the Backlog thread (newest first); none when there is none.
  std::optional<Json> staging_post(std::uint64_t user) const {
    const std::string prefix = "staging:" + std::to_string(user) + ":";
    for (const auto& message : discord_.history(backlog_))
      if (const auto footer = footer_of(message); footer && footer->starts_with(prefix)) return message;
    return std::nullopt;
  }
  std::size_t staging_posts() const {
    std::size_t n = 0;
    for (const auto& message : discord_.history(backlog_))
      if (const auto footer = footer_of(message); footer && footer->starts_with("staging:")) ++n;
    return n;
  }
  // Opens the person's staging post and answers its id.
  std::uint64_t open_staging(std::uint64_t user, const std::string& command = "new-milestone") {
    const auto record = answered(slash(user, command));
    const std::string ready = original_text(record);
    EXPECT_TRUE(ready.starts_with("Staging post ready: ")) << ready << "\n" << log();
    const auto post = staging_post(user);
    EXPECT_TRUE(post) << log();
    return post ? id_of(*post) : 0;
  }

  // Where the cycles stand now: the time of the last `bag.json` write (0 before any).
  std::uint64_t cycle_mark() const {
    const auto index = bag_index();
    return index ? index->value("as_of_ms", std::uint64_t{0}) : 0;
  }
  // Waits until `cycles` cycles have written `bag.json` since `mark`. Every
  // cycle writes it once, after its cards, staging posts and Bag marks, and
  // only the Contents refresh comes after it. The file is watched more often
  // than a cycle can run, so each write is seen.
  bool wait_cycles_end(std::uint64_t mark, std::size_t cycles = 1) const {
    std::set<std::uint64_t> writes;
    return wait_until(
        [&] {
          const std::uint64_t at = cycle_mark();
          if (at > mark) writes.insert(at);
          return writes.size() >= cycles;
        },
        60s);
  }
  // Starts a cycle as the board does: the owner finalizes her empty Bag.
  fakes::InteractionRecord start_cycle() { return answered(submit_modal(olga_, 0, "Nothing here", "")); }
  // Starts a cycle and waits for it to end; no other may be running.
  void run_cycle() {
    const std::uint64_t mark = cycle_mark();
    EXPECT_EQ(follow_up(start_cycle())["content"], kMsNothingBagged);
    ASSERT_TRUE(wait_cycles_end(mark)) << log();
  }

  std::optional<Json> bag_index() const {
    const auto path = config_dir() / "bag.json";
    if (!std::filesystem::exists(path)) return std::nullopt;
    const Json index = Json::parse(test_support::slurp(path), nullptr, false);
    if (index.is_discarded()) return std::nullopt;
    return index;
  }
  MsHoldings holdings() const {
    MsHoldings out;
    const auto index = bag_index();
    if (!index) return out;
    for (const auto& entry : index->value("projects", Json::object()).value("acme/widgets", Json::array())) {
      std::vector<std::uint64_t> ids;
      for (const auto& holder : entry["tessarists"]) ids.push_back(holder["id"].get<std::uint64_t>());
      out.emplace_back(entry["number"].get<std::uint64_t>(), ids);
    }
    return out;
  }

  std::unique_ptr<Spawned> daemon_;
  std::uint64_t role_ = 0;
  std::uint64_t pat_ = 0;
  std::uint64_t quinn_ = 0;
  std::uint64_t olga_ = 0;
  std::uint64_t sam_ = 0;
  std::uint64_t backlog_ = 0;
  std::uint64_t eval_ = 0;
  std::uint64_t updates_ = 0;
};

// #1 the Milestone "Roadmap" in Backlog, Requests #5 #6 #7 in Backlog and #8
// in Eval, closed issues in between and after, so that the next issue is #40.
class E2eDaemonMilestones : public MilestonesNode {
 protected:
  void SetUp() override {
    MilestonesNode::SetUp();
    const std::map<std::uint64_t, std::pair<std::string, std::string>> open = {{5, {"Faster search", "BACKLOG"}},
                                                                               {6, {"Dark mode", "BACKLOG"}},
                                                                               {7, {"Export to CSV", "BACKLOG"}},
                                                                               {8, {"Offline mode", "EVAL"}}};
    github_.add_issue("acme", "widgets", {{"title", "Roadmap"}, {"labels", {"kind: MILESTONE", "state: BACKLOG"}}});
    for (std::uint64_t n = 2; n < 40; ++n) {
      const auto request = open.find(n);
      if (request == open.end())
        github_.add_issue("acme", "widgets", {{"title", "Old " + std::to_string(n)}, {"state", "closed"}});
      else
        github_.add_issue(
            "acme", "widgets",
            {{"title", request->second.first}, {"labels", {"type: FEATURE", "state: " + request->second.second}}});
    }
  }

  // #7 moves from Backlog to Eval on GitHub; the cycle posts its new card
  // with its Backlog holders on the carried line.
  void move_seven_to_eval() {
    edit_issue(7, {"type: FEATURE", "state: EVAL"});
    run_cycle();
    ASSERT_EQ(card_of(7).first, eval_) << log();
  }

  // pat holds #5 by 🎒 and #7 by its carried line, which holds quinn too,
  // and has a staging post open; its id.
  std::uint64_t stage_five_and_carried_seven() {
    bag(pat_, 5);
    bag(pat_, 7);
    bag(quinn_, 7);
    move_seven_to_eval();
    EXPECT_EQ(carried_line(7), "🎒 carried: <@" + std::to_string(pat_) + "> <@" + std::to_string(quinn_) + ">");
    return open_staging(pat_);
  }
};

TEST_F(E2eDaemonMilestones, EachCycleWritesTheHoldingsToBagJsonWhereTheShellsBagsVerbReadsThem) {
  // Another Project's list, written by an earlier cycle, stays as it is.
  const Json gadgets = Json::array({{{"number", 3},
                                     {"title", "Gizmo"},
                                     {"state", "Eval"},
                                     {"issue_url", "https://github.com/acme/gadgets/issues/3"},
                                     {"tessarists", {{{"id", 9}, {"name", "Gus"}}}}}});
  test_support::spit(config_dir() / "bag.json",
                     Json{{"as_of_ms", 1}, {"projects", {{"acme/gadgets", gadgets}}}}.dump(2));
  start_board({5, 6, 7, 8});

  // pat bags #5 and #8 by 🎒; quinn bags #5 and #7, which then moves to
  // Eval and so holds quinn on its carried line.
  bag(pat_, 5);
  bag(pat_, 8);
  bag(quinn_, 5);
  bag(quinn_, 7);
  const auto before = std::chrono::system_clock::now();
  move_seven_to_eval();
  const auto after = std::chrono::system_clock::now();
  EXPECT_EQ(carried_line(7), "🎒 carried: <@" + std::to_string(quinn_) + ">");
  EXPECT_EQ(bag_reactions(7), std::vector<std::uint64_t>{discord_.bot_id()});

  // Backlog before Eval, each by card message id (#8's card is older than
  // #7's new one), with the holders' display names.
  const std::optional<Json> read = bag_index();
  ASSERT_TRUE(read);
  const Json& index = *read;
  const auto as_of = index.at("as_of_ms").get<std::int64_t>();
  EXPECT_GE(as_of, std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count());
  EXPECT_LE(as_of, std::chrono::duration_cast<std::chrono::milliseconds>(after.time_since_epoch()).count());
  EXPECT_EQ(index.at("projects").at("acme/gadgets"), gadgets);
  const Json pat = {{"id", pat_}, {"name", "Pat Lee"}};
  const Json quinn = {{"id", quinn_}, {"name", "Quinn Q"}};
  EXPECT_EQ(index.at("projects").at("acme/widgets"), Json::array({{{"number", 5},
                                                                   {"title", "Faster search"},
                                                                   {"state", "Backlog"},
                                                                   {"issue_url", ms_issue_url(5)},
                                                                   {"tessarists", {pat, quinn}}},
                                                                  {{"number", 8},
                                                                   {"title", "Offline mode"},
                                                                   {"state", "Eval"},
                                                                   {"issue_url", ms_issue_url(8)},
                                                                   {"tessarists", {pat}}},
                                                                  {{"number", 7},
                                                                   {"title", "Export to CSV"},
                                                                   {"state", "Eval"},
                                                                   {"issue_url", ms_issue_url(7)},
                                                                   {"tessarists", {quinn}}}}));
  daemon_->kill();

  // A shell instance bound to acme/widgets on this node answers `bags` from the file.
  const auto perch = scratch_ / "perch";
  std::filesystem::create_directories(perch);
  test_support::spit(perch / "shell-1.toml",
                     "repo_owner = \"acme\"\nrepo_name = \"widgets\"\ntoken_provenance = \"env\"\n");
  orv_.queue_frames({R"(<EVENT type="shell_text" from="agent-1">bags</EVENT>)"});
  auto shell = start({"--link", "L-1", "--id", "shell-1", "--perch", perch.string()});
  const auto calls = orv_.wait_for([](const auto& seen) {
    return std::any_of(seen.begin(), seen.end(), [](const fakes::OrvCall& c) { return c.op() == "send"; });
  });
  shell.reset();
  const auto sent = std::find_if(calls.begin(), calls.end(), [](const fakes::OrvCall& c) { return c.op() == "send"; });
  ASSERT_NE(sent, calls.end());
  const std::time_t seconds = static_cast<std::time_t>(as_of / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  EXPECT_EQ(sent->stdin_data, "Bagged Requests in acme/widgets\n4 bagged, as of " + std::string(stamp) +
                                  " (the daemon's last cycle; not live)\n"
                                  "Pat Lee\n  Backlog\n    #5 Faster search — " +
                                  ms_issue_url(5) + "\n  Eval\n    #8 Offline mode — " + ms_issue_url(8) +
                                  "\nQuinn Q\n  Backlog\n    #5 Faster search — " + ms_issue_url(5) +
                                  "\n  Eval\n    #7 Export to CSV — " + ms_issue_url(7));
}

TEST_F(E2eDaemonMilestones, NewMilestoneOpensOnePinnedStagingPostThatFollowsTheCallersBag) {
  start_board({5, 6, 7, 8});
  bag(pat_, 5);
  bag(pat_, 8);
  bag(quinn_, 6);

  // Without the capability: refused, nothing posted.
  const auto refused = answered(slash(sam_, "new-milestone"));
  EXPECT_EQ(original_text(refused), "Tessarist capability required.");
  EXPECT_EQ(staging_posts(), 0U);

  // pat's post lists pat's Targets only, and the answer links to it.
  const auto opened = answered(slash(pat_, "new-milestone"));
  EXPECT_EQ(opened.callbacks[0], (Json{{"type", 5}, {"data", {{"flags", 64}}}}));
  const std::string ready = original_text(opened);
  const auto post = staging_post(pat_);
  ASSERT_TRUE(post) << log();
  const std::uint64_t post_id = id_of(*post);
  EXPECT_EQ(ready, "Staging post ready: " + link_to(backlog_, post_id));
  const std::string pat = std::to_string(pat_);
  const std::string line5 =
      "\n- [#5](" + link_to(backlog_, card_of(5).second) + ") · [github](" + ms_issue_url(5) + ") — Faster search";
  const std::string line8 =
      "\n- [#8](" + link_to(eval_, card_of(8).second) + ") · [github](" + ms_issue_url(8) + ") — Offline mode";
  const Json& embed = (*post)["embeds"][0];
  EXPECT_EQ(embed["title"], "Milestone staging");
  EXPECT_EQ(embed["description"], "Assembling a NEW Milestone\n<@" + pat + ">\n" + line5 + line8);
  EXPECT_EQ(embed["footer"]["text"], "staging:" + pat + ":new");
  EXPECT_EQ(embed["color"], 0x9B59B6);
  const Json buttons = (*post)["components"][0]["components"];
  ASSERT_EQ(buttons.size(), 2U);
  EXPECT_EQ(buttons[0]["label"], "Finalize");
  EXPECT_EQ(buttons[0]["custom_id"], "tess:mfinal:" + pat + ":new");
  EXPECT_EQ(buttons[1]["label"], "Cancel");
  EXPECT_EQ(buttons[1]["custom_id"], "tess:mcancel:" + pat);
  const auto pins = discord_.pins(backlog_);
  ASSERT_EQ(pins.size(), 1U);
  EXPECT_EQ(id_of(pins[0]), post_id);

  // A second call (here /pick-milestone: the Roadmap is in Backlog) rewrites the same post.
  const auto again = answered(slash(pat_, "pick-milestone"));
  EXPECT_EQ(original_text(again), ready);
  const auto rewritten = discord_.message(backlog_, post_id);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ((*rewritten)["embeds"][0]["description"],
            "Assembling into an EXISTING Milestone\n<@" + pat + ">\n" + line5 + line8);
  EXPECT_EQ((*rewritten)["embeds"][0]["footer"]["text"], "staging:" + pat + ":pick");
  EXPECT_EQ((*rewritten)["components"][0]["components"][0]["custom_id"], "tess:mfinal:" + pat + ":pick");
  EXPECT_EQ(staging_posts(), 1U);
  EXPECT_EQ(discord_.pins(backlog_).size(), 1U);

  // With nothing bagged, the post says so.
  const auto empty = discord_.message(backlog_, open_staging(olga_));
  ASSERT_TRUE(empty) << log();
  EXPECT_EQ((*empty)["embeds"][0]["description"],
            "Assembling a NEW Milestone\n<@" + std::to_string(olga_) +
                ">\n\nNothing bagged yet — react 🎒 on a Request card in Backlog or Eval, then Finalize.");

  // A new 🎒: the next cycle refreshes pat's post, and only pat's.
  bag(pat_, 7);
  run_cycle();
  EXPECT_EQ(count("staging ⚙widgets: ⚙widgets: staging post refreshed for " + pat), 1U) << log();
  EXPECT_EQ(count("staging ⚙widgets: ⚙widgets: staging post refreshed for " + std::to_string(olga_)), 0U);
  const std::string line7 =
      "\n- [#7](" + link_to(backlog_, card_of(7).second) + ") · [github](" + ms_issue_url(7) + ") — Export to CSV";
  EXPECT_EQ((*discord_.message(backlog_, post_id))["embeds"][0]["description"],
            "Assembling into an EXISTING Milestone\n<@" + pat + ">\n" + line5 + line7 + line8);
  EXPECT_EQ(staging_posts(), 2U);
}

TEST_F(E2eDaemonMilestones, FinalizeAssemblesTheCallersBagIntoANewMilestoneAndConsumesOnlyTheirEntries) {
  start_board({5, 6, 7, 8});
  // pat and quinn both hold #5 by 🎒 and #7 by its carried line.
  bag(quinn_, 5);
  const std::uint64_t post = stage_five_and_carried_seven();
  const std::string pat = std::to_string(pat_);
  const std::string quinn = std::to_string(quinn_);

  // Finalize on a "new" post asks for the Milestone in a modal.
  const auto modal = answered(press(pat_, post, "tess:mfinal:" + pat + ":new"));
  ASSERT_EQ(modal.callbacks[0]["type"], 9);
  const Json& form = modal.callbacks[0]["data"];
  EXPECT_EQ(form["custom_id"], "tess:mnew:" + pat);
  EXPECT_EQ(form["title"], "New Milestone");
  ASSERT_EQ(form["components"].size(), 2U);
  const Json title_input = form["components"][0]["components"][0];
  const Json body_input = form["components"][1]["components"][0];
  EXPECT_EQ(title_input["custom_id"], "title");
  EXPECT_EQ(title_input["label"], "Title");
  EXPECT_EQ(title_input["style"], 1);
  EXPECT_EQ(title_input["required"], true);
  EXPECT_EQ(body_input["custom_id"], "body");
  EXPECT_EQ(body_input["label"], "Body");
  EXPECT_EQ(body_input["style"], 2);
  EXPECT_EQ(body_input["required"], false);

  // "Sprint 3": acknowledged at once, answered privately when done.
  const std::size_t from = log_lines().size();
  const std::uint64_t mark = cycle_mark();
  const auto submitted = answered(submit_modal(pat_, post, "  Sprint 3 ", "Ship the search work."));
  EXPECT_EQ(submitted.callbacks[0], (Json{{"type", 6}}));
  const Json reply = follow_up(submitted);
  const std::string summary = "Milestone acme/widgets#40 assembled with #5, #7\n" + ms_issue_url(40);
  EXPECT_EQ(reply["content"], summary);
  EXPECT_EQ(reply["flags"], 64);

  // GitHub: the Milestone, its labels and footer, the sub-issues in order.
  const auto milestone = github_.issue("acme", "widgets", 40);
  ASSERT_TRUE(milestone);
  EXPECT_EQ((*milestone)["title"], "Sprint 3");
  EXPECT_EQ((*milestone)["body"], "Ship the search work.\n\n---\nRequester: discord:" + pat);
  std::vector<std::string> labels;
  for (const auto& label : (*milestone)["labels"]) labels.push_back(label["name"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"kind: MILESTONE", "state: BACKLOG"}));
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), github_ids({5, 7}));

  // The board: only pat's 🎒 and carried mention gone; the note; no staging post.
  EXPECT_EQ(bag_reactions(5), (std::vector<std::uint64_t>{discord_.bot_id(), quinn_}));
  EXPECT_EQ(carried_line(7), "🎒 carried: <@" + quinn + ">");
  const auto notes = discord_.history(updates_);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front()["content"], "🎒 [#40](" + ms_issue_url(40) + ") | Sprint 3 — <@" + pat + "> assembled #5, #7");
  EXPECT_FALSE(discord_.message(backlog_, post));

  // The log line, written before the answer, then a cycle of its own.
  const Lines lines = log_lines();
  const auto logged =
      std::find(lines.begin(), lines.end(), "finalize ⚙widgets: " + summary.substr(0, summary.find('\n')));
  ASSERT_NE(logged, lines.end()) << log();
  ASSERT_NE(std::next(logged), lines.end());
  EXPECT_EQ(*std::next(logged), ms_issue_url(40));
  EXPECT_GE(static_cast<std::size_t>(logged - lines.begin()), from);
  ASSERT_TRUE(wait_cycles_end(mark)) << log();
  const Lines after = log_lines();
  EXPECT_TRUE(std::any_of(after.begin() + (logged - lines.begin()), after.end(), [](const std::string& line) {
    return line.starts_with(kMsTruth);
  })) << log();

  // After that cycle quinn still holds both, pat nothing; the cards stay so.
  EXPECT_EQ(holdings(), (MsHoldings{{5, {quinn_}}, {7, {quinn_}}})) << log();
  EXPECT_EQ(bag_reactions(5), (std::vector<std::uint64_t>{discord_.bot_id(), quinn_}));
  EXPECT_EQ(carried_line(7), "🎒 carried: <@" + quinn + ">");
  EXPECT_EQ(log().find("FAILED"), std::string::npos) << log();
}

TEST_F(E2eDaemonMilestones, TwoTessaristsFinalizingASharedCardAtOnceConsumeOnlyTheirOwnEntries) {
  start_board({5, 6, 7, 8});
  // Both hold #5; pat holds #6 besides, quinn #8.
  bag(pat_, 5);
  bag(quinn_, 5);
  bag(pat_, 6);
  bag(quinn_, 8);
  const std::uint64_t pat_post = open_staging(pat_);
  const std::uint64_t quinn_post = open_staging(quinn_);

  const std::uint64_t mark = cycle_mark();
  const auto by_pat = submit_modal(pat_, pat_post, "Sprint A", "");
  const auto by_quinn = submit_modal(quinn_, quinn_post, "Sprint B", "");
  const std::string pat_reply = follow_up(by_pat).value("content", "");
  const std::string quinn_reply = follow_up(by_quinn).value("content", "");

  // Each reads the Targets only once the other has cleared its own: the
  // first assembles #40; the second finds #5 in it (GitHub allows an issue
  // one parent only), so it makes no Milestone and clears nothing, and its
  // entries stay for its next Finalize.
  const bool pat_first = pat_reply.starts_with("Milestone ");
  const std::uint64_t winner = pat_first ? pat_ : quinn_;
  const std::uint64_t loser = pat_first ? quinn_ : pat_;
  const std::uint64_t winner_own = pat_first ? 6 : 8;
  const std::uint64_t loser_own = pat_first ? 8 : 6;
  const std::string& won = pat_first ? pat_reply : quinn_reply;
  const std::string& lost = pat_first ? quinn_reply : pat_reply;
  EXPECT_EQ(won,
            "Milestone acme/widgets#40 assembled with #5, #" + std::to_string(winner_own) + "\n" + ms_issue_url(40))
      << log();
  EXPECT_EQ(lost,
            "Already in a Milestone: #5 (in #40) — a Request belongs to one Milestone at most. Nothing was created and "
            "your Targets are untouched.")
      << log();
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), github_ids({5, winner_own}));
  EXPECT_FALSE(github_.issue("acme", "widgets", 41));
  EXPECT_FALSE(staging_post(winner));
  EXPECT_TRUE(staging_post(loser));

  // The cycles both started, then one more: the winner's entries stay
  // consumed, the loser's stay in its Bag.
  ASSERT_TRUE(wait_cycles_end(mark, 2)) << log();
  run_cycle();
  EXPECT_EQ(bag_reactions(5), (std::vector<std::uint64_t>{discord_.bot_id(), loser}));
  EXPECT_EQ(bag_reactions(winner_own), std::vector<std::uint64_t>{discord_.bot_id()});
  EXPECT_EQ(bag_reactions(loser_own), (std::vector<std::uint64_t>{discord_.bot_id(), loser}));
  // #5 and #6 are in Backlog, #8 in Eval.
  EXPECT_EQ(holdings(), (MsHoldings{{5, {loser}}, {loser_own, {loser}}})) << log();
  EXPECT_EQ(carried_line(5), "");
}

TEST_F(E2eDaemonMilestones, AFinalizeDuringACycleWaitsForItAndItsEntriesStayConsumed) {
  start_board({5, 6, 7, 8});
  const std::uint64_t post = stage_five_and_carried_seven();
  const std::string pat = std::to_string(pat_);
  const std::string quinn = std::to_string(quinn_);
  const std::uint64_t seven = card_of(7).second;

  // #7 is renamed, so the next cycle rewrites its card; that cycle's
  // listing of its last thread is slow, holding it between reading the
  // cards and writing them.
  edit_issue(7, {"type: FEATURE", "state: EVAL"}, "Export to CSV and TSV");
  const std::string slow = "/channels/" + std::to_string(thread_named("Inactive Milestones 0")) + "/messages";
  fakes::DiscordScript held;
  held.method = "GET";
  held.path = slow;
  held.pass_through = true;
  held.delay = 3s;
  discord_.script(held);
  auto listings = [&] {
    const auto requests = discord_.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const fakes::DiscordRequest& r) { return r.method == "GET" && r.path == slow; });
  };
  const auto listed = listings();
  const std::uint64_t mark = cycle_mark();
  start_cycle();
  ASSERT_TRUE(wait_until([&] { return listings() > listed; }, 60s)) << log();

  // pat finalizes while that cycle holds the cards it read.
  const auto submitted = submit_modal(pat_, post, "Sprint 3", "");
  EXPECT_EQ(follow_up(submitted)["content"], "Milestone acme/widgets#40 assembled with #5, #7\n" + ms_issue_url(40))
      << log();

  // The cycle's rewrite of #7, with the new title and pat still carried,
  // came before Finalize's rewrite without pat, and no later write brought
  // pat back.
  const std::string seven_path = "/channels/" + std::to_string(eval_) + "/messages/" + std::to_string(seven);
  std::vector<Json> edits;
  for (const auto& r : discord_.requests())
    if (r.method == "PATCH" && r.path == seven_path) edits.push_back(r.json()["embeds"][0]);
  const auto carries_pat = [&](const Json& embed) {
    return embed.value("description", "").find("<@" + pat + ">") != std::string::npos;
  };
  const auto consumed = std::find_if_not(edits.begin(), edits.end(), carries_pat);
  ASSERT_NE(consumed, edits.end()) << log();
  EXPECT_THAT(consumed->value("description", ""), HasSubstr("🎒 carried: <@" + quinn + ">"));
  EXPECT_TRUE(std::any_of(edits.begin(), consumed, [&](const Json& embed) {
    return carries_pat(embed) && embed.value("title", "").find("and TSV") != std::string::npos;
  })) << log();
  EXPECT_TRUE(std::none_of(consumed, edits.end(), carries_pat)) << log();

  // The held cycle, the one Finalize started, and the next: pat's entries
  // stay consumed.
  ASSERT_TRUE(wait_cycles_end(mark, 2)) << log();
  run_cycle();
  EXPECT_THAT(card_message(7)["embeds"][0].value("title", ""), HasSubstr("Export to CSV and TSV"));
  EXPECT_EQ(carried_line(7), "🎒 carried: <@" + quinn + ">");
  EXPECT_EQ(bag_reactions(5), std::vector<std::uint64_t>{discord_.bot_id()});
  EXPECT_EQ(holdings(), (MsHoldings{{7, {quinn_}}})) << log();
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), github_ids({5, 7}));
}

// The pick flow: Request #1 in Backlog; Milestones #2..#26 "Sprint N" in
// Backlog; #27 in WIP; #28 without a State; #29 in Eval under the
// repository's lower-case label "state: eval"; #30 in Backlog with a title
// whose option label would pass 100 bytes inside a three-byte character.
class E2eDaemonMilestonePick : public MilestonesNode {
 protected:
  static inline const std::string kLongTitle = std::string(95, 'a') + "€ and more";

  void SetUp() override {
    MilestonesNode::SetUp();
    github_.add_label("acme", "widgets", "state: eval");
    github_.add_issue("acme", "widgets", {{"title", "Faster search"}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
    for (int n = 2; n <= 26; ++n)
      github_.add_issue("acme", "widgets",
                        {{"title", "Sprint " + std::to_string(n)}, {"labels", {"kind: MILESTONE", "state: BACKLOG"}}});
    github_.add_issue("acme", "widgets", {{"title", "Parser"}, {"labels", {"kind: MILESTONE", "state: WIP"}}});
    github_.add_issue("acme", "widgets", {{"title", "Loose"}, {"labels", {"kind: MILESTONE"}}});
    github_.add_issue("acme", "widgets", {{"title", "Lower"}, {"labels", {"kind: MILESTONE", "state: eval"}}});
    github_.add_issue("acme", "widgets", {{"title", kLongTitle}, {"labels", {"kind: MILESTONE", "state: BACKLOG"}}});
  }

  std::string belongs_to_pat() const {
    return "That staging post belongs to <@" + std::to_string(pat_) +
           ">. Bags are per-Tessarist — run /new-milestone or /pick-milestone for your own.";
  }
};

TEST_F(E2eDaemonMilestonePick, ThePickMenuOffersTheFirst25BacklogAndEvalMilestonesAndTheChoiceAssembles) {
  start_board({1});
  bag(pat_, 1);
  const std::uint64_t post = open_staging(pat_, "pick-milestone");
  const std::string pat = std::to_string(pat_);

  // Someone else's presses: the owner is named, nothing happens.
  for (const std::string& id : {"tess:mfinal:" + pat + ":pick", "tess:mcancel:" + pat}) {
    const auto other = answered(press(sam_, post, id));
    EXPECT_EQ(other.callbacks[0]["type"], 4) << id;
    EXPECT_EQ(other.callbacks[0]["data"]["content"], belongs_to_pat()) << id;
    EXPECT_EQ(other.callbacks[0]["data"]["flags"], 64) << id;
  }
  EXPECT_TRUE(discord_.message(backlog_, post));

  // pat's Finalize: the private menu, newest Milestone first, at most 25.
  const auto opened = answered(press(pat_, post, "tess:mfinal:" + pat + ":pick"));
  EXPECT_EQ(opened.callbacks[0], (Json{{"type", 5}, {"data", {{"flags", 64}}}}));
  Json menu;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = discord_.interaction(opened.id);
        const auto message = now && now->original ? discord_.message_by_id(*now->original) : std::nullopt;
        if (!message || message->value("components", Json::array()).empty()) return false;
        menu = *message;
        return true;
      },
      30s))
      << log();
  const Json select = menu["components"][0]["components"][0];
  EXPECT_EQ(select["type"], 3);
  EXPECT_EQ(select["custom_id"], "tess:mpick:" + pat);
  EXPECT_EQ(select["placeholder"], "Milestone to assemble into");
  std::vector<std::pair<std::string, std::string>> offered;
  for (const auto& option : select["options"]) offered.emplace_back(option["value"], option["label"]);
  std::vector<std::pair<std::string, std::string>> expected = {{"30", "#30 " + std::string(95, 'a')},
                                                               {"29", "#29 Lower"}};
  for (int n = 26; n >= 4; --n)
    expected.emplace_back(std::to_string(n), "#" + std::to_string(n) + " Sprint " + std::to_string(n));
  EXPECT_EQ(offered, expected);

  // The choice: Finalize into #29.
  const auto chosen =
      answered(deliver(3, backlog_, pat_, *discord_.interaction(opened.id)->original,
                       {{"custom_id", "tess:mpick:" + pat}, {"component_type", 3}, {"values", {"29"}}}));
  EXPECT_EQ(chosen.callbacks[0], (Json{{"type", 6}}));
  EXPECT_EQ(follow_up(chosen)["content"], "Milestone acme/widgets#29 assembled with #1\n" + ms_issue_url(29));
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 29), github_ids({1}));
  EXPECT_FALSE(discord_.message(backlog_, post));
  EXPECT_EQ(bag_reactions(1), std::vector<std::uint64_t>{discord_.bot_id()});
}

TEST_F(E2eDaemonMilestonePick, WithNoMilestoneLeftToPickAndOnCancelTheRepliesSayWhatHappened) {
  start_board({1});
  bag(pat_, 1);
  const std::uint64_t post = open_staging(pat_, "pick-milestone");
  const std::string pat = std::to_string(pat_);

  // Every Milestone moves on past Eval.
  for (std::uint64_t n = 2; n <= 30; ++n) edit_issue(n, {"kind: MILESTONE", "state: WIP"});

  const auto finalize = answered(press(pat_, post, "tess:mfinal:" + pat + ":pick"));
  EXPECT_EQ(finalize.callbacks[0], (Json{{"type", 5}, {"data", {{"flags", 64}}}}));
  EXPECT_EQ(original_text(finalize),
            "No Milestone in Backlog or Eval to pick any more — your Targets are untouched. Use /new-milestone.");

  const Json before = *discord_.message(backlog_, post);
  const auto slash_refused = answered(slash(pat_, "pick-milestone"));
  EXPECT_EQ(original_text(slash_refused), "No Milestone in Backlog or Eval to pick — use /new-milestone.");
  EXPECT_EQ(*discord_.message(backlog_, post), before);

  // Cancel: the post goes, the Bag stays.
  const auto cancelled = answered(press(pat_, post, "tess:mcancel:" + pat));
  EXPECT_EQ(cancelled.callbacks[0]["type"], 4);
  EXPECT_EQ(cancelled.callbacks[0]["data"]["content"],
            "Staging cancelled. Your Targets are untouched — re-open with /new-milestone or /pick-milestone.");
  EXPECT_EQ(cancelled.callbacks[0]["data"]["flags"], 64);
  // The post's deletion follows the answer.
  EXPECT_TRUE(wait_until([&] { return !discord_.message(backlog_, post); }, std::chrono::seconds(30))) << log();
  EXPECT_EQ(bag_reactions(1), (std::vector<std::uint64_t>{discord_.bot_id(), pat_}));
  EXPECT_TRUE(github_.sub_issue_ids("acme", "widgets", 30).empty());
}

}  // namespace
}  // namespace tess::e2e
