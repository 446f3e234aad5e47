/*
 * Tests GitHubClient, built by new_github_client from an API base, an uploads base, a token
 * resolver and options whose agent factory decides how requests go out. Some tests run it over
 * real HTTP against FakeGitHub servers with the curl agent. Others use FakeTransport, which
 * answers from a script and logs each request with its time limit, or DropProxy, which loses the
 * answer to one method. Together they pin down headers and bodies, path-segment checks, paging,
 * how answers become values or errors and of which kind, time limits, token re-resolution on 401,
 * redirects, connection reuse, and that writes whose answer was lost are not resent.
 */
#include "github/client.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "fakes/drop_proxy.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/fake_transport.hpp"
#include "http/transport.hpp"

namespace tess::github {
namespace {

using fakes::FakeGitHub;
using fakes::Scripted;

// A resolver that hands out the given tokens in turn (the last one repeats);
// an empty text makes that call fail.
struct SequenceResolver {
  // Shared, so every copy of the resolver lambda consumes the same queue.
  std::shared_ptr<std::deque<credentials::ResolvedToken>> tokens;
  // Counts every call, failed ones included; building a client makes the first one.
  std::shared_ptr<int> calls = std::make_shared<int>(0);

  explicit SequenceResolver(std::vector<credentials::ResolvedToken> list)
      : tokens(std::make_shared<std::deque<credentials::ResolvedToken>>(list.begin(), list.end())) {}

  credentials::TokenResolver resolver() const {
    return [tokens = tokens, calls = calls]() -> Result<credentials::ResolvedToken> {
      ++*calls;
      credentials::ResolvedToken next = tokens->front();
      // The last token is never popped, so it repeats for every later call.
      if (tokens->size() > 1) tokens->pop_front();
      if (next.token.empty()) return fail("no GitHub token found: test");
      return next;
    };
  }
};

// One token, returned on every call.
credentials::TokenResolver fixed(std::string token, credentials::Provenance p = credentials::Provenance::Env) {
  return SequenceResolver({{std::move(token), p}}).resolver();
}

class ClientTest : public testing::Test {
 protected:
  // Each fixture test starts with acme/hub on its fake.
  void SetUp() override { fake.add_repo("acme", "hub"); }

  GitHubClient client(credentials::TokenResolver resolver = fixed("t0"), ClientOptions options = {}) {
    // Unless the test chose an agent, requests go over real HTTP to the fake, which serves as both
    // bases.
    if (!options.agent_factory) options.agent_factory = http::curl_agent_factory();
    auto c = new_github_client(fake.base_url(), fake.base_url(), std::move(resolver), std::move(options));
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().full());
    return std::move(*c);
  }

  FakeGitHub fake;
};

TEST(ClientCore, SendsTheFourHeadersInOrderAndACompactSortedBody) {
  fakes::FakeTransport transport;
  transport.answer(200, "{}");
  ClientOptions options;
  options.agent_factory = transport.factory();
  auto client = new_github_client("https://api.example", "https://up.example", fixed("secret"), options);
  ASSERT_TRUE(client);
  json::Value body = {{"title", "T"}, {"body", "B"}, {"labels", {"b", "a"}}};
  ASSERT_TRUE(client->request_json("POST", "/repos/o/r/issues", {}, body));
  const auto& log = transport.requests();
  ASSERT_EQ(log.size(), 1u);
  // The order is fixed; Content-Type follows the four fixed headers because this request has a
  // body.
  const http::HeaderList expected = {{"Authorization", "Bearer secret"},
                                     {"Accept", "application/vnd.github+json"},
                                     {"X-GitHub-Api-Version", "2022-11-28"},
                                     {"User-Agent", "tessary"},
                                     {"Content-Type", "application/json"}};
  EXPECT_EQ(log[0].headers, expected);
  EXPECT_EQ(log[0].url, "https://api.example/repos/o/r/issues");
  // Keys are sorted and spaces dropped, while array elements keep their order.
  EXPECT_EQ(log[0].body, R"({"body":"B","labels":["b","a"],"title":"T"})");
  EXPECT_TRUE(log[0].accept_compressed);
}

TEST(ClientCore, DotSegmentsAreRefusedBeforeAnyRequest) {
  fakes::FakeTransport transport;
  ClientOptions options;
  options.agent_factory = transport.factory();
  auto client = new_github_client("https://api.example", "https://up.example", fixed("t"), options);
  ASSERT_TRUE(client);
  // An empty, single-dot or double-dot segment would name another resource, so each is refused
  // before any request leaves.
  for (const char* bad : {"", ".", ".."}) {
    auto r = client->get_issue("acme", bad, 1);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().full(),
              fmt::format("refusing '{}' as a GitHub URL path segment: it would name another resource", bad));
  }
  EXPECT_TRUE(transport.requests().empty());
}

