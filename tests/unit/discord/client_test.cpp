/*
 * Checks the Discord client that new_discord_client builds, run against a fake transport and a
 * manual clock. The fixture stamps each request the transport receives with the clock's steady
 * time, so a test reads every rate-limit wait as a gap in milliseconds between sends. The tests
 * cover the request's wire form, the text and kind of failures, multipart message bodies, and
 * waits for buckets, 429s and call deadlines. The file also exercises the RateLimiter,
 * emoji_path_segment and route_key directly.
 */
#include "discord/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord/rate_limiter.hpp"
#include "fakes/fake_transport.hpp"
#include "fakes/manual_clock.hpp"

namespace tess::discord {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kToken = "bot-secret-token";

// Each test builds its clients from the one clock and transport held here. The transport hands out
// its queued answers in order, one per request, across every client made from it.
class DiscordClientTest : public testing::Test {
 protected:
  // The transport notes the clock's monotonic time of every request it is sent.
  DiscordClientTest() { transport_.stamp_with(clock_); }

  // The client gets the manual clock, so its rate-limit waits show up as advances in the stamped
  // send times instead of real sleeps. `resends` caps how many times a 429 is sent again.
  std::shared_ptr<DiscordClient> client(int resends = 5) {
    ClientOptions options;
    options.clock = &clock_;
    options.max_rate_limit_resends = resends;
    options.agent_factory = transport_.factory();
    auto made = new_discord_client("https://discord.example/api/v10/", kToken, options);
    // On failure, the construction error's full text is printed.
    EXPECT_TRUE(made) << (made ? "" : made.error().full());
    return *made;
  }

  // Milliseconds after the start at which request `i` went out.
  long long sent_ms(std::size_t i) const {
    return std::chrono::duration_cast<milliseconds>(transport_.sent_at().at(i) - start_).count();
  }

  http::Request sent(std::size_t i) const { return transport_.requests().at(i); }

  fakes::ManualClock clock_;
  // Members are built in declaration order, so clock_ must be declared above start_ for this read
  // to see a constructed clock. Tests that replace the transport also reset start_.
  SteadyTime start_ = clock_.steady_now();
  fakes::FakeTransport transport_;
};

// These are the four rate-limit headers of one answer. `reset_after` is a decimal string of
// seconds, e.g. "1.250", and the client reads it to the millisecond.
http::HeaderList bucket(const std::string& name, int remaining, const std::string& reset_after, int limit = 5) {
  return {{"X-RateLimit-Bucket", name},
          {"X-RateLimit-Limit", std::to_string(limit)},
          {"X-RateLimit-Remaining", std::to_string(remaining)},
          {"X-RateLimit-Reset-After", reset_after}};
}

// --- wire form -------------------------------------------------------------

TEST_F(DiscordClientTest, SendsTheBotTokenTheUserAgentAndACompactJsonBody) {
  transport_.answer(200, R"({"id":"5"})");
  auto c = client();
  // The query keeps the caller's order (limit, then before), while the object body is written
  // compactly with its keys sorted: {"b":1,"a":"x y"} goes out as {"a":"x y","b":1}. The base
  // URL's trailing slash and the path's leading slash join as one.
  auto got = c->request("POST", "/channels/1/messages", {{"limit", "100"}, {"before", "9"}},
                        json::Value{{"b", 1}, {"a", "x y"}});
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ((*got)["id"], "5");
  const auto& r = sent(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://discord.example/api/v10/channels/1/messages?limit=100&before=9");
  // Exactly three headers, in this order; the token follows the word "Bot".
  EXPECT_EQ(r.headers,
            (http::HeaderList{{"Authorization", "Bot bot-secret-token"},
                              {"User-Agent", "DiscordBot (" + std::string(kProjectUrl) + ", " + TESSARY_VERSION + ")"},
                              {"Content-Type", "application/json"}}));
  EXPECT_EQ(r.body, R"({"a":"x y","b":1})");
  EXPECT_TRUE(r.accept_compressed);  // the answer comes compressed, and decoded
}

// Write methods with no body still send an empty body, while reads and deletes send none at all.
// In both cases no Content-Type is sent, and an empty 204 answer reads as JSON null.
TEST_F(DiscordClientTest, ABodilessWriteSendsAnEmptyBodyAndA204ReadsAsNull) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"PUT", ""}, {"POST", ""}, {"PATCH", ""}, {"GET", std::nullopt}, {"DELETE", std::nullopt}};
  auto c = client();
  // One client serves every case, so request i belongs to case i.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    transport_.answer(204, "");
    auto got = c->request(cases[i].method, "/channels/1/pins/2");
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_TRUE(got->is_null());
    EXPECT_EQ(sent(i).body, cases[i].body) << cases[i].method;
    EXPECT_EQ(sent(i).headers.size(), 2u) << cases[i].method;  // no Content-Type
  }
}

