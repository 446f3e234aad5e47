// `tessary daemon run` against the fake Discord and the fake GitHub: the
// card controls, the edit modal and `#edit` replies, with every interaction
// delivered through the fake gateway as Discord would deliver it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/daemon_node.hpp"
#include "e2e/discord_daemon_node.hpp"
#include "fakes/fake_discord.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using fakes::Json;

class E2eDaemonControls : public WidgetsDaemonNode {
 protected:
  void SetUp() override {
    WidgetsDaemonNode::SetUp();
    for (int i = 1; i < 12; ++i)
      github_.add_issue("acme", "widgets", {{"title", "Old " + std::to_string(i)}, {"state", "closed"}});
    github_.add_issue(
        "acme", "widgets",
        {{"title", "Faster search"}, {"body", "Search is slow."}, {"labels", {"type: FEATURE", "state: BACKLOG"}}});
    pat_ = discord_.add_user("pat");
    role_ = discord_.add_role("tessarist:_widgets");
    discord_.add_member(pat_, std::nullopt, {role_});
    sam_ = discord_.add_user("sam");
    discord_.add_member(sam_, std::nullopt, {});
  }
  // The card of #12 that the cycle keeps in the thread; 0 while there is none.
  std::uint64_t card_in(std::uint64_t thread) const {
    for (const auto& message : discord_.history(thread)) {
      const Json embeds = message.value("embeds", Json::array());
      if (embeds.empty()) continue;
      const std::string footer = embeds[0].value("footer", Json::object()).value("text", "");
      if (footer.starts_with("acme/widgets#12 ")) return std::stoull(message["id"].get<std::string>());
    }
    return 0;
  }
  std::uint64_t wait_for_card(std::uint64_t thread) {
    std::uint64_t id = 0;
    EXPECT_TRUE(wait_until([&] { return (id = card_in(thread)) != 0; }, 30s)) << log();
    return id;
  }
  // The daemon, once its first cycle has boarded #12 in Backlog: the Backlog
  // thread and the card (0 when either is missing).
  struct Boarded {
    std::unique_ptr<Spawned> daemon;
    std::uint64_t backlog = 0;
    std::uint64_t card = 0;
  };
  Boarded start_boarded() {
    Boarded boarded{start_daemon()};
    EXPECT_TRUE(wait_for_line("poll loop started (1 projects, 600s)")) << log();
    boarded.backlog = thread_named("Backlog 0");
    EXPECT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
    if (boarded.backlog != 0) boarded.card = wait_for_card(boarded.backlog);
    return boarded;
  }
  fakes::InteractionRecord press(std::uint64_t channel, std::uint64_t message_id, const std::string& custom_id,
                                 std::uint64_t user = 0) {
    return deliver(3, channel, user == 0 ? pat_ : user, message_id, {{"custom_id", custom_id}, {"component_type", 2}});
  }
  fakes::InteractionRecord choose(std::uint64_t channel, std::uint64_t menu, const std::string& custom_id,
                                  const std::string& value) {
    return deliver(3, channel, pat_, menu, {{"custom_id", custom_id}, {"component_type", 3}, {"values", {value}}});
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> names;
    const Json issue = *github_.issue("acme", "widgets", 12);
    for (const auto& label : issue["labels"]) names.push_back(label["name"]);
    return names;
  }

  // An "#edit" message in the thread replying to `replied` (a message JSON).
  std::uint64_t edit_reply(std::uint64_t thread, std::uint64_t author, const std::string& text, const Json& replied) {
    const std::uint64_t id = discord_.add_human_message(thread, author, text);
    const Json roles = (*discord_.member(author))["roles"];
    gateway_->dispatch("MESSAGE_CREATE", {{"id", std::to_string(id)},
                                          {"channel_id", std::to_string(thread)},
                                          {"guild_id", std::to_string(discord_.guild_id())},
                                          {"author", {{"id", std::to_string(author)}, {"username", "someone"}}},
                                          {"member", {{"roles", roles}}},
                                          {"content", text},
                                          {"type", 19},
                                          {"referenced_message", replied}});
    return id;
  }

