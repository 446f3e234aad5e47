#include "interactions/card_controls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "interactions/dispatch.hpp"
#include "requests/reserved_labels.hpp"
#include "unit/interactions/controls_fixture.hpp"

namespace tess::interactions::test {
namespace {

using Call = fakes::MemoryBoard::Call;

TEST(EditBodyPrefill, CutAt3900BytesOnACharacterBoundary) {
  EXPECT_EQ(truncate_edit_body(""), "");
  EXPECT_EQ(truncate_edit_body(std::string(3900, 'a')), std::string(3900, 'a'));
  EXPECT_EQ(truncate_edit_body(std::string(5000, 'a')), std::string(3900, 'a'));
  // "é" is two bytes and "🔄" four; the cut backs off to the start of the
  // character that byte 3900 falls in.
  EXPECT_EQ(truncate_edit_body(std::string(3899, 'a') + "é" + "tail"), std::string(3899, 'a'));
  EXPECT_EQ(truncate_edit_body(std::string(3898, 'a') + "é" + "tail"), std::string(3898, 'a') + "é");
  EXPECT_EQ(truncate_edit_body(std::string(3897, 'a') + "🔄" + std::string(1000, 'b')), std::string(3897, 'a'));
  EXPECT_EQ(truncate_edit_body(std::string(3896, 'a') + "🔄" + "b"), std::string(3896, 'a') + "🔄");
}

TEST(DestroyOrDecline, ExactlyCutAndShelved) {
  for (const char* word : {"cut", "shelved"}) EXPECT_TRUE(is_destroy_or_decline(word)) << word;
  for (const char* word : {"Cut", "SHELVED", "wip", "done", "", "cut "})
    EXPECT_FALSE(is_destroy_or_decline(word)) << word;
}

TEST_F(ControlsTest, PingsAutocompletionAndCommandsOfNoHandlerGetNoReply) {
  for (const std::uint32_t type : {discord::interaction_type::kPing, discord::interaction_type::kAutocomplete, 99U}) {
    discord::Interaction in = interaction(type, "tess:state:acme/widgets#12", backlog(), kTessarist, {kRole});
    on_interaction(hub_, in);
  }
  for (const char* name : {"Request", "New-milestone", "x"}) {
    discord::Interaction in =
        interaction(discord::interaction_type::kApplicationCommand, "", project_.channel_id, kTessarist, {kRole});
    in.data->custom_id.reset();
    in.data->name = name;
    on_interaction(hub_, in);
  }
  EXPECT_TRUE(replies().empty());
  EXPECT_TRUE(github_calls().empty());
}

TEST_F(ControlsTest, WhoAndWhereAControlActs) {
  struct Case {
    const char* name;
    std::string id;
    std::uint64_t channel;
    std::uint64_t user;
    std::vector<std::uint64_t> roles;
    bool provisioned;
    std::vector<json::Value> replies;  // the responses sent
  };
  const std::string menu = "tess:state:acme/widgets#12";
  const json::Value refused = private_message_json("Tessarist capability required.");
  const std::vector<json::Value> none;
  const board::Board board = *board_;
  const Case cases[] = {
      {"an id outside the grammar", "hello", backlog(), kTessarist, {kRole}, true, none},
      {"an upper-case prefix", "TESS:state:acme/widgets#12", backlog(), kTessarist, {kRole}, true, none},
      {"an upper-case action", "tess:Edit:acme/widgets#12", backlog(), kTessarist, {kRole}, true, none},
      {"no number", "tess:edit:acme/widgets#", backlog(), kTessarist, {kRole}, true, none},
      {"an unknown action", "tess:frob:acme/widgets#12", backlog(), kTessarist, {kRole}, true, none},
      {"a staging id without its owner", "tess:mcancel:", backlog(), kTessarist, {kRole}, true, none},
      {"a channel of no Project", menu, 999999, kTessarist, {kRole}, true, none},
      {"before provisioning", menu, backlog(), kTessarist, {kRole}, false, none},
      {"another repository than the channel's Project",
       "tess:needs-operator:acme/gadgets#12",
       backlog(),
       kTessarist,
       {kRole},
       true,
       none},
      {"a repository only differing in case",
       "tess:needs-operator:Acme/widgets#12",
       backlog(),
       kTessarist,
       {kRole},
       true,
       none},
      {"this Project's id in another Project's channel",
       "tess:needs-operator:acme/widgets#12",
       other_.state_threads.front().second,
       kStranger,
       {2},
       true,
       none},
      {"a person without the role", menu, backlog(), kStranger, {}, true, {refused}},
      {"another Project's Tessarist", menu, backlog(), kStranger, {2}, true, {refused}},
      {"an unknown action, without the role", "tess:frob:acme/widgets#12", backlog(), kStranger, {}, true, {refused}},
  };
  for (const auto& c : cases) {
    replies_->clear();
    set_board(c.provisioned ? std::optional(board) : std::nullopt);
    discord::Interaction in =
        interaction(discord::interaction_type::kMessageComponent, c.id, c.channel, c.user, c.roles);
    in.message = card_message(card_, card_id_, backlog());
    on_interaction(hub_, in);
    std::vector<json::Value> sent;
    for (const auto& reply : replies()) sent.push_back(reply.body);
    EXPECT_EQ(sent, c.replies) << c.name;
  }
  EXPECT_TRUE(github_calls().empty()) << "nothing was read or written";
  EXPECT_TRUE(cycles().empty());
}

TEST_F(ControlsTest, TheOwnerActsWithoutTheRole) {
  on_interaction(hub_, press("tess:state:acme/widgets#12", kOwner));
  ASSERT_EQ(replies().size(), 1U);
  EXPECT_EQ(replies()[0].body["type"], 4);
  EXPECT_TRUE(replies()[0].body["data"].contains("components"));
}

TEST_F(ControlsTest, ChangeStateOpensAPrivateMenuOfTheOtherSixStates) {
  on_interaction(hub_, press("tess:state:acme/widgets#12"));
  ASSERT_EQ(replies().size(), 1U);
  const json::Value body = replies()[0].body;
  EXPECT_EQ(body["type"], 4);
  EXPECT_EQ(body["data"]["flags"], 64);
  EXPECT_FALSE(body["data"].contains("content")) << "the menu has no text";
  ASSERT_EQ(body["data"]["components"].size(), 1U);
  const json::Value& select = body["data"]["components"][0]["components"][0];
  EXPECT_EQ(select["type"], 3);
  EXPECT_EQ(select["custom_id"], fmt::format("tess:stateset-{}:acme/widgets#12", card_id_));
  EXPECT_EQ(select["placeholder"], "New State for #12");
  EXPECT_FALSE(select.contains("min_values"));
  EXPECT_FALSE(select.contains("max_values"));
  std::vector<std::string> labels;
  for (const auto& option : select["options"]) {
    labels.push_back(option["label"]);
    EXPECT_EQ(option["value"], text::ascii_lower(option["label"].get<std::string>().substr(7)));
    const auto reserved = requests::reserved_label(option["label"].get<std::string>());
    ASSERT_TRUE(reserved) << option;
    EXPECT_EQ(option["description"], reserved->description);
    EXPECT_FALSE(option.value("default", false));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"state: EVAL", "state: WIP", "state: ACCEPTANCE", "state: DONE",
                                              "state: CUT", "state: SHELVED"}));
  EXPECT_TRUE(github_calls().empty());
}

