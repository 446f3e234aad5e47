/*
 * Checks the readers in discord/models, which turn parsed JSON for messages, users, channels,
 * thread lists, roles, members and the application into typed records. Each test parses literal
 * JSON with parse_model_json and passes it to one reader. It then checks the fields that were
 * read: optional parts are empty when absent or null, snowflake ids arrive as decimal strings, and
 * a malformed record fails. Error texts are compared word for word through error().full().
 */
#include "discord/models.hpp"

#include <gtest/gtest.h>

namespace tess::discord {
namespace {

// A parse failure is recorded as a test failure, and an empty Value is returned so that the
// following read fails visibly instead of dereferencing a missing result.
json::Value parse_model_json(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// One full bot post covers nested reads: an embed with a footer and an image, an action row of two
// buttons, one attachment, and two reactions, one of them with a null emoji id.
TEST(DiscordModels, ABotPostReadsWithItsEmbedButtonsAttachmentAndReactions) {
  const auto value = parse_model_json(R"({
    "id": "1300000000000000001", "channel_id": "1200000000000000002", "type": 0, "content": "",
    "author": {"id": "1100000000000000003", "username": "tessary-bot", "global_name": null, "bot": true,
               "discriminator": "0"},
    "embeds": [{"type": "rich", "title": "#12 | Fix", "url": "https://github.com/a/b/issues/12",
                "description": "body", "color": 2067435, "footer": {"text": "a/b#12 · created 1d"},
                "image": {"url": "https://cdn.example/attachments/1/2/shot.png?ex=1", "width": 10}}],
    "components": [{"type": 1, "id": 1, "components": [
        {"type": 2, "id": 2, "style": 1, "label": "Claim", "custom_id": "claim:a/b#12"},
        {"type": 2, "id": 3, "style": 5, "label": "Open", "url": "https://github.com/a/b/issues/12"}]}],
    "attachments": [{"id": "1400000000000000004", "filename": "shot.png", "size": 8,
                     "url": "https://cdn.example/attachments/1/2/shot.png?ex=1", "content_type": "image/png"}],
    "reactions": [{"count": 3, "me": true, "emoji": {"id": null, "name": "🎒"}},
                  {"count": 1, "me": false, "emoji": {"id": "1500000000000000005", "name": "blob"}}],
    "pinned": true, "tts": false, "mentions": [], "timestamp": "2026-01-01T00:00:00+00:00"
  })");
  auto m = read_message(value);
  ASSERT_TRUE(m) << m.error().full();
  EXPECT_EQ(m->id, 1300000000000000001u);
  EXPECT_EQ(m->channel_id, 1200000000000000002u);
  EXPECT_EQ(m->author.id, 1100000000000000003u);
  EXPECT_EQ(m->author.username, "tessary-bot");
  // A JSON null global_name reads as an empty optional, not as an error.
  EXPECT_FALSE(m->author.global_name);
  EXPECT_TRUE(m->author.bot);
  EXPECT_TRUE(m->pinned);
  ASSERT_EQ(m->embeds.size(), 1u);
  EXPECT_EQ(m->embeds[0].color, 2067435u);
  ASSERT_TRUE(m->embeds[0].footer);
  EXPECT_EQ(m->embeds[0].footer->text, "a/b#12 · created 1d");
  ASSERT_TRUE(m->embeds[0].image);
  EXPECT_EQ(m->embeds[0].image->url, "https://cdn.example/attachments/1/2/shot.png?ex=1");
  ASSERT_EQ(m->components.size(), 1u);
  ASSERT_EQ(m->components[0].components.size(), 2u);
  EXPECT_EQ(m->components[0].components[0].custom_id, "claim:a/b#12");
  EXPECT_EQ(m->components[0].components[1].style, 5u);
  // The link-style button carries a url and no custom_id, so that optional stays empty.
  EXPECT_FALSE(m->components[0].components[1].custom_id);
  ASSERT_EQ(m->attachments.size(), 1u);
  EXPECT_EQ(m->attachments[0].id, 1400000000000000004u);
  EXPECT_EQ(m->attachments[0].filename, "shot.png");
  ASSERT_EQ(m->reactions.size(), 2u);
  EXPECT_EQ(m->reactions[0].count, 3u);
  EXPECT_TRUE(m->reactions[0].me);
  // The first reaction's emoji id is null, so the id optional is empty while name still holds the
  // emoji character.
  EXPECT_FALSE(m->reactions[0].emoji.id);
  EXPECT_EQ(m->reactions[0].emoji.name, "🎒");
  EXPECT_EQ(m->reactions[1].emoji.id, 1500000000000000005u);
}

TEST(DiscordModels, AMessageWithoutOptionalPartsReadsEmpty) {
  // Only id, channel_id, type, content and author are given. Every list then reads as empty, and
  // bot reads as false when absent.
  auto m = read_message(parse_model_json(R"({"id": "5", "channel_id": "6", "type": 18, "content": "x",
                                  "author": {"id": "7", "username": "ann"}})"));
  ASSERT_TRUE(m) << m.error().full();
  EXPECT_EQ(m->type, message_type::kThreadCreated);
  EXPECT_FALSE(m->author.bot);
  EXPECT_TRUE(m->embeds.empty());
  EXPECT_TRUE(m->reactions.empty());
}

TEST(DiscordModels, SnowflakesAreDecimalStrings) {
  struct Case {
    const char* id;
    std::string error;  // empty: reads
  };
  // Ids must be JSON strings of decimal digits that fit in 64 bits. 18446744073709551615, which is
  // 2^64-1, reads, and one more fails. A bare integer, null, an empty string, non-digits and a
  // minus sign are each rejected with the exact message listed.
  const std::vector<Case> cases = {
      {R"("0")", ""},
      {R"("18446744073709551615")", ""},
      {"123", "invalid type: integer `123`, expected a snowflake string"},
      {"null", "invalid type: null, expected a snowflake string"},
      {R"("")", R"(invalid value: string "", expected a snowflake string)"},
      {R"("12a")", R"(invalid value: string "12a", expected a snowflake string)"},
      {R"("-1")", R"(invalid value: string "-1", expected a snowflake string)"},
      {R"("18446744073709551616")", R"(invalid value: string "18446744073709551616", expected a snowflake string)"},
  };
  for (const auto& c : cases) {
    // The raw id token is spliced into a minimal user object as written, quotes included or not,
    // so the reader sees exactly the JSON type under test.
    auto user = read_user(parse_model_json((std::string(R"({"username": "u", "id": )") + c.id + "}").c_str()));
    if (c.error.empty()) {
      EXPECT_TRUE(user) << c.id << ": " << user.error().full();
    } else {
      ASSERT_FALSE(user) << c.id;
      EXPECT_EQ(user.error().full(), c.error);
    }
  }
}

TEST(DiscordModels, ChannelsCategoriesAndThreadsRead) {
  // A category with a null parent, a text channel under it, and an archived thread under that
  // channel. Null parent_id and topic read as absent.
  auto channels = read_channels(parse_model_json(R"([
    {"id": "10", "type": 4, "name": "Project", "parent_id": null, "guild_id": "1", "position": 0},
    {"id": "11", "type": 0, "name": "board", "parent_id": "10", "guild_id": "1", "topic": null},
    {"id": "12", "type": 11, "name": "Seeds", "parent_id": "11", "owner_id": "3",
     "thread_metadata": {"archived": true, "auto_archive_duration": 10080, "locked": false,
                         "archive_timestamp": "2026-01-01T00:00:00+00:00"}}
  ])"));
  ASSERT_TRUE(channels) << channels.error().full();
  ASSERT_EQ(channels->size(), 3u);
  EXPECT_EQ((*channels)[0].type, 4u);
  EXPECT_FALSE((*channels)[0].parent_id);
  EXPECT_EQ((*channels)[1].parent_id, 10u);
  EXPECT_EQ((*channels)[1].name, "board");
  ASSERT_TRUE((*channels)[2].thread_metadata);
  EXPECT_TRUE((*channels)[2].thread_metadata->archived);
  EXPECT_EQ((*channels)[2].thread_metadata->auto_archive_duration, 10080u);

  // A thread listing's entry may lack thread_metadata, which then stays empty, and has_more is
  // read through unchanged.
  auto list = read_thread_list(parse_model_json(R"({"threads": [{"id": "12", "type": 11, "name": "Seeds"}],
                                         "members": [], "has_more": true})"));
  ASSERT_TRUE(list) << list.error().full();
  EXPECT_TRUE(list->has_more);
  ASSERT_EQ(list->threads.size(), 1u);
  EXPECT_FALSE(list->threads[0].thread_metadata);
}

TEST(DiscordModels, RolesMembersAndTheApplicationRead) {
  // permissions arrives as a decimal string and reads as a number, 1024 here.
  auto roles = read_roles(parse_model_json(R"([{"id": "1", "name": "@everyone", "position": 0, "permissions": "1024",
                                     "color": 0, "managed": false}])"));
  ASSERT_TRUE(roles) << roles.error().full();
  EXPECT_EQ((*roles)[0].permissions, 1024u);