TEST(DiscordClientFactory, RefusesATokenThatCannotStandInAHeader) {
  // An empty token, one holding a CR LF pair, and one holding a NUL are all refused. The NUL case
  // is built with an explicit length so the byte is kept.
  for (const std::string& token : std::vector<std::string>{"", "abc\r\nX-Evil: 1", std::string("a\0b", 3)}) {
    fakes::ManualClock clock;
    fakes::FakeTransport transport;
    auto made = new_discord_client("https://d.example", token, {.agent_factory = transport.factory(), .clock = &clock});
    ASSERT_FALSE(made) << token;
    EXPECT_EQ(made.error().kind(), Error::Kind::Unauthorized);
  }
}

// --- errors ----------------------------------------------------------------

TEST_F(DiscordClientTest, FailuresKeepDiscordsCodeAndMessageAndAKindInTheChain) {
  struct Case {
    long status;
    std::string body;
    Error::Kind kind;
    std::string root;
  };
  const std::vector<Case> cases = {
      {404, R"({"code":10008,"message":"Unknown Message"})", Error::Kind::NotFound,
       "Discord API error 404: Unknown Message (code 10008)"},
      {401, R"({"code":0,"message":"401: Unauthorized"})", Error::Kind::Unauthorized,
       "Discord API error 401: 401: Unauthorized (code 0)"},
      {403, R"({"code":50013,"message":"Missing Permissions"})", Error::Kind::Refused,
       "Discord API error 403: Missing Permissions (code 50013)"},
      {400, R"({"message":"Invalid Form Body"})", Error::Kind::Refused, "Discord API error 400: Invalid Form Body"},
      {400,
       R"({"code":50035,"message":"Invalid Form Body","errors":{"content":{"_errors":[{"code":"BASE_TYPE_MAX_LENGTH"}]}}})",
       Error::Kind::Refused,
       R"(Discord API error 400: Invalid Form Body (code 50035): {"content":{"_errors":[{"code":"BASE_TYPE_MAX_LENGTH"}]}})"},
      {500, std::string(400, 'x'), Error::Kind::Other, "Discord API error 500: " + std::string(300, 'x') + "…"},
      {500, std::string(299, 'x') + "éé", Error::Kind::Other, "Discord API error 500: " + std::string(299, 'x') + "…"},
      {400, R"({"code":50035,"message":")" + std::string(1 << 20, 'm') + R"("})", Error::Kind::Refused,
       "Discord API error 400: " + std::string(300, 'm') + "… (code 50035)"},
      {502, "<html>bad gateway</html>", Error::Kind::Other, "Discord API error 502: <html>bad gateway</html>"},
  };
  for (const auto& c : cases) {
    transport_.answer(c.status, c.body);
    // Each case makes a fresh client but takes the next queued answer.
    auto got = client()->request("DELETE", "/channels/7/messages/8");
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().kind(), c.kind) << c.status;
    EXPECT_EQ(got.error().root_cause(), c.root);
    EXPECT_EQ(got.error().message(), "Discord DELETE /channels/7/messages/8");
    EXPECT_THAT(got.error().full(), Not(HasSubstr(kToken)));
  }
}

TEST_F(DiscordClientTest, ATransportFailureAndABrokenAnswerAreErrorsNamingTheCall) {
  // The first request meets the transport failure and the second gets the unparsable body. The two
  // cases differ in their wording: "failed: <reason>" against "the answer was not valid JSON".
  transport_.answer_failure("connection refused");
  transport_.answer(200, "{not json");
  auto c = client();
  auto down = c->request("GET", "/users/@me");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().full(), "Discord GET /users/@me failed: connection refused");
  auto garbled = c->request("GET", "/users/@me");
  ASSERT_FALSE(garbled);
  EXPECT_THAT(garbled.error().full(), HasSubstr("Discord GET /users/@me: the answer was not valid JSON"));
}

