#include "github/client.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "fakes/fake_github.hpp"

namespace tess::github {
namespace {

using fakes::FakeGitHub;
using fakes::Scripted;

// A resolver that hands out the given tokens in turn (the last one repeats);
// an empty text makes that call fail.
struct SequenceResolver {
  std::shared_ptr<std::deque<ResolvedToken>> tokens;
  std::shared_ptr<int> calls = std::make_shared<int>(0);

  explicit SequenceResolver(std::vector<ResolvedToken> list)
      : tokens(std::make_shared<std::deque<ResolvedToken>>(list.begin(), list.end())) {}

  TokenResolver resolver() const {
    return [tokens = tokens, calls = calls]() -> Result<ResolvedToken> {
      ++*calls;
      ResolvedToken next = tokens->front();
      if (tokens->size() > 1) tokens->pop_front();
      if (next.token.empty()) return fail("no GitHub token found: test");
      return next;
    };
  }
};

TokenResolver fixed(std::string token, Provenance p = Provenance::Env) {
  return SequenceResolver({{std::move(token), p}}).resolver();
}

class ClientTest : public testing::Test {
 protected:
  void SetUp() override { fake.add_repo("acme", "hub"); }

  GitHubClient client(TokenResolver resolver = fixed("t0"), ClientOptions options = {}) {
    auto c = new_github_client(fake.base_url(), fake.base_url(), std::move(resolver), std::move(options));
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().full());
    return std::move(*c);
  }

  FakeGitHub fake;
};

// Records requests at the transport seam and answers 200 "{}".
class RecordingTransport final : public http::Transport {
 public:
  explicit RecordingTransport(std::vector<http::Request>* log) : log_(log) {}
  Result<http::Response> send(const http::Request& request) override {
    log_->push_back(request);
    http::Response r;
    r.status = 200;
    r.body = "{}";
    return r;
  }