  // The second member has no user object, so user is optional, and a null nick reads as absent
  // rather than as an empty name.
  auto members = read_members(parse_model_json(R"([
    {"user": {"id": "7", "username": "ann", "global_name": "Ann"}, "nick": null, "roles": ["1", "2"]},
    {"nick": "Bo", "roles": []}
  ])"));
  ASSERT_TRUE(members) << members.error().full();
  ASSERT_TRUE((*members)[0].user);
  EXPECT_EQ((*members)[0].user->global_name, "Ann");
  EXPECT_FALSE((*members)[0].nick);
  EXPECT_EQ((*members)[0].roles, (std::vector<Snowflake>{1, 2}));
  EXPECT_EQ((*members)[1].nick, "Bo");

  auto app = read_application(parse_model_json(R"({"id": "9", "name": "tessary", "flags": 8192,
                                        "owner": {"id": "4", "username": "owner"}, "team": null})"));
  ASSERT_TRUE(app) << app.error().full();
  EXPECT_EQ(app->flags, 8192u);
  ASSERT_TRUE(app->owner);
  EXPECT_EQ(app->owner->id, 4u);
}

// When a team owns the application, its owner is the team's pseudo-user
// (user flag 1024), whom no person is: the team's owner owns it.
TEST(DiscordModels, TheApplicationsOwnerIsTheTeamsOwnerWhenATeamOwnsIt) {
  const char* pseudo_user = R"("owner": {"id": "50", "username": "team50", "discriminator": "0000", "avatar": null,
                                          "flags": 1024})";
  struct Case {
    std::string text;
    std::optional<Snowflake> owner;
  };
  // Expected owner_user_id() per case: the owner's id when there is no team or the team is null,
  // the team's owner_user_id when a team is present (6, not the pseudo-user's 50), and none when
  // no owner is given at all.
  const std::vector<Case> cases = {
      {R"({"id": "9", "name": "t", "owner": {"id": "4", "username": "ann"}})", 4},
      {R"({"id": "9", "name": "t", "owner": {"id": "4", "username": "ann"}, "team": null})", 4},
      {std::string(R"({"id": "9", "name": "t", )") + pseudo_user + R"(, "team": {"id": "50", "icon": null,
          "name": "Crew", "owner_user_id": "6", "members": [{"membership_state": 2, "team_id": "50", "role": "admin",
          "user": {"id": "6", "username": "bo"}}]}})",
       6},
      {R"({"id": "9", "name": "t"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto app = read_application(parse_model_json(c.text.c_str()));
    ASSERT_TRUE(app) << c.text << ": " << app.error().full();
    EXPECT_EQ(app->owner_user_id(), c.owner) << c.text;
  }
  // A team object without owner_user_id fails the whole read with the missing-field message. The
  // reader does not fall back to the owner field.
  auto unnamed = read_application(parse_model_json(
      (std::string(R"({"id": "9", "name": "t", )") + pseudo_user + R"(, "team": {"id": "50"}})").c_str()));
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().full(), "missing field `owner_user_id`");
}