TEST_F(DiscordClientTest, AnAnswerNestedTooDeepIsRefusedAndTheNextOneReads) {
  // This answer nests far past the parser's 64-level limit. The next test steps check that this
  // refusal leaves the client able to read the following answer.
  transport_.answer(
      200, R"({"id": "1", "username": "u", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
  transport_.answer(200, R"({"id": "1", "username": "u"})");
  auto c = client();
  auto deep = c->request("GET", "/users/@me");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().full(),
            "Discord GET /users/@me: the answer was not valid JSON: JSON nesting deeper than 64 levels at byte 98");
  auto next = c->request("GET", "/users/@me");
  ASSERT_TRUE(next) << next.error().full();
  EXPECT_EQ((*next)["id"], "1");
}

// The interaction token goes into the URL but shows as {token} in the error text.
TEST_F(DiscordClientTest, AnInteractionTokenNeverReachesAnErrorText) {
  transport_.answer(404, R"({"code":10062,"message":"Unknown interaction"})");
  InteractionResponse response;
  response.type = callback_type::kDeferredUpdateMessage;
  auto got = client()->respond_to_interaction(77, "interaction-secret", response);
  ASSERT_FALSE(got);
  EXPECT_EQ(sent(0).url, "https://discord.example/api/v10/interactions/77/interaction-secret/callback");
  EXPECT_EQ(sent(0).body, R"({"type":6})");
  EXPECT_EQ(got.error().full(),
            "Discord POST /interactions/77/{token}/callback: Discord API error 404: Unknown interaction (code 10062)");
}

// --- multipart ---------------------------------------------------------------

TEST_F(DiscordClientTest, AMessageWithAFileGoesAsPayloadJsonAndFilesParts) {
  transport_.answer(200, R"({"id":"9"})");
  MessageBody message;
  message.content = "hi";
  message.files.push_back({"card \"1\".png", std::string("\x89PNG\0\r\n", 7), "image/png"});
  ASSERT_TRUE(client()->send_message("POST", "/channels/1/messages", message));

  const auto& r = sent(0);
  // The boundary is random, so it is read back from the Content-Type header, which comes last.
  const std::string content_type = r.headers.back().second;
  ASSERT_EQ(r.headers.back().first, "Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(content_type.rfind(prefix, 0), 0u) << content_type;
  const std::string boundary = content_type.substr(prefix.size());
  const std::string expected =
      "--" + boundary +
      "\r\n"
      "Content-Disposition: form-data; name=\"payload_json\"\r\n"
      "Content-Type: application/json\r\n\r\n"
      R"({"allowed_mentions":{"parse":["users"]},"attachments":[{"filename":"card \"1\".png","id":0}],"content":"hi"})"
      "\r\n--" +
      boundary +
      "\r\n"
      "Content-Disposition: form-data; name=\"files[0]\"; filename=\"card %221%22.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      std::string("\x89PNG\0\r\n", 7) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(*r.body, expected);
}

TEST_F(DiscordClientTest, AMessageWithoutFilesGoesAsJson) {
  transport_.answer(200, R"({"id":"9"})");
  MessageBody message;
  message.content = "hi";
  ASSERT_TRUE(client()->send_message("PATCH", "/channels/1/messages/2", message));
  // Without files the same message goes as plain JSON, again with allowed_mentions added.
  EXPECT_EQ(sent(0).body, R"({"allowed_mentions":{"parse":["users"]},"content":"hi"})");
  EXPECT_EQ(sent(0).headers.back().second, "application/json");
}

// --- rate limits -----------------------------------------------------------

TEST_F(DiscordClientTest, AnExhaustedBucketWaitsForItsFractionalReset) {
  transport_.answer(200, "{}", bucket("b1", 1, "1.250"));
  transport_.answer(200, "{}", bucket("b1", 0, "1.000"));
  transport_.answer(200, "{}", bucket("b1", 4, "1.000"));
  transport_.answer(200, "{}", bucket("b1", 3, "0.900"));
  auto c = client();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(c->request("GET", "/channels/1/messages"));
  // The second answer says nothing is left for one more second.
  EXPECT_EQ(sent_ms(0), 0);
  EXPECT_EQ(sent_ms(1), 0);
  EXPECT_EQ(sent_ms(2), 1000);
  EXPECT_EQ(sent_ms(3), 1000);
}