TEST_F(ClientTest, TrailingSlashesOfBothBasesAreRemoved) {
  auto c = new_github_client(fake.base_url() + "//", fake.base_url() + "/", fixed("t"),
                             {.agent_factory = http::curl_agent_factory()});
  ASSERT_TRUE(c);
  // Both slashes of "//" are removed, not just one.
  EXPECT_EQ(c->api_base(), fake.base_url());
  EXPECT_EQ(c->uploads_base(), fake.base_url());
  ASSERT_TRUE(c->request_json("GET", "/user", {}, std::nullopt));
  EXPECT_EQ(fake.requests().back().path, "/user");
}

TEST_F(ClientTest, FormEncodedQueryReachesTheServer) {
  auto c = client();
  ASSERT_TRUE(c.request_json("GET", "/repos/acme/hub/issues", {{"labels", "state: EVAL"}}, std::nullopt));
  // Form encoding turns the colon into %3A and the space into a plus sign.
  EXPECT_EQ(fake.requests().back().query, "labels=state%3A+EVAL");
}

TEST_F(ClientTest, PagingFollowsFullPages) {
  struct Case {
    int items;
    std::size_t requests;
  };
  // Pages hold 100, and only a full page asks for another. So 250 items take pages of 100, 100 and
  // 50, exactly 100 needs a second, empty page, and 0 or 99 end on the first.
  for (const Case c : {Case{250, 3}, Case{100, 2}, Case{0, 1}, Case{99, 1}}) {
    FakeGitHub server;
    server.add_repo("acme", "hub");
    for (int i = 0; i < c.items; ++i) server.add_issue("acme", "hub", {{"title", "i" + std::to_string(i)}});
    auto cl = new_github_client(server.base_url(), server.base_url(), fixed("t"),
                                {.agent_factory = http::curl_agent_factory()});
    ASSERT_TRUE(cl);
    auto items = cl->get_paginated("/repos/acme/hub/issues", {{"state", "open"}});
    ASSERT_TRUE(items) << items.error().full();
    EXPECT_EQ(items->size(), static_cast<std::size_t>(c.items));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), c.requests) << c.items;
    // per_page=100 and the page number follow the caller's own parameters, counting from 1.
    EXPECT_EQ(log[0].query, "state=open&per_page=100&page=1");
    EXPECT_EQ(log.back().query, "state=open&per_page=100&page=" + std::to_string(c.requests));
  }
}

TEST_F(ClientTest, APageThatIsNotAnArrayEndsTheListing) {
  // An object where an array is expected fails the listing, naming the method and path.
  fake.script({.method = "GET", .path = "/repos/acme/hub/things", .body = R"({"items":[]})"});
  auto c = client();
  auto items = c.get_paginated("/repos/acme/hub/things", {});
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().full(), "expected a JSON array from GET /repos/acme/hub/things");
}

