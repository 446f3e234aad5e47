// The libcurl agent against loopback servers: connection use, compression,
// and the write that must never be sent twice.
#include "http/curl_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/drop_proxy.hpp"
#include "fakes/fake_github.hpp"

namespace tess::http {
namespace {

Request request(std::string method, std::string url, std::optional<std::string> body = std::nullopt) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

std::size_t count_method(const std::vector<fakes::LoggedRequest>& log, const std::string& method) {
  std::size_t n = 0;
  for (const auto& r : log) n += r.method == method ? 1 : 0;
  return n;
}

TEST(CurlTransport, ReadsShareOneConnectionAndEachWriteHasItsOwn) {
  fakes::FakeGitHub fake;
  fake.add_repo("acme", "hub");
  fake.add_issue("acme", "hub", {{"title", "one"}});
  CurlTransport agent({std::chrono::seconds(10), true});
  const std::string issues = fake.base_url() + "/repos/acme/hub/issues";
  const std::vector<Request> sequence = {
      request("GET", issues),        request("POST", issues, R"({"title":"two"})"),
      request("GET", issues),        request("PATCH", issues + "/1", R"({"title":"uno"})"),
      request("GET", issues + "/1"), request("GET", issues),
  };
  for (const auto& r : sequence) {
    auto answer = agent.send(r);
    ASSERT_TRUE(answer) << r.method << ": " << answer.error().full();
    EXPECT_LT(answer->status, 300) << r.method << " " << r.url;
  }
  EXPECT_EQ(fake.requests().size(), sequence.size());
  EXPECT_EQ(fake.connections(), 3u);  // the reads' one, and one for each write
}

TEST(CurlTransport, AWriteWhoseConnectionDiesAfterTheServerActedIsNotSentAgain) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "/repos/acme/hub/issues", R"({"title":"created once"})"},
      {"PATCH", "/repos/acme/hub/issues/1", R"({"title":"edited once"})"},
      {"DELETE", "/repos/acme/hub/issues/comments/1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    fakes::FakeGitHub fake;
    fake.add_repo("acme", "hub");
    fake.add_issue("acme", "hub", {{"title", "first"}});
    fake.add_comment("acme", "hub", 1, "a comment");
    fakes::DropProxy proxy(fake.port(), c.method);
    ASSERT_NE(proxy.port(), 0);
    CurlTransport agent({std::chrono::seconds(10), true});

    // A read first, so that the write would go out on a reused, kept-alive connection.
    auto read = agent.send(request("GET", proxy.base_url() + "/repos/acme/hub"));
    ASSERT_TRUE(read) << read.error().full();
    ASSERT_EQ(read->status, 200);

    auto write = agent.send(request(c.method, proxy.base_url() + c.path,
                                    c.body.empty() ? std::nullopt : std::optional<std::string>(c.body)));
    EXPECT_TRUE(proxy.dropped());
    EXPECT_FALSE(write) << "answered " << write->status;
    EXPECT_EQ(count_method(fake.requests(), c.method), 1u);
  }
}

TEST(CurlTransport, BodiesArriveDecodedWhetherOrNotTheServerCompresses) {
  fakes::FakeGitHub fake;
  std::string json = "[";
  for (int i = 0; i < 2000; ++i) json += (i ? "," : "") + std::string(R"({"title":"a compressible line"})");
  json += "]";
  const std::string bytes("\x1f\x8b\x00 raw bytes \xff", 16);
  fake.script({.method = "GET", .path = "/json", .body = json, .content_type = "application/json", .times = 0});
  fake.script(
      {.method = "GET", .path = "/bytes", .body = bytes, .content_type = "application/octet-stream", .times = 0});

  struct Case {
    const char* path;
    bool accept_compressed;
    const std::string& body;
    std::optional<std::string> encoding;  // as the server answered
  };
  const std::vector<Case> cases = {
      {"/json", true, json, "gzip"},
      {"/json", false, json, std::nullopt},
      {"/bytes", true, bytes, std::nullopt},  // not worth compressing: the server sends it as it is
  };
  CurlTransport agent({std::chrono::seconds(10), true});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.accept_compressed ? " compressed" : " plain"));
    Request r = request("GET", fake.base_url() + c.path);
    r.accept_compressed = c.accept_compressed;
    auto answer = agent.send(r);
    ASSERT_TRUE(answer) << answer.error().full();
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->headers.get("content-encoding"), c.encoding);
    EXPECT_EQ(fake.requests().back().header("accept-encoding"),
              c.accept_compressed ? std::optional<std::string>("gzip") : std::nullopt);
  }
}

TEST(CurlTransport, AnExchangesOwnTimeLimitReplacesTheAgents) {
  fakes::FakeGitHub fake;
  fake.script({.method = "GET", .path = "/slow", .body = "{}", .delay = std::chrono::milliseconds(1500)});
  CurlTransport agent({std::chrono::seconds(10), true});
  Request r = request("GET", fake.base_url() + "/slow");
  r.timeout = std::chrono::milliseconds(150);
  auto answer = agent.send(r);
  ASSERT_FALSE(answer) << "answered " << answer->status;
  EXPECT_NE(answer.error().full().find("timed out"), std::string::npos) << answer.error().full();
}

}  // namespace
}  // namespace tess::http