// Discord may send an embed's image or thumbnail without its address.
TEST(DiscordModels, AnEmbedImageWithoutItsAddressReads) {
  // The image has only a width and the thumbnail only a proxy_url. Both still read, with the image
  // url left as an empty string.
  auto m = read_message(parse_model_json(R"({"id": "5", "channel_id": "6", "author": {"id": "7", "username": "a"},
      "embeds": [{"title": "x", "image": {"width": 10}, "thumbnail": {"proxy_url": "https://media.example/t.png"}}]})"));
  ASSERT_TRUE(m) << m.error().full();
  ASSERT_TRUE(m->embeds[0].image);
  EXPECT_EQ(m->embeds[0].image->url, "");
  ASSERT_TRUE(m->embeds[0].thumbnail);
}

TEST(DiscordModels, AMalformedRecordFailsWithTheFrameworksMessages) {
  struct Case {
    const char* text;
    std::string error;
  };
  // A record fails in three ways here: the required author is absent, reactions is an object where
  // a list is expected, and type is negative where an unsigned 32-bit value is expected. The first
  // problem found becomes the whole error text.
  const std::vector<Case> cases = {
      {R"({"id": "5", "channel_id": "6", "content": "x"})", "missing field `author`"},
      {R"({"id": "5", "channel_id": "6", "author": {"id": "7", "username": "a"}, "reactions": {}})",
       "invalid type: map, expected a sequence"},
      {R"({"id": "5", "channel_id": "6", "author": {"id": "7", "username": "a"}, "type": -1})",
       "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    auto m = read_message(parse_model_json(c.text));
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().full(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tess::discord