TEST_F(ControlsTest, AMessageWithoutACardOffersAllSevenStates) {
  discord::Interaction in = press("tess:state:acme/widgets#12");
  in.message->embeds.clear();
  on_interaction(hub_, in);
  ASSERT_EQ(replies().size(), 1U);
  std::vector<std::string> values;
  const json::Value menu = replies()[0].body;
  for (const auto& option : menu["data"]["components"][0]["components"][0]["options"])
    values.push_back(option["value"]);
  EXPECT_EQ(values, (std::vector<std::string>{"backlog", "eval", "wip", "acceptance", "done", "cut", "shelved"}));
}

TEST_F(ControlsTest, ChoosingWipMovesTheRequestUnderTheProgressMark) {
  bool marked_during_cycle = false;
  std::vector<std::string> labels_during_cycle;
  hub_.run_cycle = [&](const board::ProjectBoard& p, const Identity& who) {
    const auto card = memory_->message(backlog(), card_id_);
    marked_during_cycle = card && !card->reactions.empty() && card->reactions[0].emoji == "🔄";
    labels_during_cycle = label_names(12);
    record_cycle("ran", p, who);
  };
  std::size_t github_calls_at_answer = 99;
  replies_->on_reply([&](const ReplySeen& reply) {
    if (reply.body.is_object() && reply.body.value("type", 0) == 7) github_calls_at_answer = github_.requests().size();
  });
  on_interaction(hub_, choose({"wip"}));

  const std::vector<ReplySeen> sent = replies();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0], (ReplySeen{"respond", update_json("#12 → wip …"), "9001"}));
  EXPECT_EQ(sent[1], (ReplySeen{"delete_original", nullptr, "8001"}));
  EXPECT_EQ(github_calls_at_answer, 0U) << "the person hears before GitHub is written";
  EXPECT_TRUE(marked_during_cycle);
  EXPECT_EQ(labels_during_cycle, (std::vector<std::string>{"type: FEATURE", "state: WIP"}));
  EXPECT_EQ(issue(12).state, "open");
  EXPECT_EQ(cycles(), (std::vector<CycleSeen>{{"ran", "acme/widgets", {kBot, kOwner}}}));
  const std::vector<Call> expected{
      {"add_reaction", {std::to_string(backlog()), std::to_string(card_id_), "🔄"}, {}},
      {"remove_own_reaction", {std::to_string(backlog()), std::to_string(card_id_), "🔄"}, {}}};
  EXPECT_EQ(board_writes(), expected);
}

