// Discord drops an interaction whose first answer takes more than 3 s, and a
// GitHub job or a cycle can take much longer: every interaction is answered
// before any GitHub work, and what is left after the answer is handed over
// through the hub, not run in the step that answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/custom_ids.hpp"
#include "interactions/dispatch.hpp"
#include "unit/interactions/controls_fixture.hpp"

namespace tess::interactions::test {
namespace {

class FirstAnswerTest : public ControlsTest {
 protected:
  FirstAnswerTest() {
    hub_.after_answer = [this](std::function<void()> work) {
      ++handovers_;
      handed_ = std::move(work);
    };
    // The daemon knows the guild's roles from its earlier reads.
    hub_.role_names = std::make_shared<discord::RoleNames>();
    hub_.role_names->replace(direct_->roles(), hub_.role_names->generation());
  }

  discord::Interaction command(std::string name, std::vector<discord::InteractionOption> options = {}) const {
    discord::Interaction in =
        interaction(discord::interaction_type::kApplicationCommand, "", backlog(), kTessarist, {kRole});
    in.data->custom_id.reset();
    in.data->name = std::move(name);
    in.data->options = std::move(options);
    return in;
  }
  discord::Interaction select(std::string custom_id, std::string value) const {
    discord::Interaction in = press(std::move(custom_id));
    in.data->component_type = discord::component_type::kStringSelect;
    in.data->values = {std::move(value)};
    return in;
  }
  discord::Interaction edit_submission() const {
    discord::Interaction in =
        interaction(discord::interaction_type::kModalSubmit, board::editmodal_custom_id("acme", "widgets", 12),
                    backlog(), kTessarist, {kRole});
    discord::Component title = discord::text_input(std::string(board::kModalTitleInput), "");
    title.value = "Quicker search";
    in.data->components.push_back(discord::ActionRow{{std::move(title)}});
    in.message = card_message(card_, card_id_, backlog());
    return in;
  }

  // `/tessarist add` by the owner for a member.
  discord::Interaction tessarist_add() const {
    discord::Interaction in =
        command("tessarist", {{"add",
                               discord::option_type::kSubCommand,
                               nullptr,
                               {{"user", discord::option_type::kUser, std::to_string(kTessarist), {}, false}},
                               false}});
    in.member->user->id = kOwner;
    return in;
  }

  std::function<void()> handed_;
  int handovers_ = 0;
};

TEST_F(FirstAnswerTest, TheAnswerGoesFirstAndGitHubWorkIsHandedOver) {
  struct Case {
    const char* name;
    discord::Interaction interaction;
    int answer_type;  // Discord's callback type of the first answer
    bool hands_over;
  };
  const std::vector<Case> cases = {
      {"Needs Operator", press("tess:needs-operator:acme/widgets#12"), 6, true},
      {"a State chosen", choose({"wip"}), 7, true},
      {"a State confirmed", press(board::stateok_custom_id("acme", "widgets", 12, "cut", card_id_)), 7, true},
      {"the edit modal submitted", edit_submission(), 6, true},
      {"/request", command("request", {{"n", discord::option_type::kInteger, 12, {}, false}}), 5, true},
      {"/new-milestone", command("new-milestone"), 5, true},
      {"/pick-milestone", command("pick-milestone"), 5, true},
      {"Finalize on a pick post", press(board::mfinal_custom_id(kTessarist, board::StagingKind::Pick)), 5, true},
      {"a Milestone picked", select(board::mpick_custom_id(kTessarist), "3"), 6, true},
      // Discord calls go after the answer too: the role's grant, the post's deletion.
      {"/tessarist add", tessarist_add(), 5, true},
      {"staging Cancel", press(board::mcancel_custom_id(kTessarist)), 4, true},
      // Answers that are the whole of the handler's work.
      {"/tessary-help", command("tessary-help"), 4, false},
      {"the State menu", press("tess:state:acme/widgets#12"), 4, false},
      {"Finalize on a new post", press(board::mfinal_custom_id(kTessarist, board::StagingKind::New)), 9, false},
      {"a press without the capability", press("tess:needs-operator:acme/widgets#12", kStranger), 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replies_->clear();
    github_.clear_log();
    memory_->clear_calls();
    handovers_ = 0;
    handed_ = nullptr;
    const int listings = direct_->role_listings();

    on_interaction(hub_, c.interaction);
    const std::vector<ReplySeen> answered = replies();
    ASSERT_EQ(answered.size(), 1U);
    EXPECT_EQ(answered[0].op, "respond");
    EXPECT_EQ(answered[0].body["type"], c.answer_type);
    EXPECT_TRUE(github_calls().empty());
    EXPECT_EQ(direct_->role_listings(), listings);
    EXPECT_TRUE(board_writes().empty());
    EXPECT_EQ(handovers_, c.hands_over ? 1 : 0);
    if (!c.hands_over) continue;

    // The work handed over carries on from the answer.
    const std::size_t cycles_before = cycles().size();
    handed_();
    EXPECT_TRUE(replies().size() > 1 || !github_calls().empty() || cycles().size() > cycles_before ||
                !board_writes().empty());
    EXPECT_EQ(handovers_, 1);
  }
}

}  // namespace
}  // namespace tess::interactions::test