  std::uint64_t pat_ = 0;
  std::uint64_t sam_ = 0;
  std::uint64_t role_ = 0;
};

TEST_F(E2eDaemonControls, CardControlsModalAndEditRepliesDriveTheRequest) {
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("poll loop started (1 projects, 600s)")) << log();
  const std::uint64_t backlog = thread_named("Backlog 0");
  std::uint64_t wip = thread_named("WIP 0");
  ASSERT_NE(backlog * wip, 0U);
  // The first cycle boards #12 in Backlog.
  ASSERT_TRUE(wait_for_line("cycle: ⚙widgets end")) << log();
  const std::uint64_t card = wait_for_card(backlog);
  ASSERT_NE(card, 0U);

  // Change State: a private menu of the six other States.
  const auto opened = answered(press(backlog, card, "tess:state:acme/widgets#12"));
  ASSERT_EQ(opened.callbacks[0]["type"], 4);
  EXPECT_EQ(opened.callbacks[0]["data"]["flags"], 64);
  const Json select = opened.callbacks[0]["data"]["components"][0]["components"][0];
  std::vector<std::string> offered;
  for (const auto& option : select["options"]) offered.push_back(option["value"]);
  EXPECT_EQ(offered, (std::vector<std::string>{"eval", "wip", "acceptance", "done", "cut", "shelved"}));
  ASSERT_TRUE(opened.original);
  const std::string stateset = select["custom_id"];
  EXPECT_EQ(stateset, "tess:stateset-" + std::to_string(card) + ":acme/widgets#12");

  // "wip": the answer at once, 🔄 on the card, the write, the cycle, the answer gone.
  discord_.clear_log();
  const auto moved = answered(choose(backlog, *opened.original, stateset, "wip"));
  EXPECT_EQ(moved.callbacks[0]["type"], 7);
  EXPECT_EQ(moved.callbacks[0]["data"]["content"], "#12 → wip …");
  ASSERT_TRUE(wait_until([&] { return !discord_.message_by_id(*opened.original); }, 30s)) << log();
  EXPECT_EQ(labels(), (std::vector<std::string>{"type: FEATURE", "state: WIP"}));
  std::vector<std::string> marks;
  for (const auto& request : discord_.requests())
    if (request.path.find("/reactions/%F0%9F%94%84/@me") != std::string::npos)
      marks.push_back(request.method + " " + request.path);
  const std::string mark_path =
      "/channels/" + std::to_string(backlog) + "/messages/" + std::to_string(card) + "/reactions/%F0%9F%94%84/@me";
  EXPECT_EQ(marks, (std::vector<std::string>{"PUT " + mark_path, "DELETE " + mark_path}));
  EXPECT_TRUE(discord_.reaction_users(card, "🔄").empty());
  // The cycle that ran before the answer was deleted moved the card to WIP.
  const std::uint64_t wip_card = card_in(wip);
  ASSERT_NE(wip_card, 0U) << log();
  EXPECT_EQ(card_in(backlog), 0U);

  // "cut" asks first; a hand-made Confirm for "greenlit" is refused.
  const auto menu2 = answered(press(wip, wip_card, "tess:state:acme/widgets#12"));
  const std::string stateset2 = "tess:stateset-" + std::to_string(wip_card) + ":acme/widgets#12";
  const auto cut = answered(choose(wip, *menu2.original, stateset2, "cut"));
  EXPECT_EQ(cut.callbacks[0]["data"]["content"], "#12 → cut is destroy-or-decline. Click to confirm.");
  EXPECT_EQ(cut.callbacks[0]["data"]["components"][0]["components"][0]["label"], "Confirm CUT");
  const auto greenlit =
      answered(press(wip, *menu2.original, "tess:stateok-greenlit-" + std::to_string(wip_card) + ":acme/widgets#12"));
  EXPECT_EQ(greenlit.callbacks[0]["data"]["content"],
            "#12 is a Request — greenlight is milestone-level only: `state <milestone> greenlit` cascades to its "
            "sub-issues");

  // The current State: the private message ends with the refusal.
  const auto again = answered(choose(wip, *menu2.original, stateset2, "wip"));
  ASSERT_TRUE(wait_until(
      [&] {
        const auto shown = discord_.message_by_id(*menu2.original);
        return shown && shown->value("content", "") == "GitHub write failed: #12 is already wip — nothing to change";
      },
      30s))
      << log();
  EXPECT_EQ(again.callbacks[0]["data"]["content"], "#12 → wip …");

  // Needs Operator on a WIP Request: acknowledged, then the refusal privately.
  const auto flag = answered(press(wip, wip_card, "tess:needs-operator:acme/widgets#12"));
  EXPECT_EQ(flag.callbacks[0], (Json{{"type", 6}}));
  ASSERT_TRUE(wait_until([&] { return !discord_.interaction(flag.id)->followups.empty(); }, 30s)) << log();
  const auto refusal = discord_.message_by_id(discord_.interaction(flag.id)->followups[0]);
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["content"], "flag: NEEDS-OPERATOR exists only in Backlog/Eval — #12 is state: WIP");
  EXPECT_EQ((*refusal)["flags"], 64);

  // Edit: the modal, then its submission rewrites the title and refreshes the card.
  const auto edit = answered(press(wip, wip_card, "tess:edit:acme/widgets#12"));
  EXPECT_EQ(edit.callbacks[0]["type"], 9);
  EXPECT_EQ(edit.callbacks[0]["data"]["title"], "Edit #12");
  EXPECT_EQ(edit.callbacks[0]["data"]["components"][0]["components"][0]["value"], "Faster search");
  const auto submitted = answered(deliver(
      5, wip, pat_, wip_card,
      {{"custom_id", "tess:editmodal:acme/widgets#12"},
       {"components",
        {{{"type", 1}, {"components", {{{"type", 4}, {"custom_id", "title"}, {"value", "Quicker search"}}}}}}}}));
  EXPECT_EQ(submitted.callbacks[0], (Json{{"type", 6}}));
  ASSERT_TRUE(wait_until([&] { return (*github_.issue("acme", "widgets", 12))["title"] == "Quicker search"; }, 30s))
      << log();

  // Someone without the capability, and a control of another repository.
  const auto stranger = answered(press(wip, wip_card, "tess:state:acme/widgets#12", sam_));
  EXPECT_EQ(stranger.callbacks[0]["data"]["content"], "Tessarist capability required.");
  const auto foreign = press(wip, wip_card, "tess:needs-operator:acme/gadgets#12");

  // An "#edit" reply to the card: ✅ and a cycle that refreshes it.
  const std::uint64_t card_now = wip_card;
  const std::uint64_t reply = discord_.add_human_message(wip, pat_, "#edit Quickest search");
  gateway_->dispatch("MESSAGE_CREATE", {{"id", std::to_string(reply)},
                                        {"channel_id", std::to_string(wip)},
                                        {"guild_id", std::to_string(discord_.guild_id())},
                                        {"author", {{"id", std::to_string(pat_)}, {"username", "pat"}}},
                                        {"member", {{"roles", {std::to_string(role_)}}}},
                                        {"content", "#edit Quickest search"},
                                        {"type", 19},
                                        {"referenced_message", *discord_.message_by_id(card_now)}});
  ASSERT_TRUE(wait_until([&] { return discord_.reaction_users(reply, "✅").size() == 1; }, 30s)) << log();
  EXPECT_EQ((*github_.issue("acme", "widgets", 12))["title"], "Quickest search");

  EXPECT_TRUE(discord_.interaction(foreign.id)->callbacks.empty()) << "no answer to another repository's id";
  EXPECT_EQ(github_.issue("acme", "gadgets", 12), std::nullopt);
  daemon->kill();
}