TEST_F(ControlsTest, CutAndShelvedAskForConfirmationFirst) {
  for (const std::string word : {"cut", "shelved"}) {
    replies_->clear();
    on_interaction(hub_, choose({word}));
    const std::string upper = word == "cut" ? "CUT" : "SHELVED";
    const json::Value expected = {
        {"type", 7},
        {"data",
         {{"content", fmt::format("#12 → {} is destroy-or-decline. Click to confirm.", word)},
          {"allowed_mentions", {{"parse", {"users"}}}},
          {"components",
           {{{"type", 1},
             {"components",
              {{{"type", 2},
                {"style", 1},
                {"label", "Confirm " + upper},
                {"custom_id", fmt::format("tess:stateok-{}-{}:acme/widgets#12", word, card_id_)}}}}}}},
          {"flags", 64}}}};
    ASSERT_EQ(replies().size(), 1U) << word;
    EXPECT_EQ(replies()[0].body, expected) << word;
  }
  EXPECT_TRUE(github_calls().empty());
  EXPECT_TRUE(cycles().empty());
}

TEST_F(ControlsTest, AConfirmedCutClosesTheRequestAsNotPlanned) {
  on_interaction(hub_, press(fmt::format("tess:stateok-cut-{}:acme/widgets#12", card_id_)));
  ASSERT_EQ(replies().size(), 2U);
  EXPECT_EQ(replies()[0].body, update_json("#12 → cut …"));
  EXPECT_EQ(replies()[1].op, "delete_original");
  const github::Issue cut = issue(12);
  EXPECT_EQ(cut.state, "closed");
  EXPECT_EQ(cut.state_reason, "not_planned");
  EXPECT_EQ(cycles().size(), 1U);
}

