// The REST client against the fake Discord server over loopback HTTP: real
// round trips, with the server's rate limits and the client's waits on one
// manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "discord/client.hpp"
#include "discord/models.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/manual_clock.hpp"
#include "http/transport.hpp"

namespace tess::discord {
namespace {

using fakes::FakeDiscord;
using fakes::ManualClock;
using std::chrono::milliseconds;

// Reaction paths use these emoji bytes, escaped for the URL by emoji_path_segment.
const std::string kBackpack = "\xF0\x9F\x8E\x92";

class DiscordRoundTripTest : public testing::Test {
 protected:
  // The client and the fake server share one manual clock, so rate-limit windows and the client's
  // waits move on the same time. Advance, the default, lets a wait move the clock itself; the
  // global-limit test uses Block instead. The clock starts at a fixed point 24*365*56 = 490560
  // hours past the system epoch.
  explicit DiscordRoundTripTest(ManualClock::Waits waits = ManualClock::Waits::Advance)
      : clock_(SystemTime{} + std::chrono::hours(24 * 365 * 56), waits), fake_(options(clock_)) {
    ClientOptions o;
    o.clock = &clock_;
    o.agent_factory = http::curl_agent_factory();
    // Uses the token "tok", the same one the fake is given in options(), so requests are
    // authorised.
    auto made = new_discord_client(fake_.base_url(), "tok", o);
    EXPECT_TRUE(made) << made.error().full();
    client_ = *made;
  }

  static FakeDiscord::Options options(ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.token = "tok";
    return o;
  }

  // Path for adding the bot's own reaction ("@me") with the emoji bytes to one message.
  static std::string reaction_path(std::uint64_t channel, std::uint64_t message) {
    return "/channels/" + std::to_string(channel) + "/messages/" + std::to_string(message) + "/reactions/" +
           emoji_path_segment(kBackpack) + "/@me";
  }

  // The paths of the logged requests that satisfy `keep`, a request sent
  // again after a 429 counted once.
  std::vector<std::string> sent_paths(const std::function<bool(const fakes::DiscordRequest&)>& keep) const {
    // Only consecutive repeats of a path are merged, which suits these tests because each path is
    // sent by one request only.
    std::vector<std::string> paths;
    for (const auto& r : fake_.requests()) {
      if (!keep(r)) continue;
      if (paths.empty() || paths.back() != r.path) paths.push_back(r.path);
    }
    return paths;
  }

  void expect_no_request_limited_twice() const {
    // Each request in the fake's 429 counts was refused at most once, so no retry was itself rate
    // limited.
    for (const auto& [request, count] : fake_.rate_limited_counts()) EXPECT_LE(count, 1) << request;
  }

  ManualClock clock_;
  FakeDiscord fake_;
  std::shared_ptr<DiscordClient> client_;
};

// Fifty PUTs against a bucket of five per second must all succeed in order without a single 429,
// so the client waits ahead of the limit. Fifty at five a window gives ten windows, and the nine
// gaps between them cost 9 s on the manual clock.
TEST_F(DiscordRoundTripTest, ABurstOfFiftyReactionsAgainstFivePerSecondCompletesInOrder) {
  fake_.add_rate_limit({"", "/channels/{channel_id}/messages/{message_id}/reactions*", 5, std::chrono::seconds(1)});
  const auto channel = fake_.add_text_channel("board");
  std::vector<std::string> expected;
  std::vector<std::uint64_t> messages;
  for (int i = 0; i < 50; ++i) {
    fakes::MessageSeed post;
    post.content = "card " + std::to_string(i);
    messages.push_back(fake_.add_message(channel, post));
    expected.push_back(reaction_path(channel, messages.back()));
  }
  fake_.clear_log();
  const SteadyTime start = clock_.steady_now();

  for (const auto message : messages) {
    auto got = client_->request("PUT", reaction_path(channel, message));
    ASSERT_TRUE(got) << got.error().full();
  }

  EXPECT_EQ(sent_paths([](const auto&) { return true; }), expected);
  expect_no_request_limited_twice();
  EXPECT_EQ(fake_.rate_limited_total(), 0);
  // Ten windows of five: nine waits of one second each.
  EXPECT_EQ(clock_.steady_now() - start, std::chrono::seconds(9));
  for (const auto message : messages) EXPECT_EQ(fake_.reaction_users(message, kBackpack), std::vector{fake_.bot_id()});
}

// The fake returns messages newest first, so the front is card 99. The request must offer gzip,
// and the bytes sent are checked to be under a quarter of the decoded JSON text's length.
TEST_F(DiscordRoundTripTest, AHistoryPageComesCompressedAndReadsAsSent) {
  const auto channel = fake_.add_text_channel("board");
  for (int i = 0; i < 100; ++i) {
    fakes::MessageSeed post;
    post.content = "card " + std::to_string(i) + ": the card jumps back to its old column when the board refreshes";
    fake_.add_message(channel, post);
  }
  fake_.clear_log();

  const std::string path = "/channels/" + std::to_string(channel) + "/messages";
  auto got = client_->request("GET", path, {{"limit", "100"}});
  ASSERT_TRUE(got) << got.error().full();
  // The fake logs an answer's size once it is out, before it takes the next
  // request of the same kept-alive connection.
  ASSERT_TRUE(client_->request("GET", path, {{"limit", "1"}}));
  auto messages = read_messages(*got);
  ASSERT_TRUE(messages) << messages.error().full();
  ASSERT_EQ(messages->size(), 100u);
  EXPECT_EQ(messages->front().content, "card 99: the card jumps back to its old column when the board refreshes");

  const auto sent = fake_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("accept-encoding"), "gzip");
  // What went over the wire is a fraction of the JSON text it decodes to.
  EXPECT_LT(sent[0].answer_bytes * 4, json::dump_compact(*got).size());
}

// Four threads each send ten reactions through one shared bucket. Each thread must see no failure
// and find its own paths in the log in its sending order, with no request rate limited twice.
TEST_F(DiscordRoundTripTest, ThreadsSharingABucketEachKeepTheirOrder) {
  fake_.add_rate_limit({"", "/channels/{channel_id}/messages/{message_id}/reactions*", 5, std::chrono::seconds(1)});
  const auto channel = fake_.add_text_channel("board");
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::vector<std::string>> expected(kThreads);
  std::vector<std::vector<std::uint64_t>> messages(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      fakes::MessageSeed post;
      post.content = "x";
      messages[t].push_back(fake_.add_message(channel, post));
      expected[t].push_back(reaction_path(channel, messages[t].back()));
    }
  }
  fake_.clear_log();

  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (const auto message : messages[t]) {
        auto got = client_->request("PUT", reaction_path(channel, message));
        if (!got) failures[t] = got.error().full();
      }
    });
  }
  for (auto& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    const auto& mine = expected[t];
    EXPECT_EQ(sent_paths([&](const auto& r) { return std::find(mine.begin(), mine.end(), r.path) != mine.end(); }),
              mine)
        << "thread " << t;
  }
  expect_no_request_limited_twice();
}

