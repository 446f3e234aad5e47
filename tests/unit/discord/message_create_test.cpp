/*
 * Checks that read_message_create turns a message-create payload into a MessageCreate, whose
 * member and replied-to message are optional additions. Each test builds a fresh base payload and
 * then adds member and referenced_message fields. The first test reads well-formed additions. The
 * second shows that an absent, null or unreadable addition is dropped while the message itself
 * still reads.
 */
#include <gtest/gtest.h>

#include "discord/events.hpp"

namespace tess::discord {
namespace {

// Base payload that every case starts from. Ids are decimal strings, and the content is the value
// the second test checks survives each case.
json::Value message_create_payload() {
  return {{"id", "10"},
          {"channel_id", "20"},
          {"guild_id", "30"},
          {"author", {{"id", "40"}, {"username", "pat"}}},
          {"content", "#edit New title"},
          {"type", 19}};
}

TEST(MessageCreateReading, TheMemberAndTheRepliedToMessageComeAlong) {
  json::Value data = message_create_payload();
  data["member"] = {{"roles", {"7", "8"}}, {"nick", "Pat"}};
  data["referenced_message"] = {{"id", "11"},
                                {"channel_id", "20"},
                                {"author", {{"id", "99"}, {"username", "tessary"}, {"bot", true}}},
                                {"content", "ref: acme/widgets#12"}};
  const Result<MessageCreate> event = read_message_create(data);
  ASSERT_TRUE(event) << event.error().full();
  EXPECT_EQ(event->guild_id, 30U);
  // The member's roles, given as id strings, read as numeric snowflakes in their listed order.
  ASSERT_TRUE(event->member);
  EXPECT_EQ(event->member->roles, (std::vector<Snowflake>{7, 8}));
  ASSERT_NE(event->referenced_message, nullptr);
  EXPECT_EQ(event->referenced_message->id, 11U);
  EXPECT_TRUE(event->referenced_message->author.bot);
  EXPECT_EQ(event->referenced_message->content, "ref: acme/widgets#12");
}

// Each case must still yield the message. A bad addition only makes member or referenced_message
// empty and never fails the whole read.
TEST(MessageCreateReading, AMissingOrUnreadableAdditionLeavesTheMessage) {
  struct Case {
    const char* name;
    json::Value member;
    json::Value replied;
  };
  const Case cases[] = {
      {"absent", nullptr, nullptr},
      {"null replied-to message (deleted)", nullptr, json::Value(nullptr)},
      {"a replied-to message without an author", nullptr, {{"id", "11"}, {"channel_id", "20"}}},
      {"a member whose roles are no ids", {{"roles", {1, 2}}}, nullptr},
      {"not objects", "member", "message"},
  };
  for (const auto& c : cases) {
    json::Value data = message_create_payload();
    if (!c.member.is_null()) data["member"] = c.member;
    // A null replied value here means "leave the field out", so the case whose name starts with
    // "null" is singled out to store an explicit JSON null in referenced_message instead.
    if (!c.replied.is_null() || std::string(c.name).starts_with("null")) data["referenced_message"] = c.replied;
    const Result<MessageCreate> event = read_message_create(data);
    ASSERT_TRUE(event) << c.name;
    EXPECT_EQ(event->message.content, "#edit New title") << c.name;
    EXPECT_FALSE(event->member.has_value()) << c.name;
    EXPECT_EQ(event->referenced_message, nullptr) << c.name;
  }
}

}  // namespace
}  // namespace tess::discord