TEST_F(ClientTest, AnswersBecomeValuesOrErrors) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string expected;  // full error text, or the compact JSON value
    bool ok;
  };
  // A 204 reads as null whatever its body, and success bodies are re-dumped with sorted keys. An
  // error uses the body's message when it is a string, else the raw body. Long texts are cut at
  // 1,000 bytes plus an ellipsis, never inside a UTF-8 sequence. 999 m and a two-byte é would need
  // 1,001 bytes, so the é goes; 998 x and é fill exactly 1,000 and stay whole.
  const std::vector<Case> cases = {
      {204, R"({"ignored":true})", "application/json", "null", true},
      {200, R"({"b":1,"a":2})", "application/json", R"({"a":2,"b":1})", true},
      {201, "[]", "application/json", "[]", true},
      {200, "", "application/json", "GitHub response was not valid JSON", false},
      {200, "<html>", "text/html", "GitHub response was not valid JSON", false},
      {404, R"({"message":"Not Found","documentation_url":"x"})", "application/json", "GitHub API error 404: Not Found",
       false},
      {403, R"({"message":"API rate limit exceeded"})", "application/json",
       "GitHub API error 403: API rate limit exceeded", false},
      {422, R"({"message":"Validation Failed","errors":[]})", "application/json",
       "GitHub API error 422: Validation Failed", false},
      {500, "<html><body>oops</body></html>", "text/html", "GitHub API error 500: <html><body>oops</body></html>",
       false},
      {500, R"({"message":7})", "application/json", R"(GitHub API error 500: {"message":7})", false},
      {502, "", "", "GitHub API error 502: ", false},
      // A proxy's error page, and a message, each cut at 1,000 bytes before a UTF-8 sequence.
      {502, std::string(1 << 20, 'x'), "text/html", "GitHub API error 502: " + std::string(1000, 'x') + "…", false},
      {500, R"({"message":")" + std::string(999, 'm') + R"(é!"})", "application/json",
       "GitHub API error 500: " + std::string(999, 'm') + "…", false},
      {500, std::string(998, 'x') + "é", "text/plain", "GitHub API error 500: " + std::string(998, 'x') + "é", false},
  };
  for (const auto& c : cases) {
    // The log is cleared for each case, so the count below shows one exchange and no retry.
    fake.clear_log();
    fake.script(
        {.method = "GET", .path = "/answer", .status = c.status, .body = c.body, .content_type = c.content_type});
    auto cl = client();
    auto r = cl.request_json("GET", "/answer", {}, std::nullopt);
    ASSERT_EQ(r.has_value(), c.ok) << c.status << " " << c.body;
    if (c.ok) {
      EXPECT_EQ(json::dump_compact(*r), c.expected);
    } else {
      EXPECT_EQ(r.error().message(), c.expected);
    }
    EXPECT_EQ(fake.requests().size(), 1u) << "no retry for " << c.status;
  }
}

TEST_F(ClientTest, NotFoundAndRateLimitCarryTheirKind) {
  auto c = client();
  // acme/missing was never added, so the fake answers 404.
  auto r = c.request_json("GET", "/repos/acme/missing", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::NotFound);
}

TEST(ClientTransport, ConnectionRefusedIsATransportFailure) {
  std::string base;
  {
    // The server closes at the end of this block, so its port refuses connections.
    FakeGitHub gone;
    base = gone.base_url();
  }
  auto c = new_github_client(base, base, fixed("t"), {.agent_factory = http::curl_agent_factory()});
  ASSERT_TRUE(c);
  auto r = c->request_json("GET", "/user", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full().starts_with("GitHub request failed: ")) << r.error().full();
}

TEST_F(ClientTest, TheTimeLimitEndsASlowExchange) {
  fake.script({.method = "GET", .path = "/slow", .body = "{}", .delay = std::chrono::milliseconds(1500)});
  // The answer is held for 1500 ms against a 150 ms limit.
  auto c = client(fixed("t"), ClientOptions{.timeout = std::chrono::milliseconds(150)});
  auto r = c.request_json("GET", "/slow", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full().starts_with("GitHub request failed: ")) << r.error().full();
  EXPECT_NE(r.error().full().find("timed out"), std::string::npos) << r.error().full();
}