TEST_F(E2eDaemonControls, WhatGetsNoAnswerAndTheEditRepliesRefusals) {
  auto [daemon, backlog, card] = start_boarded();
  ASSERT_NE(card, 0U);
  const std::uint64_t elsewhere = discord_.add_text_channel("general");

  // No answer: a slash command named in another case, a press in a channel of no Project.
  const auto command = deliver(2, backlog, pat_, 0, {{"id", "1"}, {"name", "Request"}, {"type", 1}});
  const auto outside = press(elsewhere, card, "tess:state:acme/widgets#12");

  // "#edit" replies: a stranger 🚫, nothing to change ❓, a failing job ❌;
  // a person's message with a "ref:" line and a card of another repository get nothing.
  const Json card_json = *discord_.message_by_id(card);
  const std::uint64_t by_stranger = edit_reply(backlog, sam_, "#edit Hijacked", card_json);
  const std::uint64_t empty = edit_reply(backlog, pat_, "#edit", card_json);
  Json missing = card_json;
  missing["embeds"][0]["footer"]["text"] = "acme/widgets#404 · gone";
  const std::uint64_t failing = edit_reply(backlog, pat_, "#edit New title", missing);
  const std::uint64_t human = discord_.add_human_message(backlog, sam_, "see\nref: acme/widgets#12");
  const std::uint64_t to_human = edit_reply(backlog, pat_, "#edit New title", *discord_.message_by_id(human));
  Json foreign = card_json;
  foreign["embeds"][0]["footer"]["text"] = "acme/gadgets#12 · Backlog";
  const std::uint64_t to_foreign = edit_reply(backlog, pat_, "#edit New title", foreign);

  ASSERT_TRUE(wait_until([&] { return discord_.reaction_users(by_stranger, "🚫").size() == 1; }, 30s)) << log();
  ASSERT_TRUE(wait_until([&] { return discord_.reaction_users(empty, "❓").size() == 1; }, 30s)) << log();
  ASSERT_TRUE(wait_until([&] { return discord_.reaction_users(failing, "❌").size() == 1; }, 30s)) << log();
  // The events are handled at the same time; a later marker shows the quiet ones are done.
  const auto marker = answered(press(backlog, card, "tess:state:acme/widgets#12", sam_));
  EXPECT_EQ(marker.callbacks[0]["data"]["content"], "Tessarist capability required.");
  for (const std::uint64_t quiet : {to_human, to_foreign})
    for (const char* emoji : {"✅", "❌", "❓", "🚫"}) EXPECT_TRUE(discord_.reaction_users(quiet, emoji).empty());
  EXPECT_TRUE(discord_.interaction(command.id)->callbacks.empty());
  EXPECT_TRUE(discord_.interaction(outside.id)->callbacks.empty());
  EXPECT_EQ((*github_.issue("acme", "widgets", 12))["title"], "Faster search");
  daemon->kill();
}