// Both channels report the same bucket name but keep separate state, because the channel id is the
// major parameter. The third request uses another emoji, so its path differs, yet it maps to the
// same route and bucket as the first and waits the full 2 s.
TEST_F(DiscordClientTest, ABucketIsKeptPerMajorParameterAndSharedByRoutesWithTheSameName) {
  transport_.answer(200, "{}", bucket("react", 0, "2"));  // channel 1
  transport_.answer(204, "", bucket("react", 4, "2"));    // channel 2: its own bucket
  transport_.answer(204, "", bucket("react", 4, "2"));    // channel 1 again, another reaction route
  auto c = client();
  ASSERT_TRUE(c->request("PUT", "/channels/1/messages/10/reactions/%F0%9F%8E%92/@me"));
  ASSERT_TRUE(c->request("PUT", "/channels/2/messages/11/reactions/%F0%9F%8E%92/@me"));
  ASSERT_TRUE(c->request("PUT", "/channels/1/messages/12/reactions/%F0%9F%8E%AF/@me"));
  EXPECT_EQ(sent_ms(1), 0);
  EXPECT_EQ(sent_ms(2), 2000);
}

// The wait is the longer of retry_after and a spent bucket's reset. For example, 0.25 s against a
// reset of 1.5 s with 0 left gives 1500 ms, while with 3 left the reset is ignored and the wait is
// 250 ms. A lone Retry-After header of "2" gives 2000 ms, and with nothing to go by the wait
// defaults to 1000 ms.
TEST_F(DiscordClientTest, A429IsWaitedOutAndSentAgain) {
  struct Case {
    const char* name;
    std::string body;
    http::HeaderList headers;
    long long waited_ms;
  };
  const std::vector<Case> cases = {
      {"body retry_after with bucket headers", R"({"message":"slow","retry_after":0.4,"global":false})",
       bucket("b", 0, "0.400"), 400},
      {"body retry_after over a bucket with requests left", R"({"retry_after":0.25,"global":false})",
       bucket("b", 3, "1.000"), 250},
      {"a spent bucket resetting after the retry_after", R"({"retry_after":0.25,"global":false,"scope":"shared"})",
       bucket("b", 0, "1.500"), 1500},
      {"body retry_after, no rate-limit headers", R"({"retry_after":0.3})", {}, 300},
      {"Retry-After header alone", "", {{"Retry-After", "2"}}, 2000},
      {"nothing to go by", "", {}, 1000},
  };
  for (const auto& k : cases) {
    // The fixture is shared across cases, so each case gets a new transport, stamps it again, and
    // restarts start_ so that sent_ms counts from the case's own start.
    transport_ = fakes::FakeTransport();
    transport_.stamp_with(clock_);
    start_ = clock_.steady_now();
    transport_.answer(429, k.body, k.headers);
    transport_.answer(200, R"({"id":"1"})");
    auto got = client()->request("POST", "/channels/3/messages", {}, json::Value::object());
    ASSERT_TRUE(got) << k.name << ": " << got.error().full();
    ASSERT_EQ(transport_.requests().size(), 2u) << k.name;
    EXPECT_EQ(sent_ms(1), k.waited_ms) << k.name;
    // The resend carries the same body as the refused attempt.
    EXPECT_EQ(sent(1).body, sent(0).body) << k.name;
  }
}

TEST_F(DiscordClientTest, AGlobal429PausesEveryRoute) {
  transport_.answer(429, R"({"message":"You are being rate limited.","retry_after":0.75,"global":true})",
                    {{"X-RateLimit-Global", "true"}, {"X-RateLimit-Scope", "global"}});
  transport_.answer(200, "[]");
  // With no resends allowed, the 429 comes back at once as RateLimited. Its global pause of 0.75 s
  // still holds, so a route the client has never used sends only at 750 ms.
  auto c = client(0);
  auto refused = c->request("POST", "/channels/1/messages", {}, json::Value::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::RateLimited);
  // Another route, never seen before, still waits for the global pause.
  ASSERT_TRUE(c->request("GET", "/guilds/9/roles"));
  EXPECT_EQ(sent_ms(1), 750);
}