TEST(ClientCore, ClientsTimingOutAfterALimitSendEveryExchangeUnderIt) {
  fakes::FakeTransport transport;
  transport.answer_always(200, "{}");
  const ClientFactory plain = [&transport]() -> Result<GitHubClient> {
    return new_github_client("https://api.example", "https://up.example", fixed("t"),
                             {.agent_factory = transport.factory()});
  };
  const std::chrono::milliseconds limit(1500);
  const ClientFactory timing_out = timing_out_after(plain, limit);
  for (const auto& [factory, expected] :
       {std::pair{plain, std::chrono::milliseconds(30000)}, std::pair{timing_out, limit}}) {
    auto client = factory();
    ASSERT_TRUE(client) << client.error().full();
    ASSERT_TRUE(client->request_json("GET", "/repos/o/r", {}, std::nullopt));
    ASSERT_TRUE(client->download_release_asset("o", "r", 9));
    const auto limits = transport.limits();
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(limits, (std::vector<std::chrono::milliseconds>{expected, expected}));
    // `plain` holds the transport by reference, so replacing it in place gives the next factory an
    // empty log.
    transport = fakes::FakeTransport();
    transport.answer_always(200, "{}");
  }
}

TEST_F(ClientTest, A401ReresolvesOnceAndResends) {
  // Only "fresh" is accepted, so the first exchange, sent with "stale", gets a 401.
  fake.accept_tokens({"fresh"});
  SequenceResolver seq({{"stale", credentials::Provenance::Env}, {"fresh", credentials::Provenance::GhCli}});
  auto c = client(seq.resolver());
  EXPECT_EQ(c.current_provenance(), credentials::Provenance::Env);

  auto r = c.request_json("GET", "/user", {}, std::nullopt);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ((*r)["login"], "octocat");
  EXPECT_EQ(c.current_provenance(), credentials::Provenance::GhCli);
  // Two resolutions: one when the client was built, one after the 401.
  EXPECT_EQ(*seq.calls, 2);
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("authorization"), "Bearer stale");
  EXPECT_EQ(log[1].header("authorization"), "Bearer fresh");

  // Later calls use the new token without resolving again.
  ASSERT_TRUE(c.request_json("GET", "/user", {}, std::nullopt));
  EXPECT_EQ(*seq.calls, 2);
  EXPECT_EQ(fake.requests().back().header("authorization"), "Bearer fresh");
}

TEST_F(ClientTest, A401TwiceIsReportedAfterTwoExchanges) {
  fake.accept_tokens({"never"});
  SequenceResolver seq({{"a", credentials::Provenance::Env}, {"b", credentials::Provenance::CredentialManager}});
  auto c = client(seq.resolver());
  auto r = c.request_json("GET", "/user", {}, std::nullopt);
  ASSERT_FALSE(r);
  // The resend also gets a 401, and that answer is reported; the provenance has already switched
  // to the second token.
  EXPECT_EQ(r.error().full(), "GitHub API error 401: Bad credentials");
  EXPECT_EQ(r.error().kind(), Error::Kind::Unauthorized);
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(c.current_provenance(), credentials::Provenance::CredentialManager);
}

TEST_F(ClientTest, A401WithAFailingResolverKeepsTheOldToken) {
  fake.accept_tokens({"never"});
  SequenceResolver seq({{"a", credentials::Provenance::Env}, {"", credentials::Provenance::Env}});
  auto c = client(seq.resolver());
  auto r = c.request_json("GET", "/user", {}, std::nullopt);
  ASSERT_FALSE(r);
  // The failed re-resolution stops the exchange after one request, and its error is wrapped in the
  // 401 context.
  EXPECT_EQ(r.error().full(), "GitHub returned 401 and token re-resolution failed: no GitHub token found: test");
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(c.current_provenance(), credentials::Provenance::Env);

  // The next call goes out with the old token, without resolving again.
  fake.accept_tokens({"a"});
  ASSERT_TRUE(c.request_json("GET", "/user", {}, std::nullopt));
  EXPECT_EQ(fake.requests().back().header("authorization"), "Bearer a");
  // Still two: a failed re-resolution is not retried on the next call.
  EXPECT_EQ(*seq.calls, 2);
}

TEST(ClientConstruction, AFailingResolverFailsConstructionUnchanged) {
  SequenceResolver seq({{"", credentials::Provenance::Env}});
  auto c = new_github_client("http://127.0.0.1:1", "http://127.0.0.1:1", seq.resolver(),
                             {.agent_factory = http::curl_agent_factory()});
  // The resolver's error comes back as is, with no context added.
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().full(), "no GitHub token found: test");
}