// An admin renames the Tessarist role: Discord's GUILD_ROLE_UPDATE reaches
// the role names the daemon keeps, so Pat's next press is refused at once,
// with no listing of the roles and no cycle (the interval here is 600 s);
// the name given back grants again.
TEST_F(E2eDaemonControls, ARoleRenamedOnDiscordDecidesThePressesAfterIt) {
  auto [daemon, backlog, card] = start_boarded();
  ASSERT_NE(card, 0U);
  const auto pat_opens_the_menu = [&] {
    const Json answer = answered(press(backlog, card, "tess:state:acme/widgets#12")).callbacks[0];
    return answer["data"].contains("components");
  };
  const auto rename = [&](const std::string& name) {
    gateway_->dispatch("GUILD_ROLE_UPDATE", {{"guild_id", std::to_string(discord_.guild_id())},
                                             {"role", discord_.rename_role(role_, name)}});
  };
  const auto roles_listings = [&] {
    const std::string path = "/guilds/" + std::to_string(discord_.guild_id()) + "/roles";
    std::size_t n = 0;
    for (const auto& request : discord_.requests()) n += request.method == "GET" && request.path == path ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(pat_opens_the_menu());
  const std::size_t listings = roles_listings();

  // The daemon applies a role event as it reads it from the gateway, so a
  // press sent after the event is judged by the new name.
  rename("former tessarists");
  EXPECT_TRUE(wait_until([&] { return !pat_opens_the_menu(); }, 10s)) << log();
  rename("tessarist:_widgets");
  EXPECT_TRUE(wait_until([&] { return pat_opens_the_menu(); }, 10s)) << log();
  EXPECT_EQ(roles_listings(), listings);
  daemon->kill();
}

// GitHub holds the Edit button's issue read for 5 s: the press gets Edit's
// failure answer at its deadline instead of Discord's "interaction failed",
// and a Needs Operator press made meanwhile is answered at once.
TEST_F(E2eDaemonControls, AnEditPressWhoseGitHubReadIsSlowGetsItsFailureInTime) {
  auto [daemon, backlog, card] = start_boarded();
  ASSERT_NE(card, 0U);

  // Every read of the issue is held, the Needs Operator job's too: which of
  // the two presses reaches GitHub first is the machine's choice.
  github_.script({.method = "GET",
                  .path = "/repos/acme/widgets/issues/12",
                  .delay = std::chrono::seconds(5),
                  .times = 4,
                  .pass_through = true});
  const auto edit = press(backlog, card, "tess:edit:acme/widgets#12");
  const auto flag = answered(press(backlog, card, "tess:needs-operator:acme/widgets#12"));
  EXPECT_EQ(flag.callbacks[0], (Json{{"type", 6}}));
  const auto failed = answered(edit);
  EXPECT_EQ(failed.callbacks[0]["type"], 4);
  EXPECT_EQ(failed.callbacks[0]["data"]["content"], "GitHub read failed: GitHub did not answer in time");
  EXPECT_EQ(failed.callbacks[0]["data"]["flags"], 64);
  daemon->kill();
}

// Two INTERACTION_CREATE frames no reader could walk: options nested 20,000
// deep (680 KB), and an option value of 100,000 nested brackets. Each is
// logged as an event that failed; the daemon lives on and answers the press
// that follows, whose data carries the component's own number as Discord
// sends it.
TEST_F(E2eDaemonControls, FramesNestedTooDeepAreLoggedAndThePressAfterThemIsAnswered) {
  auto [daemon, backlog, card] = start_boarded();
  ASSERT_NE(card, 0U);

  // The interaction around a "data" given as text.
  const auto interaction_with = [&](const std::string& data) {
    const Json envelope = {{"id", std::to_string(discord_.next_id())},
                           {"application_id", std::to_string(discord_.application_id())},
                           {"type", 2},
                           {"token", "deep-token"},
                           {"guild_id", std::to_string(discord_.guild_id())},
                           {"channel_id", std::to_string(backlog)},
                           {"member", *discord_.member(pat_)}};
    std::string text = envelope.dump();
    text.pop_back();
    return text + R"(,"data":{"id":")" + std::to_string(discord_.next_id()) +
           R"(","name":"request","type":1,"options":)" + data + "}}";
  };
  std::string options;
  for (int i = 0; i < 20000; ++i) options += R"([{"name":"n","type":1,"options":)";
  options += "[]";
  for (int i = 0; i < 20000; ++i) options += "}]";
  ASSERT_GT(options.size(), 680000U);
  const std::string brackets = std::string(100000, '[') + std::string(100000, ']');
  gateway_->dispatch_text("INTERACTION_CREATE", interaction_with(options));
  gateway_->dispatch_text("INTERACTION_CREATE",
                          interaction_with(R"([{"name":"n","type":4,"value":)" + brackets + "}]"));

  const Json data = {{"custom_id", "tess:state:acme/widgets#12"}, {"component_type", 2}, {"id", 2}};
  const auto pressed = answered(deliver(3, backlog, pat_, card, data));
  EXPECT_EQ(pressed.callbacks[0]["type"], 4);
  EXPECT_EQ(pressed.callbacks[0]["data"]["flags"], 64);
  const auto too_deep = [&] {
    std::size_t lines = 0;
    for (const auto& line : log_lines())
      if (line.starts_with("gateway event INTERACTION_CREATE failed: JSON nesting deeper than 64 levels at byte "))
        ++lines;
    return lines;
  };
  EXPECT_EQ(too_deep(), 2U) << log();
  daemon->kill();
}

}  // namespace
}  // namespace tess::e2e