TEST_F(DiscordClientTest, AnEndless429EndsAsRateLimitedAfterTheResends) {
  http::Response limited;
  limited.status = 429;
  limited.body = R"({"message":"You are being rate limited.","retry_after":0.1,"global":false})";
  transport_.answer_always(limited);
  // One first attempt plus three resends makes four requests, and then the call gives up as
  // RateLimited.
  auto got = client(3)->request("GET", "/channels/1/messages");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Error::Kind::RateLimited);
  EXPECT_EQ(transport_.requests().size(), 4u);
}

// A call with a deadline sends each exchange under its own time limit and
// waits out a rate limit only when it ends before the deadline; one that
// would hold the call until the deadline or later fails it at once.
TEST_F(DiscordClientTest, ACallWithADeadlineWaitsOnlyForLimitsThatEndBeforeIt) {
  const std::string roles = "/guilds/9/roles";
  const milliseconds timeout(3000);
  // Builds a queued answer with its status, body and headers.
  const auto answer = [](long status, std::string body, http::HeaderList headers = {}) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    for (auto& [name, value] : headers) r.headers.add(std::move(name), std::move(value));
    return r;
  };
  struct Case {
    const char* name;
    std::optional<http::HeaderList> spent;  // the headers of an earlier answer, when there was one
    std::vector<http::Response> answers;    // to the call, in order
    long long deadline_ms;                  // after the call starts
    std::vector<long long> sent;            // ms after the call started
    bool answered;
  };
  // A pause must end strictly before the deadline. A global 429 of 2 s against a deadline of 2000
  // ms fails without being resent. A bucket with 0 left that resets in 3 s fails a 2000 ms
  // deadline without sending anything, but sends at 3000 ms under a 4000 ms deadline.
  const std::vector<Case> cases = {
      {"no limit", std::nullopt, {answer(200, "[]")}, 2000, {0}, true},
      {"a 429 whose pause ends before the deadline",
       std::nullopt,
       {answer(429, R"({"retry_after":0.5,"global":false})"), answer(200, "[]")},
       2000,
       {0, 500},
       true},
      {"a 429 whose pause ends after it",
       std::nullopt,
       {answer(429, R"({"retry_after":4,"global":false})")},
       2000,
       {0},
       false},
      {"a global 429 whose pause ends at it",
       std::nullopt,
       {answer(429, R"({"retry_after":2,"global":true})")},
       2000,
       {0},
       false},
      {"a spent bucket that resets after it", bucket("roles", 0, "3"), {}, 2000, {}, false},
      {"a spent bucket that resets before it", bucket("roles", 0, "3"), {answer(200, "[]")}, 4000, {3000}, true},
  };
  for (const auto& k : cases) {
    transport_ = fakes::FakeTransport();
    transport_.stamp_with(clock_);
    auto c = client();
    if (k.spent) {
      // A priming request records the spent bucket before the timed call.
      transport_.answer(200, "[]", *k.spent);
      ASSERT_TRUE(c->request("GET", roles)) << k.name;
    }
    // Sends from the priming request are left out of the comparison.
    const std::size_t before = transport_.requests().size();
    for (const auto& a : k.answers) transport_.answer(a);
    start_ = clock_.steady_now();
    auto got = c->request_by(start_ + milliseconds(k.deadline_ms), timeout, "GET", roles);
    if (k.answered) {
      EXPECT_TRUE(got) << k.name << ": " << got.error().full();
    } else {
      ASSERT_FALSE(got) << k.name;
      EXPECT_EQ(got.error().full(), "Discord GET /guilds/9/roles: rate limited past the call's deadline") << k.name;
      EXPECT_EQ(got.error().kind(), Error::Kind::RateLimited) << k.name;
    }
    std::vector<long long> sent;
    for (std::size_t i = before; i < transport_.requests().size(); ++i) sent.push_back(sent_ms(i));
    EXPECT_EQ(sent, k.sent) << k.name;
    const std::vector<milliseconds> limits = transport_.limits();
    // Each exchange of the call goes out with the per-exchange timeout as its transport limit: one
    // 3000 ms entry for every send, and none when nothing was sent.
    EXPECT_EQ(std::vector<milliseconds>(limits.begin() + static_cast<std::ptrdiff_t>(before), limits.end()),
              std::vector<milliseconds>(k.sent.size(), timeout))
        << k.name;
    // Nothing was waited out past the deadline.
    EXPECT_LT(clock_.steady_now(), start_ + milliseconds(k.deadline_ms)) << k.name;
  }
}