TEST_F(ControlsTest, RefusedStatesReplaceThePrivateMessage) {
  const std::string greenlight =
      "#12 is a Request — greenlight is milestone-level only: `state <milestone> greenlit` cascades to its sub-issues";
  struct Case {
    const char* name;
    discord::Interaction in;
    std::string text;
  };
  const Case cases[] = {
      {"greenlit chosen", choose({"greenlit"}), greenlight},
      {"a hand-made Confirm for greenlit", press(fmt::format("tess:stateok-greenlit-{}:acme/widgets#12", card_id_)),
       greenlight},
      {"an unknown word", choose({"WIP"}),
       "unknown state 'WIP' — one of backlog, eval, wip, acceptance, done, cut, shelved"},
      {"a Confirm of an unknown word", press("tess:stateok-frob-5:acme/widgets#12"),
       "unknown state 'frob' — one of backlog, eval, wip, acceptance, done, cut, shelved"},
  };
  for (const auto& c : cases) {
    replies_->clear();
    on_interaction(hub_, c.in);
    ASSERT_EQ(replies().size(), 1U) << c.name;
    EXPECT_EQ(replies()[0].body, update_json(c.text)) << c.name;
  }
  EXPECT_TRUE(github_calls().empty());
  EXPECT_TRUE(cycles().empty());
}

TEST_F(ControlsTest, AMenuEventWithoutAChoiceGetsNoReply) {
  on_interaction(hub_, choose({}));
  discord::Interaction as_button = choose({"wip"});
  as_button.data->component_type = discord::component_type::kButton;
  on_interaction(hub_, as_button);
  EXPECT_TRUE(replies().empty());
  EXPECT_TRUE(github_calls().empty());
}

TEST_F(ControlsTest, ChoosingTheCurrentStateShowsTheRefusalAndRunsNoCycle) {
  on_interaction(hub_, choose({"backlog"}));
  const std::vector<ReplySeen> sent = replies();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].body, update_json("#12 → backlog …"));
  EXPECT_EQ(sent[1].op, "edit_original");
  EXPECT_EQ(sent[1].body, (json::Value{{"content", "GitHub write failed: #12 is already backlog — nothing to change"},
                                       {"allowed_mentions", {{"parse", {"users"}}}}}));
  EXPECT_TRUE(cycles().empty());
  EXPECT_EQ(memory_->calls_of("remove_own_reaction").size(), 1U) << "the mark goes again";
  EXPECT_EQ(github_calls(), (std::vector<std::string>{"GET /repos/acme/widgets/issues/12"}));
}

TEST_F(ControlsTest, AChangeBeforeTheFirstReadyRunsWithoutTheMark) {
  set_identity(std::nullopt);
  on_interaction(hub_, choose({"wip"}));
  EXPECT_TRUE(memory_->calls_of("add_reaction").empty());
  EXPECT_EQ(label_names(12), (std::vector<std::string>{"type: FEATURE", "state: WIP"}));
  ASSERT_EQ(replies().size(), 2U);
  EXPECT_EQ(replies()[1].op, "delete_original");
}

TEST_F(ControlsTest, AMarkThatCannotBePlacedIsNotRemoved) {
  memory_->delete_message(backlog(), card_id_);
  memory_->clear_calls();
  on_interaction(hub_, choose({"wip"}));
  EXPECT_EQ(memory_->calls_of("add_reaction").size(), 1U);
  EXPECT_TRUE(memory_->calls_of("remove_own_reaction").empty());
  EXPECT_EQ(replies().back().op, "delete_original");
}

TEST_F(ControlsTest, RefusedAnswersDoNotStopTheChange) {
  replies_->fail_all(true);
  on_interaction(hub_, choose({"wip"}));
  EXPECT_EQ(label_names(12), (std::vector<std::string>{"type: FEATURE", "state: WIP"}));
  EXPECT_EQ(cycles().size(), 1U);
}

TEST_F(ControlsTest, NeedsOperatorAcknowledgesFirstThenTogglesAndStartsACycle) {
  std::size_t github_calls_at_answer = 99;
  replies_->on_reply([&](const ReplySeen&) { github_calls_at_answer = github_.requests().size(); });
  on_interaction(hub_, press("tess:needs-operator:acme/widgets#12"));
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", {{"type", 6}}, "9001"}}));
  EXPECT_EQ(github_calls_at_answer, 0U);
  EXPECT_EQ(label_names(12), (std::vector<std::string>{"type: FEATURE", "state: BACKLOG", "flag: NEEDS-OPERATOR"}));
  EXPECT_EQ(cycles(), (std::vector<CycleSeen>{{"started", "acme/widgets", {kBot, kOwner}}}));

  replies_->clear();
  on_interaction(hub_, press("tess:needs-operator:acme/widgets#12"));
  EXPECT_EQ(label_names(12), (std::vector<std::string>{"type: FEATURE", "state: BACKLOG"})) << "toggled back";
  EXPECT_EQ(cycles().size(), 2U);
}

