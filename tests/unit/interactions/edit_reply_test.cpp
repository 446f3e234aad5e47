/*
 * Tests the `#edit` reply: `read_edit_reply` splits the text into a title and a body, and
 * `route_edit_reply` takes a member's reply to a card or a bot post, patches the GitHub issue and
 * answers only with a reaction on that reply. `EditReplyTest` builds the reply events in the
 * Backlog channel on top of `ControlsTest`'s card for Request #12. The tests then read back the
 * recorded answers, the GitHub PATCH bodies and the cycles. The cases cover a title edit, a body
 * edit, refusals shown as emoji, messages ignored without any answer, and how the Request is found
 * on the replied-to message.
 */
#include "interactions/edit_reply.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "unit/interactions/controls_fixture.hpp"

namespace tess::interactions::test {
namespace {

// The title is the rest of the first line, trimmed. The body is the remaining lines with CRLF
// turned into LF, outer blank lines dropped and each line trimmed. The prefix is matched without a
// word break, so "#editor notes" gives the title "or notes".
TEST(EditReplyText, TitleFromTheFirstLineBodyFromTheRest) {
  const std::pair<const char*, EditReplyText> cases[] = {
      {"#edit Faster search", {"Faster search", ""}},
      {"#edit\nline one\nline two", {"", "line one\nline two"}},
      {"#edit  New title \r\n\r\n  body line\r\nsecond\r\n", {"New title", "body line\nsecond"}},
      {"#editor notes", {"or notes", ""}},
      {"#edit", {"", ""}},
      {"#edit\n\n   \n", {"", ""}},
  };
  for (const auto& [text, edit] : cases) EXPECT_EQ(read_edit_reply(text), edit) << text;
}

class EditReplyTest : public ControlsTest {
 protected:
  // The person's message in `channel`, replying to `replied` when given.
  discord::MessageCreate reply(const std::string& text, std::shared_ptr<const discord::Message> replied,
                               std::uint64_t author = kTessarist, std::uint64_t channel = 0) {
    // A channel of 0 stands for the Backlog channel.
    const std::uint64_t where = channel == 0 ? backlog() : channel;
    discord::MessageCreate event;
    // The message is posted to the memory fake first, so the event carries an id that the fake
    // knows.
    event.message.id = memory_->post(where, author, text);
    event.message.channel_id = where;
    event.message.author = discord::User{author, "pat", std::nullopt, false};
    event.message.content = text;
    // The message type is Reply only when a replied-to message is given, which keeps the type and
    // `referenced_message` in step.
    event.message.type = replied ? discord::message_type::kReply : discord::message_type::kDefault;
    event.guild_id = kGuild;
    // Only the Tessarist gets `kRole`. The member's user is left empty, since the author is
    // carried on the message.
    event.member =
        discord::Member{std::nullopt, std::nullopt,
                        author == kTessarist ? std::vector<std::uint64_t>{kRole} : std::vector<std::uint64_t>{}};
    event.referenced_message = std::move(replied);
    return event;
  }
  std::shared_ptr<const discord::Message> the_card() const {
    return std::make_shared<const discord::Message>(card_message(card_, card_id_, backlog()));
  }
  // The reactions put on messages, as "{emoji}".
  std::vector<std::string> reactions() const {
    std::vector<std::string> emoji;
    // Reads each recorded body as a string, so this holds only while every recorded answer is a
    // "react", whose body is the emoji.
    for (const auto& r : replies()) emoji.push_back(r.body.get<std::string>());
    return emoji;
  }
};

TEST_F(EditReplyTest, ATitleEditIsWrittenMarkedDoneAndACycleStarts) {
  const discord::MessageCreate event = reply("  #edit New title", the_card());
  route_edit_reply(hub_, event);
  // The whole answer is a single ✅ reaction, aimed at "{channel}/{message}" of the person's reply
  // and not at the card.
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"react", "✅", fmt::format("{}/{}", backlog(), event.message.id)}}));
  EXPECT_EQ(github_bodies("PATCH", "/repos/acme/widgets/issues/12"),
            (std::vector<fakes::Json>{{{"title", "New title"}}}));
  // The PATCH carries only the title, since the body came out empty.
  EXPECT_EQ(cycles(), (std::vector<CycleSeen>{{"started", "acme/widgets", {kBot, kOwner}}}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"started cycle ⚙widgets"})) << "nothing of its own is logged";
}

TEST_F(EditReplyTest, ABodyEditAndAPlainBotPostWithARefLine) {
  auto post = std::make_shared<discord::Message>();
  // A bot post without an embed: the Request is found through its "ref:" line instead of a card
  // footer.
  post->id = memory_->post(backlog(), kBot, "note\nref: acme/widgets#12");
  post->channel_id = backlog();
  post->author = discord::User{kBot, "tessary", std::nullopt, true};
  post->content = "note\nref: acme/widgets#12";
  route_edit_reply(hub_, reply("#edit\nfirst\r\nsecond", post));
  EXPECT_EQ(reactions(), (std::vector<std::string>{"✅"}));
  EXPECT_EQ(github_bodies("PATCH", "/repos/acme/widgets/issues/12"),
            (std::vector<fakes::Json>{{{"body", "first\nsecond"}}}));
}

