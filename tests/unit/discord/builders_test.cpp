/*
 * Tests the Discord builders, which turn MessageBody, Embed, components, modals and interaction
 * responses into Discord JSON. Each expectation is the compact text, so key names, nesting and
 * omitted fields are all checked at once. Unset optional fields are left out, while fields set to
 * empty values are written. One test writes embeds and components and reads them back through
 * read_message to check that the writers and readers agree.
 */
#include "discord/builders.hpp"

#include <gtest/gtest.h>

namespace tess::discord {
namespace {

// Compact text makes each expectation one exact string; keys come out in alphabetical order in
// every expected text.
std::string compact(const json::Value& v) { return json::dump_compact(v); }

Embed card_embed() {
  Embed e;
  e.title = "#12 | Fix";
  e.url = "https://github.com/a/b/issues/12";
  e.description = "body";
  e.color = 0x1F6FEB;
  e.footer = EmbedFooter{"a/b#12"};
  e.image = EmbedImage{"attachment://shot.png"};
  return e;
}

// Any body with `content` set, even to "", gets allowed_mentions limited to users, so the
// @everyone and role mentions stay inert text. A body without content, such as the card, gets no
// allowed_mentions at all, and an empty body writes "{}".
TEST(DiscordMessageBody, EveryBodyWithTextLimitsMentionsToUsers) {
  struct Case {
    const char* name;
    MessageBody body;
    std::string json;
  };
  MessageBody text;
  text.content = "@everyone <@&5> <@7> hi";
  MessageBody emptied;
  emptied.content = "";
  MessageBody ephemeral;
  ephemeral.content = "only you";
  ephemeral.flags = message_flags::kEphemeral;
  MessageBody card;
  card.embeds = std::vector{Embed{}};
  card.components = std::vector<ActionRow>{};
  const std::vector<Case> cases = {
      {"text", text, R"({"allowed_mentions":{"parse":["users"]},"content":"@everyone <@&5> <@7> hi"})"},
      {"emptied text", emptied, R"({"allowed_mentions":{"parse":["users"]},"content":""})"},
      {"ephemeral reply", ephemeral, R"({"allowed_mentions":{"parse":["users"]},"content":"only you","flags":64})"},
      {"card without text", card, R"({"components":[],"embeds":[{}]})"},
      {"nothing", MessageBody{}, "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(message_json(c.body)), c.json) << c.name;
}

// A nullopt kept list with no files writes no attachments key and leaves the attachments alone,
// while an empty list writes [] to remove them all. Kept ids are written as strings and come
// first. New files follow, each with its index in `files` as its id (0, 1) and its filename.
TEST(DiscordMessageBody, AttachmentsListTheKeptOnesThenTheNewFiles) {
  struct Case {
    const char* name;
    std::optional<std::vector<KeptAttachment>> kept;
    std::vector<FileUpload> files;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"left alone", std::nullopt, {}, "{}"},
      {"all removed", std::vector<KeptAttachment>{}, {}, R"({"attachments":[]})"},
      {"kept and new",
       std::vector<KeptAttachment>{{1400000000000000004}},
       {{"a.png", "A"}, {"b.png", "B"}},
       R"({"attachments":[{"id":"1400000000000000004"},{"filename":"a.png","id":0},{"filename":"b.png","id":1}]})"},
      {"new only", std::nullopt, {{"a.png", "A"}}, R"({"attachments":[{"filename":"a.png","id":0}]})"},
  };
  for (const auto& c : cases) {
    MessageBody body;
    body.attachments = c.kept;
    body.files = c.files;
    EXPECT_EQ(compact(message_json(body)), c.json) << c.name;
  }
}

// The hex colour is written as its decimal value, and an option's default and description appear
// only where they are set. Buttons get type 2, with style 3 for success and 5 for the link button,
// which carries a url instead of a custom_id. The select gets type 3, and each action row gets
// type 1.
TEST(DiscordMessageBody, EmbedsAndComponentsHaveDiscordsShapes) {
  MessageBody body;
  body.embeds = std::vector{card_embed()};
  Component select = string_select("pick", {{"One", "1", "first", true}, {"Two", "2"}}, "Choose");
  select.min_values = 1;
  select.max_values = 1;
  body.components = std::vector<ActionRow>{
      {{button(button_style::kSuccess, "Claim", "claim:a/b#12"), link_button("Open", "https://x.example")}},
      {{select}}};
  EXPECT_EQ(
      compact(message_json(body)),
      R"({"components":[{"components":[{"custom_id":"claim:a/b#12","label":"Claim","style":3,"type":2},)"
      R"({"label":"Open","style":5,"type":2,"url":"https://x.example"}],"type":1},)"
      R"({"components":[{"custom_id":"pick","max_values":1,"min_values":1,"options":[)"
      R"({"default":true,"description":"first","label":"One","value":"1"},{"label":"Two","value":"2"}],)"
      R"("placeholder":"Choose","type":3}],"type":1}],)"
      R"("embeds":[{"color":2060267,"description":"body","footer":{"text":"a/b#12"},)"
      R"("image":{"url":"attachment://shot.png"},"title":"#12 | Fix","url":"https://github.com/a/b/issues/12"}]})");
}

// The written embeds and components are put into a minimal message with id, channel and author,
// read back, and written again. Matching text means read_message keeps every field the builders
// write, including author, thumbnail, fields, emoji and disabled.
TEST(DiscordMessageBody, WhatIsWrittenReadsBackEqual) {
  Embed e = card_embed();
  e.fields = {{"State", "Open", true}};
  e.author = EmbedAuthor{"ann", "https://x.example/ann"};
  e.thumbnail = EmbedImage{"https://x.example/t.png"};
  Component b = button(button_style::kDanger, "Drop", "drop:1");
  b.emoji = Emoji{std::nullopt, "🎒", false};
  b.disabled = true;
  json::Value message = {{"id", "1"}, {"channel_id", "2"}, {"author", {{"id", "3"}, {"username", "bot"}}}};
  MessageBody body;
  body.embeds = std::vector{e};
  body.components = std::vector<ActionRow>{{{b}}};
  const json::Value written = message_json(body);
  message["embeds"] = written["embeds"];
  message["components"] = written["components"];

  auto read = read_message(message);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->embeds.size(), 1u);
  EXPECT_EQ(compact(embed_json(read->embeds[0])), compact(embed_json(e)));
  ASSERT_EQ(read->components.size(), 1u);
  EXPECT_EQ(compact(action_row_json(read->components[0])), compact(action_row_json(body.components->front())));
}

// The callback types in the JSON are 4 for a reply, 7 for an update, 6 for a deferred update and 9
// for a modal. A deferred update carries no data. An update with an empty embed list still writes
// "embeds":[]. The modal nests each text input in its own type 1 row, and the inputs are type 4
// with styles 1 and 2.
TEST(DiscordInteractionResponse, MessagesModalsAndDeferralsHaveDiscordsShapes) {
  struct Case {
    const char* name;
    InteractionResponse response;
    std::string json;
  };
  MessageBody reply;
  reply.content = "Claimed.";
  reply.flags = message_flags::kEphemeral;
  Component field = text_input("title", "Title");
  field.required = true;
  field.max_length = 256;
  Component notes = text_input("notes", "Notes", text_input_style::kParagraph);
  notes.value = "prefilled";
  // The modal takes its custom id, its title, then one row for each of the two text inputs.
  Modal modal{"seed:1", "New Seed", {{{field}}, {{notes}}}};
  const std::vector<Case> cases = {
      {"reply",
       {callback_type::kChannelMessage, reply, std::nullopt},
       R"({"data":{"allowed_mentions":{"parse":["users"]},"content":"Claimed.","flags":64},"type":4})"},
      {"update",
       {callback_type::kUpdateMessage, MessageBody{std::nullopt, std::vector<Embed>{}}, std::nullopt},
       R"({"data":{"embeds":[]},"type":7})"},
      {"deferred update", {callback_type::kDeferredUpdateMessage, std::nullopt, std::nullopt}, R"({"type":6})"},
      {"modal",
       {callback_type::kModal, std::nullopt, modal},
       R"({"data":{"components":[)"
       R"({"components":[{"custom_id":"title","label":"Title","max_length":256,"required":true,"style":1,"type":4}],"type":1},)"
       R"({"components":[{"custom_id":"notes","label":"Notes","style":2,"type":4,"value":"prefilled"}],"type":1}],)"
       R"("custom_id":"seed:1","title":"New Seed"},"type":9})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(interaction_response_json(c.response)), c.json) << c.name;
}

}  // namespace
}  // namespace tess::discord
