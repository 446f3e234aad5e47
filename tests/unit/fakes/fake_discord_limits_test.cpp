/*
 * Tests the fake's rate limiting, its scripted answers, its request log, and the standalone
 * program. Every answer carries X-RateLimit bucket headers counted against the manual clock. A
 * route limit keeps a separate bucket for each channel, and scripted or global 429s hold routes
 * until the clock passes retry_after. Other scripts replace or pass through a route's answer, and
 * the log records each request with its status. The Program helper starts the built executable
 * with flags, reads the first lines it prints, and the tests talk to it over HTTP or check its
 * exit status.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "fakes/fake_discord.hpp"
#include "unit/fakes/discord_http.hpp"

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace tess::fakes {
namespace {

// Header names are lowercased before the prefix check, so any spelling of an X-RateLimit header
// counts. `rfind(prefix, 0) == 0` is a starts-with test.
bool has_rate_limit_header(const Answer& a) {
  return std::any_of(a.headers.begin(), a.headers.end(), [](const auto& h) {
    std::string name = h.first;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.rfind("x-ratelimit", 0) == 0;
  });
}

TEST_F(FakeDiscordTest, EveryAnswerCarriesTheBucketHeaders) {
  const Answer first = call("GET", "/users/@me");
  // The first request in a fresh one-second window has used 1 of 1000, which leaves 999. The reset
  // is the clock's 1,750,000,000 seconds plus 1, written with three decimals.
  EXPECT_EQ(first.header("X-RateLimit-Limit"), "1000");
  EXPECT_EQ(first.header("X-RateLimit-Remaining"), "999");
  EXPECT_EQ(first.header("X-RateLimit-Reset-After"), "1.000");
  EXPECT_EQ(first.header("X-RateLimit-Reset"), "1750000001.000");
  const std::string bucket = first.header("X-RateLimit-Bucket");
  EXPECT_EQ(bucket.size(), 32u);

  // After 400 ms in the same window, Reset-After drops from 1.000 to 0.600 and one more request
  // has been counted.
  clock_.advance(std::chrono::milliseconds(400));
  const Answer second = call("GET", "/users/@me");
  EXPECT_EQ(second.header("X-RateLimit-Remaining"), "998");
  EXPECT_EQ(second.header("X-RateLimit-Reset-After"), "0.600");
  EXPECT_EQ(second.header("X-RateLimit-Bucket"), bucket);
  // A different route gets a different bucket id.
  EXPECT_NE(call("GET", "/gateway/bot").header("X-RateLimit-Bucket"), bucket);
}

TEST_F(FakeDiscordTest, ARouteLimitKeepsOneBucketPerChannel) {
  // Limits the reaction routes to 5 per second. The trailing "*" in the template covers every path
  // below /reactions.
  fake_.add_rate_limit({"", "/channels/{channel_id}/messages/{message_id}/reactions*", 5, std::chrono::seconds(1)});
  const auto a = fake_.add_text_channel("a");
  const auto b = fake_.add_text_channel("b");
  MessageSeed post;
  post.content = "card";
  const auto in_a = fake_.add_message(a, post);
  const auto in_b = fake_.add_message(b, post);
  const std::string on_a = channel_path(a) + "/messages/" + id(in_a) + "/reactions/";
  const std::string on_b = channel_path(b) + "/messages/" + id(in_b) + "/reactions/";

  std::string bucket;
  // The count starts at 4 because the first of the five PUTs already reports one request used.
  int remaining = 4;
  // Five different reaction paths on one message all count against the same bucket.
  for (const std::string emoji : {"%F0%9F%8E%92", "%F0%9F%8E%AF", "%F0%9F%90%9B", "%F0%9F%94%A7", "%E2%9C%A8"}) {
    const Answer put = call("PUT", on_a + emoji + "/@me");
    ASSERT_EQ(put.status, 204);
    EXPECT_EQ(put.header("X-RateLimit-Limit"), "5");
    EXPECT_EQ(put.header("X-RateLimit-Remaining"), std::to_string(remaining--));
    if (bucket.empty()) bucket = put.header("X-RateLimit-Bucket");
    EXPECT_EQ(put.header("X-RateLimit-Bucket"), bucket);
  }

  // Every reaction route of channel a shares the spent bucket.
  const std::string removal = on_a + "%F0%9F%8E%92/@me";
  // This is the sixth request in the window, on a different method and emoji path, and it is
  // refused because the whole reaction route of channel a shares the bucket.
  const Answer limited = call("DELETE", removal);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, Json::parse(R"({"message":"You are being rate limited.","retry_after":1.0,"global":false})"));
  EXPECT_EQ(limited.header("Retry-After"), "1");
  EXPECT_EQ(limited.header("X-RateLimit-Scope"), "user");
  EXPECT_EQ(limited.header("X-RateLimit-Remaining"), "0");
  EXPECT_FALSE(limited.has_header("X-RateLimit-Global"));

  // Channel b has a bucket of its own under the same name; other routes are untouched.
  const Answer other = call("PUT", on_b + "%F0%9F%8E%92/@me");
  EXPECT_EQ(other.status, 204);
  EXPECT_EQ(other.header("X-RateLimit-Remaining"), "4");
  EXPECT_EQ(other.header("X-RateLimit-Bucket"), bucket);
  EXPECT_EQ(call("POST", channel_path(a) + "/messages", {{"content", "x"}}).status, 200);

  // After a full second the window resets. The remaining count shows that the refused request was
  // not counted against the new window.
  clock_.advance(std::chrono::seconds(1));
  const Answer later = call("DELETE", removal);
  EXPECT_EQ(later.status, 204);
  EXPECT_EQ(later.header("X-RateLimit-Remaining"), "4");
  // Only refused requests are counted, keyed by method and full path, so the five accepted PUTs do
  // not appear here.
  EXPECT_EQ(fake_.rate_limited_counts(), (std::map<std::string, int>{{"DELETE " + removal, 1}}));
}

TEST_F(FakeDiscordTest, Scripted429sCarryTheirHeadersAndHoldTheRouteForRetryAfter) {
  // Each row sets one Scripted429 option and lists the headers the answer must then carry or leave
  // out.
  const struct {
    std::string name;
    Scripted429 script;
    std::string scope;  // empty: no X-RateLimit-Scope
    bool global_header;
    bool bucket_headers;
    bool retry_after_header;
  } cases[] = {
      {"route", {"GET", "/users/@me", 0.25}, "user", false, true, true},
      {"global", {"GET", "/users/@me", 0.5, true}, "global", true, true, true},
      {"shared", {"GET", "/users/@me", 0.25, false, "shared"}, "shared", false, true, true},
      {"no rate-limit headers", {"GET", "/users/@me", 0.25, false, "", false}, "", false, false, true},
      {"no Retry-After", {"GET", "/users/@me", 2.5, false, "", true, false}, "user", false, true, false},
  };
  // All rows use the same route, and each row first waits out its own hold, so the rows do not
  // affect one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.script_429(c.script);
    const Answer a = call("GET", "/users/@me");
    ASSERT_EQ(a.status, 429);
    EXPECT_EQ(a.body["retry_after"], c.script.retry_after);
    EXPECT_EQ(a.body["global"], c.script.global);
    EXPECT_EQ(a.body["message"], "You are being rate limited.");
    EXPECT_EQ(a.header("X-RateLimit-Scope"), c.scope);
    EXPECT_EQ(a.has_header("X-RateLimit-Global"), c.global_header);
    EXPECT_EQ(a.has_header("X-RateLimit-Bucket"), c.bucket_headers);
    if (!c.bucket_headers) {
      EXPECT_FALSE(has_rate_limit_header(a));
    }
    EXPECT_EQ(a.has_header("Retry-After"), c.retry_after_header);

    // Sent again too early it is refused again; after retry_after it goes through.
    EXPECT_EQ(call("GET", "/users/@me").status, 429);
    // Moves the clock by exactly retry_after, converting the fractional seconds to nanoseconds.
    // For the first row that is 0.25 s.
    clock_.advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.script.retry_after)));
    EXPECT_EQ(call("GET", "/users/@me").status, 200);
  }
  // Five rows, each refused twice (the scripted 429 and the early retry), gives 10.
  EXPECT_EQ(fake_.rate_limited_counts().at("GET /users/@me"), 10);
  // When no 429 is in force, an ordinary answer has no Retry-After header.
  EXPECT_EQ(call("GET", "/users/@me").header("Retry-After"), "");
}

TEST_F(FakeDiscordTest, AGlobal429HoldsEveryRoute) {
  // A global 429 also blocks other routes. At 200 ms into a 0.5 s hold, /gateway/bot is refused
  // with 0.3 s remaining.
  fake_.script_429({"GET", "/users/@me", 0.5, true});
  EXPECT_EQ(call("GET", "/users/@me").status, 429);
  clock_.advance(std::chrono::milliseconds(200));
  const Answer other = call("GET", "/gateway/bot");
  EXPECT_EQ(other.status, 429);
  EXPECT_EQ(other.body["global"], true);
  EXPECT_EQ(other.body["retry_after"], 0.3);
  EXPECT_EQ(other.header("X-RateLimit-Global"), "true");

  clock_.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(call("GET", "/gateway/bot").status, 200);
  EXPECT_EQ(call("GET", "/users/@me").status, 200);
  // Each route is counted once. The scripted 429 on /users/@me and the global refusal of
  // /gateway/bot are both recorded.
  EXPECT_EQ(fake_.rate_limited_counts(), (std::map<std::string, int>{{"GET /gateway/bot", 1}, {"GET /users/@me", 1}}));
  EXPECT_EQ(fake_.rate_limited_total(), 2);
}

TEST_F(FakeDiscordTest, ScriptedAnswersMatchExactPathsAndRouteTemplates) {
  const auto a = fake_.add_text_channel("a");
  const auto b = fake_.add_text_channel("b");
  // The route template matches any channel id, so both channels below receive the scripted 403,
  // and no thread is created.
  fake_.script({"POST",
                "/channels/{channel_id}/threads",
                403,
                FakeDiscord::error_body(50013, "Missing Permissions"),
                {},
                std::chrono::milliseconds(0),
                0});
  for (const auto channel : {a, b}) {
    const Answer refused = call("POST", channel_path(channel) + "/threads", {{"name", "T"}, {"type", 11}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.code(), 50013);
    EXPECT_TRUE(refused.has_header("X-RateLimit-Bucket"));
  }
  EXPECT_TRUE(fake_.threads(a).empty());

  // The test expects this script to answer only once. The next identical request gets the route's
  // normal 200.
  fake_.script({"GET", "/users/@me", 500, Json{{"message", "500: Internal Server Error"}, {"code", 0}}});
  EXPECT_EQ(call("GET", "/users/@me").status, 500);
  EXPECT_EQ(call("GET", "/users/@me").status, 200);

  // The script matches the template, yet the PUT on channel b just after the refused one on a is
  // expected to succeed.
  fake_.script_429({"PUT", "/channels/{channel_id}/messages/{message_id}/reactions/{emoji}/@me", 0.25});
  MessageSeed post;
  post.content = "x";
  const auto msg = fake_.add_message(a, post);
  EXPECT_EQ(call("PUT", message_path(a, msg) + "/reactions/%F0%9F%8E%92/@me").status, 429);
  EXPECT_EQ(call("PUT", message_path(b, fake_.add_message(b, post)) + "/reactions/%F0%9F%8E%92/@me").status, 204);
}

TEST_F(FakeDiscordTest, APassThroughScriptOnlyHoldsTheRoutesOwnAnswerBack) {
  const auto channel = fake_.add_text_channel("a");
  // With pass_through the route runs as usual. The test checks that the real message comes back
  // and is stored despite the 500 and code in the script.
  DiscordScript slow{"POST", "/channels/{channel_id}/messages", 500, Json{{"code", 0}}};
  slow.pass_through = true;
  fake_.script(slow);
  const Answer sent = call("POST", channel_path(channel) + "/messages", {{"content", "hi"}});
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.body["content"], "hi");
  EXPECT_EQ(fake_.history(channel).size(), 1U);
}

TEST_F(FakeDiscordTest, TheLogKeepsWhatWasSentAndWhatWasAnswered) {
  const auto channel = fake_.add_text_channel("a");
  httplib::Request req;
  req.method = "POST";
  // The log should keep the query apart from the path, and should keep it still percent-encoded.
  req.path = "/api/v10" + channel_path(channel) + "/messages?wait=true&note=a%20b";
  req.set_header("Authorization", "Bot tok");
  req.set_header("X-Audit-Log-Reason", "tidy");
  req.set_header("Content-Type", "application/json");
  req.body = R"({"content":"hi","allowed_mentions":{"parse":["users"]}})";
  ASSERT_EQ(send(req).status, 200);
  call("GET", "/channels/1");

  const auto log = fake_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  // The logged path has neither the /api/v10 prefix nor the query.
  EXPECT_EQ(log[0].path, channel_path(channel) + "/messages");
  EXPECT_EQ(log[0].query, "wait=true&note=a%20b");
  EXPECT_EQ(log[0].param("note"), "a b");
  EXPECT_EQ(log[0].param("missing"), std::nullopt);
  // The header is looked up with a lowercase name, so the log's header lookup must ignore case.
  EXPECT_EQ(log[0].header("x-audit-log-reason"), "tidy");
  EXPECT_EQ(log[0].header("Authorization"), "Bot tok");
  EXPECT_EQ(log[0].json()["allowed_mentions"]["parse"][0], "users");
  EXPECT_FALSE(log[0].multipart);
  EXPECT_EQ(log[0].status, 200);
  // Unknown routes are logged too, with the status they got.
  EXPECT_EQ(log[1].status, 404);

  fake_.clear_log();
  EXPECT_TRUE(fake_.requests().empty());
}

// Starts the standalone program and reads its four lines.
struct Program {
  // Stays -1 when the spawn fails and after `wait_exit` has reaped the child, so the destructor
  // leaves it alone.
  pid_t pid = -1;
  std::vector<std::string> lines;

  // The child's standard output goes into a pipe. The constructor reads until four complete lines
  // have arrived, the pipe closes, or ten seconds pass with nothing to read.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // The executable's path becomes argv[0]. `argv` points into `args`, so `args` must not change
    // until the spawn returns.
    args.insert(args.begin(), TESSARY_FAKE_DISCORD);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end. Otherwise the pipe would never reach end-of-file and a
    // child that exits early would leave the reader waiting for the poll timeout.
    close(out[1]);
    std::string text;
    pollfd fd{out[0], POLLIN, 0};
    char buf[256];
    // The loop stops after four newlines, on a ten-second poll timeout, on end-of-file, or on a
    // read error.
    while (std::count(text.begin(), text.end(), '\n') < 4 && poll(&fd, 1, 10000) > 0) {
      const auto n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Only text ending in a newline becomes a line. A partial last line is dropped, so a crash
    // mid-line shows up as fewer than four lines.
    for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
  }
  // Waits for the child and returns its exit code. It returns -1 if the child ended for another
  // reason, such as a signal.
  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Kills and reaps a child that is still running, so no server outlives its test.
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(FakeDiscordProgram, PrintsItsPortAndIdsAndServesWithTheGivenToken) {
  // Port 0 lets the program choose a free port, and it reports that port on its first line.
  Program program({"--port", "0", "--guild", "424242424242424242", "--token", "sekrit"});
  ASSERT_EQ(program.lines.size(), 4u);
  // The second line echoes the guild id, and the third is the bot user's id as /users/@me reports
  // it.
  EXPECT_EQ(program.lines[1], "424242424242424242");
  httplib::Client client("127.0.0.1", std::stoi(program.lines[0]));
  const httplib::Headers auth = {{"Authorization", "Bot sekrit"}};
  auto me = client.Get("/api/v10/users/@me", auth);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  EXPECT_EQ(Json::parse(me->body)["id"], program.lines[2]);
  auto roles = client.Get("/api/v10/guilds/424242424242424242/roles", auth);
  ASSERT_TRUE(roles);
  EXPECT_EQ(Json::parse(roles->body)[0]["name"], "@everyone");
  // The token given on the command line is enforced, so a request without it gets 401.
  EXPECT_EQ(client.Get("/api/v10/users/@me")->status, 401);

  // A guild id that is not a number makes the program exit with status 2 instead of serving.
  Program refused({"--guild", "abc"});
  EXPECT_EQ(refused.wait_exit(), 2);
}

TEST(FakeDiscordProgram, TakesApplicationFlagsAndServesTheControlRoutes) {
  // No token flag is given, so the program serves with the token used in the next request.
  Program program({"--port", "0", "--gateway-heartbeat-ms", "1000", "--application-flags", "278528"});
  ASSERT_EQ(program.lines.size(), 4u);
  httplib::Client client("127.0.0.1", std::stoi(program.lines[0]));
  auto app = client.Get("/api/v10/applications/@me", {{"Authorization", "Bot fake-discord-token"}});
  ASSERT_TRUE(app);
  EXPECT_EQ(Json::parse(app->body)["flags"], 278528);
  auto member = client.Post("/_fake/members", R"({"username": "pat"})", "application/json");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->status, 200) << member->body;
  auto board = client.Get("/_fake/board");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->status, 200);
  // A guild with no channels renders as empty text. The member created just above does not appear
  // on the board.
  EXPECT_EQ(board->body, "") << "a guild with no channels";

  // A non-numeric value for application flags is refused with exit status 2, as a bad guild id is.
  Program refused({"--application-flags", "many"});
  EXPECT_EQ(refused.wait_exit(), 2);
}

}  // namespace
}  // namespace tess::fakes