TEST_F(EditReplyTest, RefusalsAndFailuresAreReactions) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t author;
    bool token;
    std::string emoji;
  };
  const Case cases[] = {
      {"a person without the role", "#edit New title", kStranger, true, "🚫"},
      {"nothing to change", "#edit \n  \n", kTessarist, true, "❓"},
      {"the job fails", "#edit New title", kTessarist, false, "❌"},
  };
  for (const auto& c : cases) {
    replies_->clear();
    // With no GitHub token, the job fails and the reply gets ❌.
    github_token_ = c.token;
    route_edit_reply(hub_, reply(c.text, the_card(), c.author));
    EXPECT_EQ(reactions(), (std::vector<std::string>{c.emoji})) << c.name;
  }
  // Refusals and the token-less failure all end before any GitHub request is made.
  EXPECT_TRUE(github_calls().empty());
  EXPECT_TRUE(cycles().empty());
}

TEST_F(EditReplyTest, MessagesThatAreNoEditRepliesGetNothing) {
  auto human = std::make_shared<discord::Message>();
  human->id = memory_->post(backlog(), kStranger, "see\nref: acme/widgets#12");
  human->channel_id = backlog();
  human->author = discord::User{kStranger, "sam", std::nullopt, false};
  human->content = "see\nref: acme/widgets#12";

  // Only the footer names acme/gadgets. The message id and the channel are still those of the real
  // card, so the footer decides the repository.
  board::Card foreign = card_;
  foreign.footer = "acme/gadgets#12 · Backlog";
  auto foreign_card = std::make_shared<const discord::Message>(card_message(foreign, card_id_, backlog()));
  auto no_ref = std::make_shared<discord::Message>(*human);
  no_ref->author = discord::User{kBot, "tessary", std::nullopt, true};
  no_ref->content = "just a note";

  struct Case {
    const char* name;
    discord::MessageCreate event;
  };
  std::vector<Case> cases;
  cases.push_back({"a reply to a person's message holding a ref line", reply("#edit New title", human)});
  cases.push_back({"a reply to a card of another repository", reply("#edit New title", foreign_card)});
  cases.push_back({"a reply to a bot post naming no Request", reply("#edit New title", no_ref)});
  cases.push_back({"not a reply", reply("#edit New title", nullptr)});
  cases.push_back({"upper-case #EDIT", reply("#EDIT New title", the_card())});
  cases.push_back({"not beginning with #edit", reply("please #edit New title", the_card())});
  // Replies outside the Backlog channel are ignored, even on a valid card.
  cases.push_back({"in the Project channel", reply("#edit New title", the_card(), kTessarist, project_.channel_id)});
  cases.push_back({"in the Seeds thread", reply("#edit New title", the_card(), kTessarist, project_.seeds)});
  cases.push_back({"in another Project's State thread",
                   reply("#edit New title", the_card(), kTessarist, other_.state_threads.front().second)});
  // The bot flag is set on the reply's own author, so the bot's own messages never trigger an
  // edit.
  discord::MessageCreate by_bot = reply("#edit New title", the_card());
  by_bot.message.author.bot = true;
  cases.push_back({"by a bot", by_bot});
  discord::MessageCreate elsewhere = reply("#edit New title", the_card());
  elsewhere.guild_id = kGuild + 1;
  cases.push_back({"from another guild", elsewhere});
  for (const auto& c : cases) route_edit_reply(hub_, c.event);
  EXPECT_TRUE(replies().empty());
  EXPECT_TRUE(github_calls().empty());
  EXPECT_TRUE(cycles().empty());

  // With no identity set, nothing is answered.
  set_identity(std::nullopt);
  route_edit_reply(hub_, reply("#edit New title", the_card()));
  EXPECT_TRUE(replies().empty()) << "before READY the bot's own posts cannot be told apart";
}

TEST_F(EditReplyTest, CardReferenceFromTheFooterElseTheRefLine) {
  board::Card card = card_;
  // Leading spaces are skipped, and the reference ends before the " · " suffix.
  card.footer = "  owner/repo#42 · bag";
  EXPECT_EQ(card_ref_from_message(card_message(card, 1, 2)), (requests::QualifiedRef{"owner", "repo", 42}));
  card.footer = "not a reference";
  discord::Message with_line = card_message(card, 1, 2);
  // The footer names no reference here, so the content is read instead: the first "ref:" line
  // wins, and a CRLF line end does not stop it from being read.
  with_line.content = "x\r\nref: owner/repo#7\nref: owner/repo#8";
  EXPECT_EQ(card_ref_from_message(with_line), (requests::QualifiedRef{"owner", "repo", 7}));
  discord::Message plain;
  plain.content = "ref: owner/repo#x\nref: owner/repo#9";
  // Because the first "ref:" line has a non-numeric number, the result is nullopt rather than #9.
  EXPECT_EQ(card_ref_from_message(plain), std::nullopt) << "only the first ref line is read";
}

}  // namespace
}  // namespace tess::interactions::test