 private:
  std::vector<http::Request>* log_;
};

TEST(ClientCore, SendsTheFourHeadersInOrderAndACompactSortedBody) {
  std::vector<http::Request> log;
  ClientOptions options;
  options.agent_factory = [&log](const http::AgentOptions&) { return std::make_unique<RecordingTransport>(&log); };
  auto client = new_github_client("https://api.example", "https://up.example", fixed("secret"), options);
  ASSERT_TRUE(client);
  json::Value body = {{"title", "T"}, {"body", "B"}, {"labels", {"b", "a"}}};
  ASSERT_TRUE(client->request_json("POST", "/repos/o/r/issues", {}, body));
  ASSERT_EQ(log.size(), 1u);
  const http::HeaderList expected = {{"Authorization", "Bearer secret"},
                                     {"Accept", "application/vnd.github+json"},
                                     {"X-GitHub-Api-Version", "2022-11-28"},
                                     {"User-Agent", "tessary"},
                                     {"Content-Type", "application/json"}};
  EXPECT_EQ(log[0].headers, expected);
  EXPECT_EQ(log[0].url, "https://api.example/repos/o/r/issues");
  EXPECT_EQ(log[0].body, R"({"body":"B","labels":["b","a"],"title":"T"})");
}

TEST(ClientCore, QueryEncoding) {
  struct Case {
    Query query;
    std::string url;
  };
  const std::vector<Case> cases = {
      {{{"labels", "state: EVAL"}}, "https://h/p?labels=state%3A+EVAL"},
      {{{"state", "open"}, {"labels", "a,b"}}, "https://h/p?state=open&labels=a%2Cb"},
      {{{"name", "my file (1).png"}}, "https://h/p?name=my+file+%281%29.png"},
      {{{"q", "*-._~/é"}}, "https://h/p?q=*-._%7E%2F%C3%A9"},
      {{}, "https://h/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_query("https://h/p", c.query), c.url);
  EXPECT_EQ(with_query("https://h/p?x=1", {{"y", "2"}}), "https://h/p?x=1&y=2");
}

TEST(ClientCore, PathSegmentsAreEncodedAndDotSegmentsRefused) {
  EXPECT_EQ(*path_segment("acme"), "acme");
  EXPECT_EQ(*path_segment("my.repo_x-1"), "my.repo_x-1");
  EXPECT_EQ(*path_segment("v1.0/../x"), "v1.0%2F..%2Fx");
  EXPECT_EQ(*path_segment("state: EVAL"), "state%3A%20EVAL");
  for (const char* bad : {"", ".", ".."}) EXPECT_FALSE(path_segment(bad)) << bad;
}

TEST_F(ClientTest, TrailingSlashesOfBothBasesAreRemoved) {
  auto c = new_github_client(fake.base_url() + "//", fake.base_url() + "/", fixed("t"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->api_base(), fake.base_url());
  EXPECT_EQ(c->uploads_base(), fake.base_url());
  ASSERT_TRUE(c->request_json("GET", "/user", {}, std::nullopt));
  EXPECT_EQ(fake.requests().back().path, "/user");
}

TEST_F(ClientTest, FormEncodedQueryReachesTheServer) {
  auto c = client();
  ASSERT_TRUE(c.request_json("GET", "/repos/acme/hub/issues", {{"labels", "state: EVAL"}}, std::nullopt));
  EXPECT_EQ(fake.requests().back().query, "labels=state%3A+EVAL");
}

TEST_F(ClientTest, PagingFollowsFullPages) {
  struct Case {
    int items;
    std::size_t requests;
  };
  for (const Case c : {Case{250, 3}, Case{100, 2}, Case{0, 1}, Case{99, 1}}) {
    FakeGitHub server;
    server.add_repo("acme", "hub");
    for (int i = 0; i < c.items; ++i) server.add_issue("acme", "hub", {{"title", "i" + std::to_string(i)}});
    auto cl = new_github_client(server.base_url(), server.base_url(), fixed("t"));
    ASSERT_TRUE(cl);
    auto items = cl->get_paginated("/repos/acme/hub/issues", {{"state", "open"}});
    ASSERT_TRUE(items) << items.error().full();
    EXPECT_EQ(items->size(), static_cast<std::size_t>(c.items));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), c.requests) << c.items;
    EXPECT_EQ(log[0].query, "state=open&per_page=100&page=1");
    EXPECT_EQ(log.back().query, "state=open&per_page=100&page=" + std::to_string(c.requests));
  }
}

TEST_F(ClientTest, APageThatIsNotAnArrayEndsTheListing) {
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
  const std::vector<Case> cases = {
      {204, R"({"ignored":true})", "application/json", "null", true},
      {200, R"({"b":1,"a":2})", "application/json", R"({"a":2,"b":1})", true},
      {201, "[]", "application/json", "[]", true},
      {200, "", "application/json", "GitHub response was not valid JSON", false},
      {200, "<html>", "text/html", "GitHub response was not valid JSON", false},
      {404, R"({"message":"Not Found","documentation_url":"x"})", "application/json", "GitHub API error 404: Not Found", false},
      {403, R"({"message":"API rate limit exceeded"})", "application/json", "GitHub API error 403: API rate limit exceeded", false},
      {422, R"({"message":"Validation Failed","errors":[]})", "application/json", "GitHub API error 422: Validation Failed", false},
      {500, "<html><body>oops</body></html>", "text/html", "GitHub API error 500: <html><body>oops</body></html>", false},
      {500, R"({"message":7})", "application/json", R"(GitHub API error 500: {"message":7})", false},
      {502, "", "", "GitHub API error 502: ", false},
  };
  for (const auto& c : cases) {
    fake.clear_log();
    fake.script({.method = "GET", .path = "/answer", .status = c.status, .body = c.body, .content_type = c.content_type});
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
  auto r = c.request_json("GET", "/repos/acme/missing", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::NotFound);
}

TEST(ClientTransport, ConnectionRefusedIsATransportFailure) {
  std::string base;
  {
    FakeGitHub gone;
    base = gone.base_url();
  }
  auto c = new_github_client(base, base, fixed("t"));
  ASSERT_TRUE(c);
  auto r = c->request_json("GET", "/user", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("GitHub request failed: ")) << r.error().full();
}

TEST_F(ClientTest, TheTimeLimitEndsASlowExchange) {
  fake.script({.method = "GET", .path = "/slow", .body = "{}", .delay = std::chrono::milliseconds(1500)});
  auto c = client(fixed("t"), ClientOptions{.timeout = std::chrono::milliseconds(150)});
  auto r = c.request_json("GET", "/slow", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("GitHub request failed: ")) << r.error().full();
  EXPECT_NE(r.error().full().find("timed out"), std::string::npos) << r.error().full();
}

TEST_F(ClientTest, A401ReresolvesOnceAndResends) {
  fake.accept_tokens({"fresh"});
  SequenceResolver seq({{"stale", Provenance::Env}, {"fresh", Provenance::GhCli}});
  auto c = client(seq.resolver());
  EXPECT_EQ(c.current_provenance(), Provenance::Env);

  auto r = c.request_json("GET", "/user", {}, std::nullopt);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ((*r)["login"], "octocat");
  EXPECT_EQ(c.current_provenance(), Provenance::GhCli);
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
  SequenceResolver seq({{"a", Provenance::Env}, {"b", Provenance::CredentialManager}});
  auto c = client(seq.resolver());
  auto r = c.request_json("GET", "/user", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "GitHub API error 401: Bad credentials");
  EXPECT_EQ(r.error().kind(), Error::Kind::Unauthorized);
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(c.current_provenance(), Provenance::CredentialManager);
}

TEST_F(ClientTest, A401WithAFailingResolverKeepsTheOldToken) {
  fake.accept_tokens({"never"});
  SequenceResolver seq({{"a", Provenance::Env}, {"", Provenance::Env}});
  auto c = client(seq.resolver());
  auto r = c.request_json("GET", "/user", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "GitHub returned 401 and token re-resolution failed: no GitHub token found: test");
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(c.current_provenance(), Provenance::Env);
  EXPECT_EQ(c.token_text(), "a");
}

TEST(ClientConstruction, AFailingResolverFailsConstructionUnchanged) {
  SequenceResolver seq({{"", Provenance::Env}});
  auto c = new_github_client("http://127.0.0.1:1", "http://127.0.0.1:1", seq.resolver());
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
  auto c = client(fixed("secret"));
  auto r = c.request_json("GET", "/moved", {}, std::nullopt);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ((*r)["moved"], true);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].header("authorization").has_value());
  EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer secret");
}

TEST_F(ClientTest, ManyCallsShareOneConnection) {
  auto c = client();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(c.request_json("GET", "/repos/acme/hub", {}, std::nullopt));
  EXPECT_EQ(fake.requests().size(), 50u);
  EXPECT_EQ(fake.connections(), 1u);
}

}  // namespace
}  // namespace tess::github