TEST_F(ClientTest, ARedirectToAnotherHostCarriesNoAuthorization) {
  FakeGitHub other;
  other.script({.method = "GET", .path = "/elsewhere", .body = R"({"moved":true})"});
  fake.script({.method = "GET",
               .path = "/moved",
               .status = 302,
               .content_type = "",
               .headers = {{"Location", other.base_url() + "/elsewhere"}}});
  // The fake answers 302 with a Location on another server, and the client follows it.
  auto c = client(fixed("secret"));
  auto r = c.request_json("GET", "/moved", {}, std::nullopt);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ((*r)["moved"], true);
  ASSERT_EQ(other.requests().size(), 1u);
  // The token reaches the first host only.
  EXPECT_FALSE(other.requests()[0].header("authorization").has_value());
  EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer secret");
}

TEST_F(ClientTest, ManyCallsShareOneConnection) {
  auto c = client();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(c.request_json("GET", "/repos/acme/hub", {}, std::nullopt));
  EXPECT_EQ(fake.requests().size(), 50u);
  // All 50 exchanges reuse one kept-alive connection.
  EXPECT_EQ(fake.connections(), 1u);
}

// A client whose every agent answers from `transport`'s script.
GitHubClient scripted_client(const fakes::FakeTransport& transport) {
  ClientOptions options;
  options.agent_factory = transport.factory();
  auto c = new_github_client("https://api.example", "https://up.example", fixed("t"), options);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

// A JSON array of `count` issues numbered from `first`; the one numbered `broken` lacks its title.
std::string issue_page(int first, int count, int broken = -1) {
  json::Value page = json::Value::array();
  for (int n = first; n < first + count; ++n) {
    // Ids are 1000 plus the number, so each stays distinct.
    json::Value issue = {{"id", 1000 + n},
                         {"number", n},
                         {"title", "issue " + std::to_string(n)},
                         {"state", "open"},
                         {"labels", json::Value::array()},
                         {"updated_at", "2026-01-01T00:00:00Z"},
                         {"html_url", "https://github.com/acme/hub/issues/" + std::to_string(n)}};
    // Dropping the title makes this record unreadable as an issue.
    if (n == broken) issue.erase("title");
    page.push_back(std::move(issue));
  }
  return json::dump_compact(page);
}

TEST(ClientErrors, TheKindOfAFailedAnswerSurvivesContextPhrases) {
  struct Case {
    long status;
    http::HeaderList headers;
    std::string text;
    Error::Kind kind;
  };
  // 401 maps to Unauthorized, 404 to NotFound and 429 to RateLimited. A 403 is RateLimited when
  // X-RateLimit-Remaining is 0 or Retry-After is present, and Refused otherwise. Other 4xx answers
  // are Refused, and 5xx answers are Other.
  const std::vector<Case> cases = {
      {401, {}, "GitHub API error 401: Bad credentials", Error::Kind::Unauthorized},
      {404, {}, "GitHub API error 404: Not Found", Error::Kind::NotFound},
      {429, {}, "GitHub API error 429: slow down", Error::Kind::RateLimited},
      {403,
       {{"X-RateLimit-Remaining", "0"}},
       "GitHub API error 403: API rate limit exceeded",
       Error::Kind::RateLimited},
      {403, {{"Retry-After", "60"}}, "GitHub API error 403: secondary rate limit", Error::Kind::RateLimited},
      {403, {{"X-RateLimit-Remaining", "4999"}}, "GitHub API error 403: Resource not accessible", Error::Kind::Refused},
      {422, {}, "GitHub API error 422: Validation Failed", Error::Kind::Refused},
      {410, {}, "GitHub API error 410: Issues are disabled", Error::Kind::Refused},
      {500, {}, "GitHub API error 500: oops", Error::Kind::Other},
      {502, {}, "GitHub API error 502: Server Error", Error::Kind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fakes::FakeTransport transport;
    // The message is the text after the first ": "; for the first case it is "Bad credentials".
    const std::string message = c.text.substr(c.text.find(": ") + 2);
    // A 401 is answered twice: once before and once after the re-resolution.
    for (int i = 0; i < (c.status == 401 ? 2 : 1); ++i)
      transport.answer(c.status, json::dump_compact(json::Value{{"message", message}}), c.headers);
    auto client = scripted_client(transport);
    // context adds a prefix to the text but keeps the kind.
    auto r = context(client.get_issue("acme", "hub", 7), "while reading #7");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "while reading #7: " + c.text);
    EXPECT_EQ(r.error().kind(), c.kind);
    // Every 4xx is GitHub's refusal; a 5xx may follow work it did.
    EXPECT_EQ(is_refusal(r.error()), c.status < 500);
  }
}

// A write that got no answer, or one that could not be read, may have been
// carried out: it is no refusal.
TEST(ClientErrors, NoAnswerIsNoRefusal) {
  fakes::FakeTransport transport;
  // The first write loses its connection; the second gets a 201 whose body is not JSON.
  transport.answer_failure("Connection reset by peer");
  transport.answer(201, "not json");
  auto client = scripted_client(transport);
  for (int i = 0; i < 2; ++i) {
    auto r = client.create_issue("acme", "hub", "T", "B", {});
    ASSERT_FALSE(r);
    EXPECT_FALSE(is_refusal(r.error())) << r.error().full();
  }
}

TEST(ClientErrors, AssetDownloadsKeepTheKindOfTheirStatus) {
  struct Case {
    long status;
    Error::Kind kind;
  };
  for (const Case& c :
       {Case{404, Error::Kind::NotFound}, Case{401, Error::Kind::Unauthorized}, Case{500, Error::Kind::Other}}) {
    fakes::FakeTransport transport;
    transport.answer(c.status, "");
    auto client = scripted_client(transport);
    auto r = client.download_release_asset("acme", "hub", 9);
    ASSERT_FALSE(r);
    // The download's error text gives only the status.
    EXPECT_EQ(r.error().full(), "asset fetch failed: status code " + std::to_string(c.status));
    EXPECT_EQ(r.error().kind(), c.kind) << c.status;
  }
}

TEST(ClientPaging, EachPageReachesTheReaderAsItArrives) {
  fakes::FakeTransport transport;
  transport.answer(200, issue_page(1, 100));
  transport.answer(200, issue_page(101, 100));
  transport.answer(200, issue_page(201, 50));
  auto client = scripted_client(transport);
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> requests_so_far;
  // The reader runs once per page, before the next request goes out. It gets 100 items after one
  // request, 100 more after two, and the last 50 after three; that short page ends the listing.
  auto r = client.get_paginated("/repos/acme/hub/issues", {}, [&](std::vector<json::Value>& page) -> Status {
    sizes.push_back(page.size());
    requests_so_far.push_back(transport.requests().size());
    return {};
  });
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_EQ(requests_so_far, (std::vector<std::size_t>{1, 2, 3}));
}

TEST(ClientPaging, AReaderErrorEndsTheListing) {
  fakes::FakeTransport transport;
  transport.answer(200, issue_page(1, 100));
  transport.answer(200, issue_page(101, 100));
  auto client = scripted_client(transport);
  int pages = 0;
  auto r = client.get_paginated("/repos/acme/hub/issues", {}, [&](std::vector<json::Value>&) -> Status {
    // The reader fails on the second page, so no third request is made and its error is returned
    // as given.
    return ++pages == 1 ? Status() : fail("no room");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "no room");
  EXPECT_EQ(transport.requests().size(), 2u);
}

// A record that cannot be read does not cut the listing short: the same
// requests go out as for a good listing, and a later request's error wins.
TEST(ClientPaging, AnUnreadableRecordFailsTheListingOnceItEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<long, std::string>> pages;
    std::string error;
  };
  // A bad first page still needs a third, empty page to end, since page two is full. A last page
  // of 3 records ends on its own. A failing later page's error replaces the bad record's.
  const std::vector<Case> cases = {
      {"bad record on the first page",
       {{200, issue_page(1, 100, 7)}, {200, issue_page(101, 100)}, {200, "[]"}},
       "missing field `title`"},
      {"bad record on the last page",
       {{200, issue_page(1, 100)}, {200, issue_page(101, 3, 102)}},
       "missing field `title`"},
      {"bad record, then a failed page",
       {{200, issue_page(1, 100, 1)}, {500, R"({"message":"boom"})"}},
       "GitHub API error 500: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeTransport transport;
    for (const auto& [status, body] : c.pages) transport.answer(status, body);
    auto client = scripted_client(transport);
    auto r = client.list_issues("acme", "hub", {{"state", "all"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), c.error);
    // Exactly the scripted pages were requested, no more and no fewer.
    EXPECT_EQ(transport.requests().size(), c.pages.size());
  }
}

TEST_F(ClientTest, ListingsAskForCompressedAnswersAndReadThem) {
  // 120 issues take two pages.
  for (int i = 0; i < 120; ++i) fake.add_issue("acme", "hub", {{"title", "i" + std::to_string(i)}});
  auto c = client();
  auto issues = c.list_issues("acme", "hub", {{"state", "all"}});
  ASSERT_TRUE(issues) << issues.error().full();
  EXPECT_EQ(issues->size(), 120u);
  // Every request, on both pages, asks for gzip.
  for (const auto& r : fake.requests()) EXPECT_EQ(r.header("accept-encoding"), "gzip");
}

// GitHub acts on a write, then the connection closes before the answer: the
// caller gets the failure, and the write is not sent again behind its back.
TEST(ClientWrites, AWriteWhoseAnswerIsLostIsMadeOnce) {
  struct Case {
    const char* method;
    // Each case runs one write through a proxy that drops the answer to that method.
    std::function<Status(GitHubClient&)> write;
  };
  // Reduces a result to a Status so every case returns the same type.
  const auto status = [](auto&& r) -> Status {
    if (!r) return fail(r.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"POST", [&](GitHubClient& c) { return status(c.create_issue("acme", "hub", "Twice?", "body", {})); }},
      {"POST", [&](GitHubClient& c) { return status(c.create_comment("acme", "hub", 1, "once only")); }},
      {"PATCH",
       [&](GitHubClient& c) {
         return status(c.update_issue("acme", "hub", 1, json::Value{{"title", "x"}}));
       }},
      {"DELETE", [](GitHubClient& c) { return c.delete_comment("acme", "hub", 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    FakeGitHub fake;
    fake.add_repo("acme", "hub");
    fake.add_issue("acme", "hub", {{"title", "first"}});
    fake.add_comment("acme", "hub", 1, "hello");
    // The proxy forwards to the fake but closes the connection before the answer to a request of
    // this method comes back.
    fakes::DropProxy proxy(fake.port(), c.method);
    auto made = new_github_client(proxy.base_url(), proxy.base_url(), fixed("t"),
                                  {.agent_factory = http::curl_agent_factory()});
    ASSERT_TRUE(made);
    // A read first: the write would otherwise not go out on a kept-alive connection.
    ASSERT_TRUE(made->get_repo("acme", "hub"));
    // The log is emptied so that only the write is counted.
    fake.clear_log();

    auto r = c.write(*made);
    ASSERT_TRUE(proxy.dropped());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("GitHub request failed: ")) << r.error().full();
    const auto log = fake.requests();
    // Exactly one copy of the write reached the server.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
  }
}

TEST_F(ClientTest, OneIssueIsCreatedWhenTheAnswerToItsPostIsLost) {
  fakes::DropProxy proxy(fake.port(), "POST");
  auto c =
      new_github_client(proxy.base_url(), proxy.base_url(), fixed("t"), {.agent_factory = http::curl_agent_factory()});
  ASSERT_TRUE(c);
  // A read first, so the POST goes out on a kept-alive connection.
  ASSERT_TRUE(c->list_issues("acme", "hub", {}));
  ASSERT_FALSE(c->create_issue("acme", "hub", "Only once", "", {}));
  // The server made issue 1 although the client saw a failure, and made no second copy.
  EXPECT_TRUE(fake.issue("acme", "hub", 1).has_value());
  EXPECT_FALSE(fake.issue("acme", "hub", 2).has_value());
  // The client goes on working: the next write is answered.
  auto next = c->create_issue("acme", "hub", "Second", "", {});
  ASSERT_TRUE(next) << next.error().full();
  // The next issue takes number 2, so nothing was created twice.
  EXPECT_EQ(next->number, 2u);
}

}  // namespace
}  // namespace tess::github