TEST_F(ControlsTest, NeedsOperatorRefusalsAndFailuresComeAsPrivateFollowUps) {
  github_.add_issue("acme", "widgets", {{"title", "Busy"}, {"labels", {"state: WIP"}}});  // #13
  struct Case {
    const char* name;
    std::string id;
    bool token;
    std::string text;
  };
  const Case cases[] = {
      {"a Request in WIP", "tess:needs-operator:acme/widgets#13", true,
       "flag: NEEDS-OPERATOR exists only in Backlog/Eval — #13 is state: WIP"},
      {"no GitHub token", "tess:needs-operator:acme/widgets#12", false, "no GitHub token found"},
  };
  for (const auto& c : cases) {
    replies_->clear();
    github_token_ = c.token;
    on_interaction(hub_, press(c.id));
    EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", {{"type", 6}}, "9001"},
                                                 {"follow_up", private_body_json(c.text), "8001"}}))
        << c.name;
  }
  EXPECT_TRUE(cycles().empty());
  EXPECT_TRUE(github_bodies("PATCH", "/repos/acme/widgets/issues/13").empty());
}

TEST_F(ControlsTest, EditOpensTheModalPrefilledWithTheIssue) {
  // 5,000 bytes; byte 3,900 falls inside the two-byte "ü".
  const std::string body = std::string(3899, 'x') + "ü" + std::string(1099, 'y');
  ASSERT_EQ(body.size(), 5000U);
  github::GitHubClient client = *hub_.github();
  ASSERT_TRUE(client.update_issue("acme", "widgets", 12, {{"body", body}}));
  github_.clear_log();

  on_interaction(hub_, press("tess:edit:acme/widgets#12"));
  const json::Value title = {{"type", 4},  {"custom_id", "title"}, {"label", "Title"},
                             {"style", 1}, {"required", true},     {"value", "Faster search"}};
  const json::Value body_input = {{"type", 4},  {"custom_id", "body"}, {"label", "Body"},
                                  {"style", 2}, {"required", false},   {"value", std::string(3899, 'x')}};
  const json::Value rows = json::Value::array({{{"type", 1}, {"components", json::Value::array({title})}},
                                               {{"type", 1}, {"components", json::Value::array({body_input})}}});
  const json::Value expected = {
      {"type", 9},
      {"data", {{"custom_id", "tess:editmodal:acme/widgets#12"}, {"title", "Edit #12"}, {"components", rows}}}};
  ASSERT_EQ(replies().size(), 1U);
  EXPECT_EQ(replies()[0].body, expected);
  EXPECT_EQ(github_calls(), (std::vector<std::string>{"GET /repos/acme/widgets/issues/12"}));
}

TEST_F(ControlsTest, EditOfAnIssueThatCannotBeReadAnswersTheFailure) {
  on_interaction(hub_, press("tess:edit:acme/widgets#404"));
  ASSERT_EQ(replies().size(), 1U);
  EXPECT_EQ(replies()[0].body["type"], 4);
  EXPECT_EQ(replies()[0].body["data"]["flags"], 64);
  EXPECT_TRUE(replies()[0].body["data"]["content"].get<std::string>().starts_with("GitHub read failed: "))
      << replies()[0].body;

  replies_->clear();
  github_token_ = false;
  on_interaction(hub_, press("tess:edit:acme/widgets#12"));
  ASSERT_EQ(replies().size(), 1U);
  EXPECT_EQ(replies()[0].body, private_message_json("GitHub read failed: no GitHub token found"));
}

}  // namespace
}  // namespace tess::interactions::test