// Whatever the 429 carries, from full bucket headers with Retry-After down to no header at all,
// the client retries once. The fake then logs two requests and one refusal, and the wait is the
// body's 0.25 s retry_after, exactly 250 ms.
TEST_F(DiscordRoundTripTest, A429WithOrWithoutRateLimitHeadersIsWaitedOutAndSentAgain) {
  struct Case {
    const char* name;
    bool rate_limit_headers;
    bool retry_after_header;
  };
  const std::vector<Case> cases = {
      {"bucket headers and Retry-After", true, true},
      {"Retry-After alone", false, true},
      {"no header at all", false, false},
  };
  const auto channel = fake_.add_text_channel("board");
  for (const auto& c : cases) {
    fake_.clear_log();
    fakes::Scripted429 limited;
    limited.method = "POST";
    limited.path = "/channels/{channel_id}/messages";
    limited.retry_after = 0.25;
    limited.rate_limit_headers = c.rate_limit_headers;
    limited.retry_after_header = c.retry_after_header;
    fake_.script_429(limited);
    const SteadyTime start = clock_.steady_now();

    MessageBody body;
    body.content = c.name;
    auto got = client_->send_message("POST", "/channels/" + std::to_string(channel) + "/messages", body);
    ASSERT_TRUE(got) << c.name << ": " << got.error().full();
    EXPECT_EQ(fake_.requests().size(), 2u) << c.name;
    EXPECT_EQ(fake_.rate_limited_total(), 1) << c.name;
    // The body's retry_after is the wait, not the rounded-up header.
    EXPECT_EQ(clock_.steady_now() - start, milliseconds(250)) << c.name;
  }
}

class DiscordGlobalLimitTest : public DiscordRoundTripTest {
 protected:
  // With Block, a wait parks its thread until the test advances the clock, so the test controls
  // when waiting ends.
  DiscordGlobalLimitTest() : DiscordRoundTripTest(ManualClock::Waits::Block) {}
};

// The global 429 on the first POST must also hold back a GET on a route the client has never used.
// Only one request reaches the fake until the clock moves 500 ms. Then the retried POST and the
// GET both go through, three requests in all, with a single refusal.
TEST_F(DiscordGlobalLimitTest, AGlobal429PausesEveryRouteUntilItsRetryAfter) {
  const auto channel = fake_.add_text_channel("board");
  fakes::Scripted429 global;
  global.method = "POST";
  global.retry_after = 0.5;
  global.global = true;
  fake_.script_429(global);

  std::string first_failure = "not run";
  std::thread first([&] {
    MessageBody body;
    body.content = "hello";
    auto got = client_->send_message("POST", "/channels/" + std::to_string(channel) + "/messages", body);
    first_failure = got ? "" : got.error().full();
  });
  // Makes sure the first thread is already waiting before the second starts, so the second meets
  // the global pause.
  clock_.await_waiters(1);  // refused, and waiting out the pause

  std::string second_failure = "not run";
  std::thread second([&] {
    auto got = client_->request("GET", "/guilds/" + std::to_string(fake_.guild_id()) + "/roles");
    second_failure = got ? "" : got.error().full();
  });
  clock_.await_waiters(2);  // a route never seen before waits too
  EXPECT_EQ(fake_.requests().size(), 1u);

  clock_.advance(milliseconds(500));
  first.join();
  second.join();
  EXPECT_EQ(first_failure, "");
  EXPECT_EQ(second_failure, "");
  EXPECT_EQ(fake_.requests().size(), 3u);
  EXPECT_EQ(fake_.rate_limited_total(), 1);
}