// A call with a deadline does not wait for the answer that makes an unknown
// bucket known, which may be long in coming, but goes alongside it.
TEST(DiscordRateLimiter, ACallWithADeadlineGoesAlongsideTheProbeOfAnUnknownBucket) {
  fakes::ManualClock clock;
  RateLimiter limiter(clock);
  const RouteKey key = route_key("GET", "/guilds/9/roles");
  // The first acquire on an unknown route is the probe. acquire_by returns a slot on the same
  // bucket at once rather than waiting for the probe's answer, and each slot is then given back
  // through abandon.
  const RateLimiter::Slot probe = limiter.acquire(key);
  const std::optional<RateLimiter::Slot> alongside = limiter.acquire_by(key, clock.steady_now() + milliseconds(2000));
  ASSERT_TRUE(alongside);
  EXPECT_EQ(alongside->bucket, probe.bucket);
  limiter.abandon(*alongside);
  limiter.abandon(probe);
}

TEST(DiscordEmojiSegment, EveryByteButLettersAndDigitsIsEncoded) {
  // Every byte is written as uppercase hex except ASCII letters and digits, including the
  // characters - _ . ~ and /.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xF0\x9F\x8E\x92", "%F0%9F%8E%92"},
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "%E2%9D%A4%EF%B8%8F"},  // heart with its variation selector
      {"a-b_c.d~9", "a%2Db%5Fc%2Ed%7E9"},
      {"x/y", "x%2Fy"},
  };
  for (const auto& [emoji, segment] : cases) EXPECT_EQ(emoji_path_segment(emoji), segment);
}

TEST(DiscordRouteKey, KeepsTheMajorParameterAndHidesTokens) {
  struct Case {
    const char* method;
    const char* path;
    const char* route;
    const char* major_prefix;
    const char* display;
  };
  // route_key turns minor ids into {id}, {emoji} and {user} while keeping the first id after
  // channels or guilds. For webhooks it keeps the id and masks the token as {token}; interactions
  // mask both id and token. The major parameter is checked only by its prefix, and neither it nor
  // the display text may contain the token.
  const std::vector<Case> cases = {
      {"GET", "/channels/1/messages", "GET /channels/1/messages", "1", "/channels/1/messages"},
      {"PUT", "/channels/1/messages/2/reactions/%F0%9F%8E%92/@me",
       "PUT /channels/1/messages/{id}/reactions/{emoji}/{user}", "1",
       "/channels/1/messages/2/reactions/%F0%9F%8E%92/@me"},
      {"DELETE", "/channels/1/messages/2/reactions/x/33", "DELETE /channels/1/messages/{id}/reactions/{emoji}/{user}",
       "1", "/channels/1/messages/2/reactions/x/33"},
      {"GET", "/guilds/4/members/55", "GET /guilds/4/members/{id}", "4", "/guilds/4/members/55"},
      {"POST", "/interactions/5/tok/callback", "POST /interactions/{id}/{token}/callback", "/",
       "/interactions/5/{token}/callback"},
      {"PATCH", "/webhooks/6/tok/messages/@original", "PATCH /webhooks/6/{token}/messages/@original", "6/",
       "/webhooks/6/{token}/messages/@original"},
  };
  for (const auto& c : cases) {
    const RouteKey key = route_key(c.method, c.path);
    EXPECT_EQ(key.route, c.route) << c.path;
    EXPECT_EQ(key.major.rfind(c.major_prefix, 0), 0u) << c.path << " major " << key.major;
    EXPECT_THAT(key.major, Not(HasSubstr("tok"))) << c.path;
    EXPECT_EQ(key.display, c.display) << c.path;
  }
}

}  // namespace
}  // namespace tess::discord
