/*
 * Checks how a Card becomes a Discord embed and button rows, how a Discord message is read back
 * into a Card, how a file name is taken from a URL, and how a failing image download is handled. A
 * card goes out through card_embed and card_components and comes back through card_from_message.
 */
#include "board/card_form.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/custom_ids.hpp"
#include "discord/builders.hpp"
#include "fakes/memory_log.hpp"
#include "support/test_support.hpp"

namespace tess::board {
namespace {

// Has no url, image or controls, so its embed holds only the title, description, colour and footer
// keys.
Card plain_card() {
  Card card;
  card.title = "#7 | Title";
  card.description = "desc";
  card.footer = "acme/hub#7 · created ?";
  card.color = 0x123456;
  return card;
}

TEST(CardForm, EmbedSetsUrlAndImageOnlyWhenTheCardHasThem) {
  Card card = plain_card();
  EXPECT_EQ(discord::embed_json(card_embed(card)), json::Value({{"title", "#7 | Title"},
                                                                {"description", "desc"},
                                                                {"color", 0x123456},
                                                                {"footer", {{"text", "acme/hub#7 · created ?"}}}}));
  card.url = "https://github.com/acme/hub/issues/7";
  card.image = CardImage{"shot.png", "https://github.com/acme/hub/releases/download/t/shot.png"};
  const auto embed = card_embed(card);
  EXPECT_EQ(embed.url, card.url);
  ASSERT_TRUE(embed.image);
  // The embed points at the uploaded file by name through the attachment scheme, not at the card's
  // download URL.
  EXPECT_EQ(embed.image->url, "attachment://shot.png");
}

// Each control id with a known label becomes a primary button, in control order, with no emoji and
// not disabled. Ids with no label, such as the edit-modal id or a foreign id, add no button. A row
// with nothing in it is not produced.
TEST(CardForm, ButtonsOnlyForControlsWithALabel) {
  const auto controls = card_controls("acme", "hub", 7);
  const auto rows = card_components(controls);
  ASSERT_EQ(rows.size(), 1u);
  std::vector<std::string> labels;
  for (const auto& b : rows[0].components) {
    EXPECT_EQ(b.type, discord::component_type::kButton);
    EXPECT_EQ(b.style, discord::button_style::kPrimary);
    EXPECT_FALSE(b.emoji);
    EXPECT_FALSE(b.disabled);
    labels.push_back(b.label.value_or(""));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Needs Operator", "Edit", "Change State"}));
  EXPECT_EQ(rows[0].components[1].custom_id, controls[1]);

  EXPECT_TRUE(card_components({}).empty());
  const std::vector<std::string> unlabelled = {editmodal_custom_id("acme", "hub", 7), "not-ours"};
  EXPECT_TRUE(card_components(unlabelled).empty());
}

TEST(CardForm, UrlFileNameIsTheLastSegmentBeforeTheQuery) {
  const struct {
    std::string url;
    std::string name;
  } cases[] = {
      {"https://cdn.example/attachments/1/2/shot.png?ex=1&is=2", "shot.png"},
      {"attachment://shot.png", "shot.png"},
      {"shot.png", "shot.png"},
      {"https://cdn.example/dir/", ""},
      {"https://cdn.example/a?b/c.png", "a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_file_name(c.url), c.name) << c.url;
}

// Only the first embed is read, and it must have a footer. Fields it lacks read back as empty
// text, colour 0 and no image.
TEST(CardForm, MessagesReadAsCardsOnlyWithAFooteredFirstEmbed) {
  discord::Message message;
  EXPECT_FALSE(card_from_message(message));  // no embed
  discord::Embed no_footer;
  no_footer.title = "T";
  no_footer.description = "D";
  message.embeds = {no_footer};
  EXPECT_FALSE(card_from_message(message));

  discord::Embed bare;
  bare.footer = discord::EmbedFooter{"acme/hub#7"};
  message.embeds = {bare, card_embed(plain_card())};  // only the first embed counts
  discord::ActionRow row;
  row.components = {discord::button(1, "Edit", "tess:edit:acme/hub#7"), discord::link_button("Open", "https://x"),
                    discord::string_select("menu", {})};
  discord::ActionRow second;
  second.components = {discord::button(2, "Later", "tess:later")};
  message.components = {row, second};
  // Control ids are gathered from plain buttons across every row, in order. The link button and
  // the string select add none.
  const auto card = card_from_message(message);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->footer, "acme/hub#7");
  EXPECT_EQ(card->title, "");
  EXPECT_EQ(card->url, "");
  EXPECT_EQ(card->description, "");
  EXPECT_EQ(card->color, 0u);
  EXPECT_FALSE(card->image);
  EXPECT_EQ(card->controls, (std::vector<std::string>{"tess:edit:acme/hub#7", "tess:later"}));
}

// The throwing factory is caught. The fetch gives nothing and logs one line naming the image and
// the exception text.
TEST(CardForm, AnImageDownloadThatThrowsCostsTheImageOnly) {
  const auto log = std::make_shared<fakes::MemoryLog>();
  Card card = plain_card();
  card.image = CardImage{"shot.png", "https://github.com/acme/hub/releases/download/t/shot.png"};
  const github::ClientFactory throwing = []() -> Result<github::GitHubClient> { throw std::runtime_error("boom"); };
  EXPECT_FALSE(fetch_card_image(log, throwing, card));
  EXPECT_EQ(log->lines(), std::vector<std::string>{"card image 'shot.png' join error: boom"});

  // Counts factory calls, to show that a card with no image never builds a GitHub client.
  int built = 0;
  const github::ClientFactory counting = [&]() -> Result<github::GitHubClient> {
    ++built;
    return fail("unused");
  };
  card.image.reset();
  EXPECT_FALSE(fetch_card_image(log, counting, card));
  EXPECT_EQ(built, 0);
}

}  // namespace
}  // namespace tess::board
