/*
 * Tests a cache of HTTP answers, keyed by a scope derived from the token and by the request
 * address, first on its own and then wired into a GitHub client. The store tests check how scopes
 * are derived, that every kept field comes back, that large bodies are held compressed, and that
 * the store evicts the least recently used answer to stay within a byte bound. The fixture tests
 * run clients against a fake GitHub that logs each request with its status, so a repeated listing
 * can be checked for validators and 304 replies. The scripted tests feed a fake transport one
 * answer at a time to cover If-Modified-Since and a 304 for an address with nothing kept.
 */
#include "github/kept_answers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_github.hpp"
#include "fakes/fake_transport.hpp"
#include "github/client.hpp"

namespace tess::github {
namespace {

using fakes::FakeGitHub;

// Only etag and body are set, and the default etag is quoted as an ETag header value would be;
// last_modified and headers stay empty unless a test fills them.
KeptAnswer answer_of(std::string body, std::string etag = "\"e\"") {
  KeptAnswer answer;
  answer.etag = std::move(etag);
  answer.body = std::move(body);
  return answer;
}

// --- the store --------------------------------------------------------------

TEST(KeptAnswers, ScopesTellTokensApartAndHoldNoToken) {
  KeptAnswers answers;
  const std::string token = "ghp_secretsecretsecret";
  // A scope must be the same each time for one token in one store, must differ between tokens, and
  // must not contain the token's text.
  const std::string scope = answers.scope_of(token);
  EXPECT_EQ(scope, answers.scope_of(token));
  EXPECT_NE(scope, answers.scope_of("ghp_other"));
  EXPECT_EQ(scope.find("secret"), std::string::npos);
  // Another store draws another key: a scope means nothing outside its store.
  EXPECT_NE(scope, KeptAnswers().scope_of(token));

  // A find under another token's scope misses even for the same address, so kept answers are
  // partitioned by token.
  answers.keep(scope, "https://api/x", answer_of("[1]"));
  EXPECT_TRUE(answers.find(scope, "https://api/x"));
  EXPECT_FALSE(answers.find(answers.scope_of("ghp_other"), "https://api/x"));
}

TEST(KeptAnswers, HandsBackWhatWasKeptAndStoresLargeBodiesCompressed) {
  KeptAnswers answers;
  std::string body;
  // Two thousand near-identical JSON fragments give a large, highly repetitive body that
  // compresses well.
  for (int i = 0; i < 2000; ++i) body += R"({"title":"Request )" + std::to_string(i) + R"(: keep a card"},)";
  KeptAnswer kept = answer_of(body, "W/\"abc\"");
  kept.last_modified = "Thu, 01 Jan 2026 00:00:01 GMT";
  kept.headers = {{"Link", "<https://api/x?page=2>; rel=\"next\""}};
  answers.keep("s", "https://api/x", kept);
  // bytes() counts what the store holds, so holding less than a quarter of the raw body shows the
  // body was stored compressed.
  EXPECT_LT(answers.bytes(), body.size() / 4);

  // Every field must come back as kept, including the Link header that pagination relies on.
  const auto found = answers.find("s", "https://api/x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, body);
  EXPECT_EQ(found->etag, "W/\"abc\"");
  EXPECT_EQ(found->last_modified, kept.last_modified);
  EXPECT_EQ(found->headers, kept.headers);
}

TEST(KeptAnswers, StaysWithinItsBoundDroppingTheLeastRecentlyUsed) {
  // A bound of 2000 bytes fits about three of the 500-byte bodies below but not four.
  KeptAnswers answers(2000);
  // Random-looking bodies of 500 bytes that compress little.
  const auto body = [](int seed) {
    std::string text;
    // Each seed starts the generator at a different state, so every body differs.
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (int i = 0; i < 500; ++i) {
      state = state * 1103515245u + 12345u;
      // Each character falls in the printable range 33 to 122, and the text repeats so little that
      // it stays close to 500 bytes when compressed.
      text += static_cast<char>(33 + (state >> 16) % 90);
    }
    return text;
  };
  answers.keep("s", "a", answer_of(body(1)));
  answers.keep("s", "b", answer_of(body(2)));
  answers.keep("s", "c", answer_of(body(3)));
  // Touching "a" leaves "b" as the least recently used entry, so "b" is the one keeping "d" must
  // evict.
  ASSERT_TRUE(answers.find("s", "a"));  // "a" is now the most recently used
  answers.keep("s", "d", answer_of(body(4)));
  EXPECT_LE(answers.bytes(), 2000u);
  EXPECT_TRUE(answers.find("s", "a"));
  EXPECT_FALSE(answers.find("s", "b"));
  EXPECT_TRUE(answers.find("s", "d"));

  // Larger than the whole bound: not kept, and what was kept for the address goes.
  std::string huge;
  // Ten 500-byte bodies make about 5000 bytes, far more than the 2000-byte bound even after some
  // compression.
  for (int seed = 5; seed < 15; ++seed) huge += body(seed);
  // This replaces the answer kept for "a", which was present, so its absence afterwards shows the
  // old entry is removed as well as the new one refused.
  answers.keep("s", "a", answer_of(huge));
  EXPECT_FALSE(answers.find("s", "a"));
  EXPECT_LE(answers.bytes(), 2000u);
}

// --- conditional reads against the fake GitHub -------------------------------

class ConditionalReads : public testing::Test {
 protected:
  void SetUp() override {
    fake.add_repo("acme", "hub");
    // 250 issues are enough to fill the three pages that the listing tests expect.
    for (int i = 1; i <= 250; ++i) fake.add_issue("acme", "hub", {{"title", "Issue " + std::to_string(i)}});
  }

  // The token resolver always returns the given token. The store, which may be null, is attached
  // after construction, so one shared store can outlive each client made from it.
  GitHubClient client(const std::string& token, std::shared_ptr<KeptAnswers> answers) {
    ClientOptions options;
    options.agent_factory = http::curl_agent_factory();
    auto made = new_github_client(
        fake.base_url(), fake.base_url(),
        [token]() -> Result<credentials::ResolvedToken> {
          return credentials::ResolvedToken{token, credentials::Provenance::Env};
        },
        options);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // return value; the full error chain is printed on failure.
    EXPECT_TRUE(made) << (made ? "" : made.error().full());
    made->keep_answers(std::move(answers));
    return std::move(*made);
  }

  std::vector<int> statuses() const {
    std::vector<int> out;
    // Statuses are collected in the order the fake received the requests.
    for (const auto& request : fake.requests()) out.push_back(request.status);
    return out;
  }

  FakeGitHub fake;
  // One store is shared by every client a test makes, so answers kept by one client serve the
  // next.
  std::shared_ptr<KeptAnswers> kept = std::make_shared<KeptAnswers>();
};

TEST_F(ConditionalReads, AQuietListingIsAnswered304AndReadsAsAFreshOne) {
  auto first = client("t1", kept).list_issues("acme", "hub", {{"state", "all"}});
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(statuses(), (std::vector<int>{200, 200, 200}));
  // On the first listing nothing is kept yet, so no page request may carry If-None-Match.
  for (const auto& request : fake.requests()) EXPECT_FALSE(request.header("if-none-match"));
  fake.clear_log();

  auto again = client("t1", kept).list_issues("acme", "hub", {{"state", "all"}});
  ASSERT_TRUE(again) << again.error().full();
  // The second client sends each page's kept validator and the fake answers 304 three times. The
  // listing must still match the first one element by element, so each 304 is replaced by the kept
  // body.
  EXPECT_EQ(statuses(), (std::vector<int>{304, 304, 304}));
  EXPECT_EQ(fake.not_modified(), 3u);
  for (const auto& request : fake.requests()) EXPECT_TRUE(request.header("if-none-match"));
  ASSERT_EQ(again->size(), 250u);
  for (std::size_t i = 0; i < again->size(); ++i) {
    EXPECT_EQ((*again)[i].number, (*first)[i].number);
    EXPECT_EQ((*again)[i].title, (*first)[i].title);
  }
}

TEST_F(ConditionalReads, AfterOneIssueChangesOnlyItsPageIsReadInFull) {
  ASSERT_TRUE(client("t1", kept).list_issues("acme", "hub", {{"state", "all"}}));
  // Issues were added in number order starting at 1, so index 149 is issue 150. Only the page
  // holding it changes, which gives 304, 200, 304.
  fake.with_repo("acme", "hub", [](FakeGitHub::Repo& r) { r.issues[149]["title"] = "Renamed"; });
  fake.clear_log();

  auto read = client("t1", kept).list_issues("acme", "hub", {{"state", "all"}});
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(statuses(), (std::vector<int>{304, 200, 304}));
  const auto renamed = std::find_if(read->begin(), read->end(), [](const Issue& i) { return i.number == 150; });
  ASSERT_NE(renamed, read->end());
  EXPECT_EQ(renamed->title, "Renamed");
  fake.clear_log();
  // The changed page's new answer is the one kept from now on.
  ASSERT_TRUE(client("t1", kept).list_issues("acme", "hub", {{"state", "all"}}));
  // All three pages now answer 304, which shows the fresh 200 body replaced the old kept answer
  // for the middle page.
  EXPECT_EQ(statuses(), (std::vector<int>{304, 304, 304}));
}

TEST_F(ConditionalReads, OneTokenNeverReadsAgainstAnothersAnswers) {
  ASSERT_TRUE(client("t1", kept).get_issue("acme", "hub", 1));
  fake.clear_log();
  // The second token finds nothing under its own scope, so it sends no validator and gets a full
  // 200.
  ASSERT_TRUE(client("t2", kept).get_issue("acme", "hub", 1));
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_FALSE(fake.requests()[0].header("if-none-match"));
  EXPECT_EQ(fake.requests()[0].status, 200);
}

TEST_F(ConditionalReads, WritesAndClientsWithoutKeptAnswersStayPlain) {
  // A client with a null store must send no validators, even when it repeats the same read.
  auto plain = client("t1", nullptr);
  ASSERT_TRUE(plain.get_issue("acme", "hub", 1));
  ASSERT_TRUE(plain.get_issue("acme", "hub", 1));
  auto conditional = client("t1", kept);
  // A POST through a client that has a store must neither send validators nor be kept; the empty
  // store afterwards checks the second part.
  ASSERT_TRUE(conditional.create_comment("acme", "hub", 1, "hello"));
  for (const auto& request : fake.requests()) {
    EXPECT_FALSE(request.header("if-none-match")) << request.method << " " << request.path;
    EXPECT_FALSE(request.header("if-modified-since")) << request.method << " " << request.path;
  }
  EXPECT_EQ(kept->size(), 0u);
}

// --- the exchange, scripted ---------------------------------------------------

Result<GitHubClient> scripted_client(fakes::FakeTransport& transport, std::shared_ptr<KeptAnswers> kept) {
  ClientOptions options;
  options.agent_factory = transport.factory();
  // Every request resolves to the same token, so all answers share one scope in the given store.
  auto made = new_github_client(
      "https://api.example", "https://up.example",
      []() -> Result<credentials::ResolvedToken> {
        return credentials::ResolvedToken{"tok", credentials::Provenance::Env};
      },
      options);
  if (made) made->keep_answers(std::move(kept));
  return made;
}

// Header names are compared exactly, case included, and only the first match is returned.
std::optional<std::string> header_of(const http::Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return std::nullopt;
}

TEST(ConditionalExchange, WithOnlyLastModifiedAsksIfModifiedSince) {
  fakes::FakeTransport transport;
  const std::string date = "Wed, 07 Jan 2026 10:00:00 GMT";
  // The first answer has Last-Modified but no ETag, so the only validator kept is the date.
  transport.answer(200, R"({"number":1})", {{"Last-Modified", date}});
  transport.answer(304, "", {});
  auto client = scripted_client(transport, std::make_shared<KeptAnswers>());
  ASSERT_TRUE(client);
  const auto first = client->request_json("GET", "/repos/o/r/issues/1", {}, std::nullopt);
  const auto second = client->request_json("GET", "/repos/o/r/issues/1", {}, std::nullopt);
  ASSERT_TRUE(second) << second.error().full();
  // The 304 reply carries no body, so this equality shows the kept body was returned in its place.
  EXPECT_EQ(*second, *first);
  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(header_of(requests[1], "If-Modified-Since"), date);
  EXPECT_FALSE(header_of(requests[1], "If-None-Match"));
}

TEST(ConditionalExchange, A304ToAReadWithoutValidatorIsAnError) {
  fakes::FakeTransport transport;
  const std::string link = R"(<https://api.example/x?page=2>; rel="next")";
  // The fake transport hands out the three scripted answers in request order: a 200 with a
  // validator, a 304 for the repeat, and a 304 for the stray read.
  transport.answer(200, "[1,2]", {{"ETag", "\"v1\""}, {"Link", link}});
  transport.answer(304, "", {});
  transport.answer(304, "", {});
  auto client = scripted_client(transport, std::make_shared<KeptAnswers>());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->request_json("GET", "/x", {}, std::nullopt));
  ASSERT_TRUE(client->request_json("GET", "/x", {}, std::nullopt));
  EXPECT_EQ(header_of(transport.requests()[1], "If-None-Match"), "\"v1\"");
  // Nothing kept for this address: a 304 is GitHub's fault, not an empty answer.
  const auto stray = client->request_json("GET", "/y", {}, std::nullopt);
  ASSERT_FALSE(stray);
  // The error text must name the 304 status.
  EXPECT_NE(stray.error().full().find("304"), std::string::npos);
}

}  // namespace
}  // namespace tess::github
