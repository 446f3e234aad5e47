/*
 * Tests how modal submissions that edit an issue are handled: each test builds a submission, hands
 * it to on_interaction on the hub, and then reads the recorded replies, GitHub PATCH bodies, board
 * cycles and reactions. The ModalSubmitTest helpers shape a submission the way Discord delivers
 * one, with each input in its own action row and the Backlog card message attached. Together the
 * tests cover a successful edit, inputs wrapped in labels and read from raw JSON, which input ids
 * count, the checks made before any write, a failing write, when no mark is set, and modal ids
 * that get no answer.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "discord/events.hpp"
#include "interactions/card_controls.hpp"
#include "interactions/dispatch.hpp"
#include "unit/interactions/controls_fixture.hpp"

namespace tess::interactions::test {
namespace {

class ModalSubmitTest : public ControlsTest {
 protected:
  // A text input as a modal submission carries it.
  static discord::Component input(std::string id, std::optional<std::string> value) {
    discord::Component c = discord::text_input(std::move(id), "");
    c.label.reset();
    c.style.reset();
    c.value = std::move(value);
    return c;
  }

  // A channel of 0 means the Backlog thread. Only kTessarist is given kRole, so passing any other
  // user exercises the role check. The Backlog card is attached as the interaction's message so
  // the handler has a card to mark.
  discord::Interaction submit(std::string custom_id, std::vector<discord::Component> inputs,
                              std::uint64_t user = kTessarist, std::uint64_t channel = 0) const {
    discord::Interaction in =
        interaction(discord::interaction_type::kModalSubmit, std::move(custom_id), channel == 0 ? backlog() : channel,
                    user, user == kTessarist ? std::vector<std::uint64_t>{kRole} : std::vector<std::uint64_t>{});
    for (auto& c : inputs) in.data->components.push_back(discord::ActionRow{{std::move(c)}});
    in.message = card_message(card_, card_id_, backlog());
    return in;
  }
};

// The cycle hook looks at the card while the cycle runs, so marked_during_cycle shows the 🔄
// reaction was already in place then. The later remove_own_reaction count shows it was taken off
// once afterwards.
TEST_F(ModalSubmitTest, AnEditIsWrittenAndTheBoardRefreshedWithoutAMessage) {
  bool marked_during_cycle = false;
  hub_.run_cycle = [&](const board::ProjectBoard& p, const Identity& who) {
    const auto card = memory_->message(backlog(), card_id_);
    marked_during_cycle = card && !card->reactions.empty() && card->reactions[0].emoji == "🔄";
    record_cycle("ran", p, who);
  };
  on_interaction(hub_, submit("tess:editmodal:acme/widgets#12",
                              {input("title", "Quicker search"), input("body", "Now with an index.")}));
  // A single respond with type 6 and no follow-up: a successful edit is acknowledged without
  // posting a message.
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", {{"type", 6}}, "9001"}}));
  // Both inputs end up in one PATCH body, not in one request per field.
  EXPECT_EQ(github_bodies("PATCH", "/repos/acme/widgets/issues/12"),
            (std::vector<fakes::Json>{{{"title", "Quicker search"}, {"body", "Now with an index."}}}));
  EXPECT_TRUE(marked_during_cycle);
  EXPECT_EQ(cycles(), (std::vector<CycleSeen>{{"ran", "acme/widgets", {kBot, kOwner}}}));
  EXPECT_EQ(memory_->calls_of("remove_own_reaction").size(), 1U);
}

// Discord may put each input of the modal into a label rather than an action
// row; read by the daemon's own reader, the edit is the same.
TEST_F(ModalSubmitTest, AnEditWhoseInputsComeInLabelsIsWrittenAlike) {
  // The inputs sit in each wrapper's "component" field, not in an action row's components list.
  // Braces are doubled because fmt::format reads single braces as placeholders.
  const std::string text = fmt::format(
      R"({{"id": "{}", "application_id": "{}", "type": 5, "token": "tok", "guild_id": "{}", "channel_id": "{}",
          "member": {{"user": {{"id": "{}", "username": "pat"}}, "roles": ["{}"]}},
          "data": {{"custom_id": "tess:editmodal:acme/widgets#12", "components": [
            {{"type": 18, "id": 1, "component": {{"type": 4, "id": 2, "custom_id": "title", "value": "Quicker search"}}}},
            {{"type": 18, "id": 3, "component": {{"type": 4, "id": 4, "custom_id": "body", "value": "Indexed."}}}}]}}}})",
      kInteraction, kApplication, kGuild, backlog(), kTessarist, kRole);
  const auto parsed = json::parse(text);
  // On failure, the full error chain is printed so a broken payload shows where parsing stopped.
  ASSERT_TRUE(parsed) << parsed.error().full();
  auto in = discord::read_interaction(*parsed);
  ASSERT_TRUE(in) << in.error().full();
  // The parsed interaction has no message, so the card is attached by hand, as submit does.
  in->message = card_message(card_, card_id_, backlog());
  on_interaction(hub_, *in);
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", {{"type", 6}}, "9001"}}));
  EXPECT_EQ(github_bodies("PATCH", "/repos/acme/widgets/issues/12"),
            (std::vector<fakes::Json>{{{"title", "Quicker search"}, {"body", "Indexed."}}}));
}

TEST_F(ModalSubmitTest, InputsAreReadByTheirIds) {
  struct Case {
    const char* name;
    std::vector<discord::Component> inputs;
    std::vector<fakes::Json> patches;
  };
  // Blank-only titles are dropped but an empty body is still sent; with a repeated id the last
  // value wins; a missing value leaves the field out; ids are matched case-sensitively and unknown
  // ones are ignored. An empty patches list means no PATCH at all.
  const Case cases[] = {
      {"a blank title is left as it is; an empty body is written",
       {input("title", "   "), input("body", "")},
       {{{"body", ""}}}},
      {"a later input of the same id wins",
       {input("title", "First"), input("title", "Second")},
       {{{"title", "Second"}}}},
      {"an input without a value is absent", {input("title", std::nullopt), input("body", "B")}, {{{"body", "B"}}}},
      {"other ids are not read", {input("Title", "x"), input("summary", "y")}, {}},
  };
  for (const auto& c : cases) {
    // Logs are cleared on each pass so every case sees only its own calls.
    github_.clear_log();
    replies_->clear();
    on_interaction(hub_, submit("tess:editmodal:acme/widgets#12", c.inputs));
    EXPECT_EQ(github_bodies("PATCH", "/repos/acme/widgets/issues/12"), c.patches) << c.name;
    // Even a submission with nothing to write is acknowledged with the type 6 reply.
    EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", {{"type", 6}}, "9001"}})) << c.name;
  }
}

TEST_F(ModalSubmitTest, TheSubmissionIsCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    discord::Interaction in;
  };
  const std::vector<discord::Component> inputs{input("title", "Hijacked")};
  // Each case fails exactly one check: the caller's role, the channel belonging to a Project, or
  // the repository matching the channel's Project.
  const Case cases[] = {
      {"a person without the role", submit("tess:editmodal:acme/widgets#12", inputs, kStranger)},
      {"a channel of no Project", submit("tess:editmodal:acme/widgets#12", inputs, kTessarist, 999999)},
      {"another repository than the channel's Project", submit("tess:editmodal:acme/gadgets#1", inputs)},
  };
  // The gadgets issue exists, so the third case is refused for the mismatch and not because the
  // issue is missing. The log is cleared so this setup call is not counted.
  github_.add_issue("acme", "gadgets", {{"title", "Gadget"}});
  github_.clear_log();
  for (const auto& c : cases) {
    replies_->clear();
    on_interaction(hub_, c.in);
    EXPECT_EQ(replies(),
              (std::vector<ReplySeen>{{"respond", private_message_json("Tessarist capability required."), "9001"}}))
        << c.name;
  }
  // None of the refused submissions reached GitHub or wrote to the board.
  EXPECT_TRUE(github_calls().empty());
  EXPECT_TRUE(board_writes().empty());
}

TEST_F(ModalSubmitTest, AFailedWriteIsSentAsAPrivateFollowUp) {
  // The first edit succeeds and runs one cycle; then the token is removed, so the second edit's
  // write fails.
  on_interaction(hub_, submit("tess:editmodal:acme/widgets#12", {input("title", "New")}));
  replies_->clear();
  github_token_ = false;
  on_interaction(hub_, submit("tess:editmodal:acme/widgets#12", {input("title", "Newer")}));
  // The type 6 acknowledgement comes before the write, so the failure can only be reported as a
  // private follow-up.
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{
                           {"respond", {{"type", 6}}, "9001"},
                           {"follow_up", private_body_json("GitHub write failed: no GitHub token found"), "8001"}}));
  EXPECT_EQ(cycles().size(), 1U) << "only the first, successful edit ran a cycle";
}

// Marking needs both the card message and a known identity. Dropping either one still writes the
// edit: the title shows the identity-less second submission was applied.
TEST_F(ModalSubmitTest, WithoutTheCardMessageOrBeforeReadyThereIsNoMark) {
  discord::Interaction in = submit("tess:editmodal:acme/widgets#12", {input("title", "New")});
  in.message.reset();
  on_interaction(hub_, in);
  set_identity(std::nullopt);
  on_interaction(hub_, submit("tess:editmodal:acme/widgets#12", {input("title", "Newer")}));
  EXPECT_TRUE(memory_->calls_of("add_reaction").empty());
  EXPECT_EQ(issue(12).title, "Newer");
}

TEST_F(ModalSubmitTest, OtherModalsGetNoReply) {
  // None of these ids is a complete edit-modal id with repository and number; each gets no reply
  // and causes no GitHub call.
  for (const char* id : {"tess:mnew:", "tess:mnew:+", "tess:mnew:-42", "tess:editmodal:acme/widgets",
                         "tess:editmodal:", "tess:edit:acme/widgets#12", "x"}) {
    on_interaction(hub_, submit(id, {input("title", "Milestone")}));
  }
  EXPECT_TRUE(replies().empty());
  EXPECT_TRUE(github_calls().empty());
}

}  // namespace
}  // namespace tess::interactions::test