// With a file, the POST goes as multipart with the file under the field "files[0]". The stored
// message has the bot as author, the embed and buttons as sent, an image URL ending in the file
// name and the attachment's bytes. The PATCH with an empty kept list and no files then removes the
// attachment but leaves the embed.
TEST_F(DiscordRoundTripTest, AMessageWithAnEmbedButtonsAndAFileReadsBackAsSent) {
  const auto channel = fake_.add_text_channel("board");
  Embed embed;
  embed.title = "#12 | Fix the thing";
  embed.url = "https://github.com/acme/hub/issues/12";
  embed.description = "body";
  embed.color = 0x1F6FEB;
  embed.footer = EmbedFooter{"acme/hub#12 · created 1d"};
  embed.image = EmbedImage{"attachment://shot.png"};
  MessageBody body;
  body.embeds = std::vector{embed};
  body.components = std::vector{ActionRow{{button(button_style::kPrimary, "Claim", "claim:acme/hub#12"),
                                           button(button_style::kSecondary, "Edit", "edit:acme/hub#12")}}};
  body.files.push_back({"shot.png", "PNGBYTES", "image/png"});

  const std::string path = "/channels/" + std::to_string(channel) + "/messages";
  auto sent = client_->send_message("POST", path, body);
  ASSERT_TRUE(sent) << sent.error().full();
  auto message = read_message(*sent);
  ASSERT_TRUE(message) << message.error().full();

  const auto logged = fake_.requests().back();
  EXPECT_TRUE(logged.multipart);
  ASSERT_EQ(logged.files.size(), 1u);
  EXPECT_EQ(logged.files[0].field, "files[0]");
  EXPECT_EQ(logged.files[0].filename, "shot.png");
  EXPECT_EQ(logged.files[0].bytes, "PNGBYTES");

  auto stored = fake_.message(channel, message->id);
  ASSERT_TRUE(stored);
  auto read = read_message(*stored);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(read->author.id, fake_.bot_id());
  ASSERT_EQ(read->embeds.size(), 1u);
  EXPECT_EQ(read->embeds[0].title, embed.title);
  EXPECT_EQ(read->embeds[0].url, embed.url);
  EXPECT_EQ(read->embeds[0].color, embed.color);
  ASSERT_TRUE(read->embeds[0].footer);
  EXPECT_EQ(read->embeds[0].footer->text, embed.footer->text);
  ASSERT_TRUE(read->embeds[0].image);
  EXPECT_THAT(read->embeds[0].image->url, testing::HasSubstr("/shot.png"));
  ASSERT_EQ(read->components.size(), 1u);
  ASSERT_EQ(read->components[0].components.size(), 2u);
  EXPECT_EQ(read->components[0].components[1].custom_id, "edit:acme/hub#12");
  ASSERT_EQ(read->attachments.size(), 1u);
  EXPECT_EQ(fake_.attachment_bytes(read->attachments[0].id), "PNGBYTES");

  // An edit that keeps no attachment and sends no file removes the image.
  MessageBody edit;
  edit.attachments = std::vector<KeptAttachment>{};
  ASSERT_TRUE(client_->send_message("PATCH", path + "/" + std::to_string(message->id), edit));
  auto after = read_message(*fake_.message(channel, message->id));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->attachments.empty());
  EXPECT_EQ(after->embeds.size(), 1u);
}

// A DELETE on a message that does not exist is a NotFound error whose root cause carries Discord's
// message and code.
TEST_F(DiscordRoundTripTest, AMissingMessageIsNotFoundWithDiscordsCode) {
  const auto channel = fake_.add_text_channel("board");
  auto got = client_->request("DELETE", "/channels/" + std::to_string(channel) + "/messages/12345");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Error::Kind::NotFound);
  EXPECT_THAT(got.error().root_cause(), testing::HasSubstr("Unknown Message (code 10008)"));
}

// A client made with the wrong token gets Unauthorized, and the error text must not contain that
// token.
TEST_F(DiscordRoundTripTest, AWrongTokenIsUnauthorized) {
  ClientOptions o;
  o.clock = &clock_;
  o.agent_factory = http::curl_agent_factory();
  auto wrong = new_discord_client(fake_.base_url(), "not-the-token", o);
  ASSERT_TRUE(wrong);
  auto got = (*wrong)->request("GET", "/users/@me");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Error::Kind::Unauthorized);
  EXPECT_THAT(got.error().full(), testing::Not(testing::HasSubstr("not-the-token")));
}

}  // namespace
}  // namespace tess::discord
