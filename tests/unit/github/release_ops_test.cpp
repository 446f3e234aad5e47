// Releases, attachment assets and commit history against the loopback fake GitHub.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_github.hpp"
#include "fakes/fake_transport.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "support/github_clients.hpp"

namespace tess::github {
namespace {

using fakes::AssetDelivery;
using fakes::Json;
using fakes::Scripted;
using test::FakeRepoTest;

// A port nothing listens on any more.
int closed_port() {
  // The fake is destroyed on return, so the port it reported is freed before any caller dials it;
  // this gives a connection failure rather than an HTTP status.
  fakes::FakeGitHub gone;
  return gone.port();
}

// Adds nothing to FakeRepoTest; the tests use its fake server, client, tokens and log() members.
class ReleaseOps : public FakeRepoTest {};

TEST_F(ReleaseOps, EachReadSendsItsOneRequest) {
  // Both releases carry the tag v1.0; the by-tag case expects the published one's id, so the draft
  // twin is passed over.
  const Json published = fake.add_release("acme", "hub", {{"tag_name", "v1.0"}, {"name", "One"}});
  fake.add_release("acme", "hub", {{"tag_name", "v1.0"}, {"name", "draft of v1.0"}, {"draft", true}});
  const std::uint64_t release_id = published["id"];
  fake.add_asset("acme", "hub", release_id, "notes.txt", "abc");

  // Each case pairs a call on the shared client with the one GET it must cause; the loop checks
  // path, query and an empty body after every run.
  struct Case {
    const char* name;
    std::function<void(GitHubClient&)> run;
    std::string path;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"list_releases",
       [](GitHubClient& c) {
         auto r = c.list_releases("acme", "hub");
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_EQ(r->size(), 2u);
         // The draft was added second yet is listed first, so the listing runs newest first; a
         // draft has no published_at.
         EXPECT_TRUE((*r)[0].draft);  // newest first
         EXPECT_FALSE((*r)[0].published_at);
         EXPECT_EQ((*r)[1].name, "One");
       },
       "/repos/acme/hub/releases", "per_page=100&page=1"},
      {"get_release_by_tag",
       [&](GitHubClient& c) {
         auto r = c.get_release_by_tag("acme", "hub", "v1.0");
         ASSERT_TRUE(r) << r.error().full();
         EXPECT_EQ(r->id, release_id);
         EXPECT_EQ(r->tag_name, "v1.0");
       },
       "/repos/acme/hub/releases/tags/v1.0", ""},
      {"list_release_assets",
       [](GitHubClient& c) {
         // No release has this id; the call still sends exactly one request and surfaces the
         // fake's 404 as an error.
         auto r = c.list_release_assets("acme", "hub", 987654);
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().full(), "GitHub API error 404: Not Found");
       },
       "/repos/acme/hub/releases/987654/assets", "per_page=100&page=1"},
      {"list_release_assets",
       [&](GitHubClient& c) {
         auto r = c.list_release_assets("acme", "hub", release_id);
         ASSERT_TRUE(r) << r.error().full();
         ASSERT_EQ(r->size(), 1u);
         EXPECT_EQ((*r)[0].name, "notes.txt");
         // The download URL is built from the owning release's tag, v1.0, and the asset's name.
         EXPECT_EQ((*r)[0].browser_download_url, "https://github.com/acme/hub/releases/download/v1.0/notes.txt");
       },
       "/repos/acme/hub/releases/" + std::to_string(release_id) + "/assets", "per_page=100&page=1"},
      {"tag with a slash",
       [](GitHubClient& c) {
         // The slash is sent percent-encoded as release%2F2, keeping the tag one path segment; no
         // release has this tag, hence the 404.
         auto r = c.get_release_by_tag("acme", "hub", "release/2");
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().full(), "GitHub API error 404: Not Found");
       },
       "/repos/acme/hub/releases/tags/release%2F2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first leaves only this case's requests in the log.
    fake.clear_log();
    c.run(*client);
    const auto requests = log();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].query, c.query);
    EXPECT_EQ(requests[0].body, "");
  }
}

TEST_F(ReleaseOps, DraftsAreNotFoundByTag) {
  // The only release tagged v2 is a draft, and the by-tag lookup still reports 404.
  fake.add_release("acme", "hub", {{"tag_name", "v2"}, {"draft", true}});
  auto r = client->get_release_by_tag("acme", "hub", "v2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "GitHub API error 404: Not Found");
}

TEST_F(ReleaseOps, TheAttachmentsReleaseIsCreatedOnceAndFoundAfterwards) {
  // Look-alikes that do not count: published, or a draft whose name differs in case.
  fake.add_release("acme", "hub", {{"tag_name", "tessary-attachments"}, {"name", "tessary-attachments"}});
  fake.add_release("acme", "hub", {{"tag_name", "x"}, {"name", "Tessary-Attachments"}, {"draft", true}});

  // The first call lists the releases, finds no draft named exactly tessary-attachments, and
  // creates one; so request 0 is the listing and request 1 the POST.
  auto created = client->ensure_attachments_release("acme", "hub");
  ASSERT_TRUE(created) << created.error().full();
  EXPECT_TRUE(created->draft);
  EXPECT_EQ(created->name, "tessary-attachments");
  EXPECT_EQ(created->tag_name, "tessary-attachments");
  auto requests = log();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/repos/acme/hub/releases");
  // The body's keys come out in alphabetical order.
  EXPECT_EQ(requests[1].body, R"({"draft":true,"name":"tessary-attachments","tag_name":"tessary-attachments"})");

  fake.clear_log();
  // The second call only lists and finds the draft made above, with one GET and no new release.
  auto found = client->ensure_attachments_release("acme", "hub");
  ASSERT_TRUE(found) << found.error().full();
  EXPECT_EQ(found->id, created->id);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].method, "GET");
  // Three releases: the two look-alikes plus the one created, so nothing was created twice.
  EXPECT_EQ(fake.releases("acme", "hub").size(), 3u);
}

TEST_F(ReleaseOps, AnUploadSendsTheRawBytesToTheUploadsHost) {
  const std::uint64_t release_id = fake.add_release("acme", "hub", {{"tag_name", "t"}, {"draft", true}})["id"];
  // The length 13 keeps the leading NUL and everything after it; built from the literal alone the
  // string would end at the NUL.
  const std::string bytes("\x00\x01\xff binary \r\n", 13);
  auto asset = client->upload_release_asset("acme", "hub", release_id, "my notes.txt", bytes);
  ASSERT_TRUE(asset) << asset.error().full();
  EXPECT_EQ(asset->name, "my.notes.txt");  // GitHub renames unsafe file names
  EXPECT_EQ(fake.asset_bytes(asset->id), bytes);

  const auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  // The upload goes to the uploads listener, not the API one.
  EXPECT_EQ(requests[0].listener, "uploads");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/repos/acme/hub/releases/" + std::to_string(release_id) + "/assets");
  // The space in the file name is sent as '+' in the query.
  EXPECT_EQ(requests[0].query, "name=my+notes.txt");
  EXPECT_EQ(requests[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer t0");
  EXPECT_EQ(requests[0].header("x-github-api-version"), "2022-11-28");
  EXPECT_EQ(requests[0].body, bytes);
}

TEST_F(ReleaseOps, AnUploadRefusedWith401IsSentAgainWithTheFreshToken) {
  const std::uint64_t release_id = fake.add_release("acme", "hub", {{"tag_name", "t"}, {"draft", true}})["id"];
  // The resolver yields "stale", then "fresh", and the fake accepts only "fresh"; the first upload
  // gets a 401, the client resolves again and resends the same bytes and query.
  test::TokenSequence sequence({"stale", "fresh"});
  auto c = test::connect(fake, sequence.resolver());
  fake.accept_tokens({"fresh"});

  auto asset = c.upload_release_asset("acme", "hub", release_id, "a.bin", "payload bytes");
  ASSERT_TRUE(asset) << asset.error().full();
  EXPECT_EQ(sequence.calls(), 2);
  const auto requests = log();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer stale");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer fresh");
  EXPECT_EQ(requests[0].body, "payload bytes");
  EXPECT_EQ(requests[1].body, "payload bytes");
  EXPECT_EQ(requests[1].query, "name=a.bin");
}

TEST_F(ReleaseOps, AnUploadAnsweredWithoutAnAssetFails) {
  // A scripted 204 carries no body; decoding that null as an Asset fails with the decoder's
  // message.
  fake.script({.method = "POST", .path = "/repos/acme/hub/releases/7/assets", .status = 204, .listener = "uploads"});
  auto nothing = client->upload_release_asset("acme", "hub", 7, "a", "b");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().full(), "invalid type: null, expected struct Asset");

  // The script answered only the first call; this one reaches the fake's own routing, where
  // release 7 does not exist.
  auto missing = client->upload_release_asset("acme", "hub", 7, "a", "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "GitHub API error 404: Not Found");
}

// Runs over the recording transport instead of the loopback server, so full URLs, headers as an
// ordered list, max_body and the agents' settings can be compared exactly.
TEST(AssetHeaders, UploadAndDownloadSendTheirHeadersInOrder) {
  fakes::FakeTransport transport;
  ClientOptions options;
  options.agent_factory = transport.factory();
  auto client =
      new_github_client("http://api.test/", "http://up.test/", test::TokenSequence({"tok"}).resolver(), options);
  ASSERT_TRUE(client);

  // Answers are queued and used in order: the 201 serves the upload, the 302 and 200 serve the two
  // download requests.
  transport.answer(201, R"({"id":9,"name":"f","browser_download_url":"u"})");
  ASSERT_TRUE(client->upload_release_asset("o", "r", 3, "f", "xyz"));
  auto sent = transport.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, "http://up.test/repos/o/r/releases/3/assets?name=f");
  EXPECT_EQ(sent[0].headers, (http::HeaderList{{"Authorization", "Bearer tok"},
                                               {"Accept", "application/vnd.github+json"},
                                               {"X-GitHub-Api-Version", "2022-11-28"},
                                               {"User-Agent", "tessary"},
                                               {"Content-Type", "application/octet-stream"}}));
  EXPECT_EQ(sent[0].body, "xyz");

  transport.answer(302, "", {{"Location", "http://storage.test/blob?sig=1"}});
  transport.answer(200, "bytes");
  auto bytes = client->download_release_asset("o", "r", 9);
  ASSERT_TRUE(bytes) << bytes.error().full();
  EXPECT_EQ(*bytes, "bytes");
  sent = transport.requests();
  ASSERT_EQ(sent.size(), 3u);
  // The download first asks the API host for the asset by id, wanting octet-stream and sending no
  // API version header.
  EXPECT_EQ(sent[1].url, "http://api.test/repos/o/r/releases/assets/9");
  EXPECT_EQ(sent[1].headers,
            (http::HeaderList{
                {"Authorization", "Bearer tok"}, {"Accept", "application/octet-stream"}, {"User-Agent", "tessary"}}));
  // One past the ceiling lets a body of exactly kAssetCeiling bytes be told apart from a larger
  // one; EnforcesTheCeilingExactly depends on this.
  EXPECT_EQ(sent[1].max_body, kAssetCeiling + 1);
  EXPECT_EQ(sent[2].url, "http://storage.test/blob?sig=1");
  // The storage request carries only the User-Agent: the token is not sent to the redirect's host.
  EXPECT_EQ(sent[2].headers, (http::HeaderList{{"User-Agent", "tessary"}}));
  EXPECT_EQ(sent[2].max_body, kAssetCeiling + 1);
  // The bytes come as they are stored: a download never asks for an encoding.
  EXPECT_FALSE(sent[1].accept_compressed);
  EXPECT_FALSE(sent[2].accept_compressed);
  // The client's own agent follows redirects; the download's own does not.
  const auto& agents = transport.agents();
  // agents[0] is the client's; agents[1] serves the download with redirects off and a 30-second
  // timeout, so the client makes the storage request itself with its own headers.
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_TRUE(agents[0].follow_redirects);
  EXPECT_FALSE(agents[1].follow_redirects);
  EXPECT_EQ(agents[1].timeout, std::chrono::milliseconds(30000));
}

class AssetDownload : public FakeRepoTest {
 protected:
  // Makes one draft release on first use and hangs every asset on it, named f1, f2 and so on;
  // clearing the log leaves only the test's own requests.
  std::uint64_t add_asset(std::string bytes) {
    if (release_id_ == 0) release_id_ = fake.add_release("acme", "hub", {{"tag_name", "att"}, {"draft", true}})["id"];
    const std::uint64_t id =
        fake.add_asset("acme", "hub", release_id_, "f" + std::to_string(++count_), std::move(bytes))["id"];
    fake.clear_log();
    return id;
  }

 private:
  // Zero means no release has been made yet.
  std::uint64_t release_id_ = 0;
  int count_ = 0;
};

TEST_F(AssetDownload, EveryDeliveryYieldsTheBytes) {
  const std::uint64_t id = add_asset("the asset bytes");
  struct Case {
    const char* name;
    AssetDelivery delivery;
    bool via_storage;
  };
  // Only the 302 and 307 cases fetch from storage; a 301 answer's body is taken as the asset with
  // a single request.
  for (const Case& c : {Case{"302 to storage", AssetDelivery::Found302, true},
                        Case{"307 to storage", AssetDelivery::Temporary307, true},
                        Case{"301 is not followed: its body is the asset", AssetDelivery::Moved301, false},
                        Case{"200 directly", AssetDelivery::Direct200, false}}) {
    SCOPED_TRACE(c.name);
    fake.set_asset_delivery(c.delivery);
    fake.clear_log();
    auto bytes = client->download_release_asset("acme", "hub", id);
    ASSERT_TRUE(bytes) << bytes.error().full();
    EXPECT_EQ(*bytes, "the asset bytes");

    const auto requests = log();
    ASSERT_EQ(requests.size(), c.via_storage ? 2u : 1u);
    EXPECT_EQ(requests[0].listener, "api");
    EXPECT_EQ(requests[0].path, "/repos/acme/hub/releases/assets/" + std::to_string(id));
    EXPECT_EQ(requests[0].header("authorization"), "Bearer t0");
    EXPECT_EQ(requests[0].header("accept"), "application/octet-stream");
    // The asset GET carries no API version header, unlike the upload.
    EXPECT_FALSE(requests[0].header("x-github-api-version"));
    if (c.via_storage) {
      EXPECT_EQ(requests[1].listener, "storage");
      EXPECT_FALSE(requests[1].header("authorization"));
      // The storage request does not ask for octet-stream.
      EXPECT_NE(requests[1].header("accept"), "application/octet-stream");
      EXPECT_EQ(requests[1].header("user-agent"), "tessary");
    }
  }
}

TEST_F(AssetDownload, EnforcesTheCeilingExactly) {
  struct Case {
    const char* name;
    std::size_t size;
    AssetDelivery delivery;
    bool fits;
  };
  // Exactly the ceiling passes; one byte over fails even when served directly; 65536 bytes over
  // fails through storage as well.
  for (const Case& c :
       {Case{"exactly the ceiling, via storage", kAssetCeiling, AssetDelivery::Found302, true},
        Case{"one byte over", kAssetCeiling + 1, AssetDelivery::Direct200, false},
        Case{"well over: the read stops early", kAssetCeiling + 65536, AssetDelivery::Found302, false}}) {
    SCOPED_TRACE(c.name);
    // Each case adds a fresh asset to the same release, since add_asset reuses release_id_.
    const std::uint64_t id = add_asset(std::string(c.size, 'a'));
    fake.set_asset_delivery(c.delivery);
    auto r = client->download_release_asset("acme", "hub", id);
    if (c.fits) {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_EQ(r->size(), kAssetCeiling);
    } else {
      ASSERT_FALSE(r);
      // 26214400 is 25 × 1024 × 1024, the ceiling the message names.
      EXPECT_EQ(r.error().full(), "asset exceeds the 26214400-byte ceiling");
    }
  }
}

TEST_F(AssetDownload, ReportsEachFailureInItsOwnWords) {
  const std::uint64_t id = add_asset("x");
  const std::string path = "/repos/acme/hub/releases/assets/" + std::to_string(id);
  // An http URL on a port nothing listens on, so any request sent there fails to connect.
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  struct Case {
    const char* name;
    std::uint64_t asset;
    std::function<void()> arrange;
    std::string error;  // the whole chain, or its start when it ends in the HTTP client's words
    bool prefix_only;
  };
  const std::vector<Case> cases = {
      {"unknown asset", 424242, [] {}, "asset fetch failed: status code 404", false},
      {"redirect without location", id,
       [&] { fake.script({.method = "GET", .path = path, .status = 302, .content_type = ""}); },
       "asset redirect carried no location", false},
      {"redirect to a missing blob", id,
       [&] {
         fake.script({.method = "GET",
                      .path = path,
                      .status = 302,
                      .content_type = "",
                      .headers = {{"Location", fake.storage_url() + "/assets/999"}}});
       },
       "asset redirect fetch failed: status code 404", false},
      {"redirect to nowhere", id,
       [&] {
         fake.script({.method = "GET",
                      .path = path,
                      .status = 307,
                      .content_type = "",
                      .headers = {{"Location", dead + "/blob"}}});
       },
       "asset redirect fetch failed: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts are set just before the call they answer; the unknown asset case needs none.
    c.arrange();
    auto r = client->download_release_asset("acme", "hub", c.asset);
    ASSERT_FALSE(r);
    if (c.prefix_only) {
      // rfind at position 0 tests for a prefix, and the size check makes sure the HTTP client's
      // own words follow it.
      EXPECT_EQ(r.error().full().rfind(c.error, 0), 0u) << r.error().full();
      EXPECT_GT(r.error().full().size(), c.error.size());
    } else {
      EXPECT_EQ(r.error().full(), c.error);
    }
  }

  // A second redirect is not followed: its answer is taken as the asset.
  fake.script({.method = "GET",
               .path = path,
               .status = 302,
               .content_type = "",
               .headers = {{"Location", fake.storage_url() + "/again"}}});
  // The storage hop answers 302 with a body of its own; the client does not follow it and returns
  // that body, after two requests.
  fake.script({.method = "GET",
               .path = "/again",
               .status = 302,
               .body = "second hop",
               .content_type = "text/plain",
               .headers = {{"Location", fake.storage_url() + "/assets/" + std::to_string(id)}},
               .listener = "storage"});
  fake.clear_log();
  auto hop = client->download_release_asset("acme", "hub", id);
  ASSERT_TRUE(hop) << hop.error().full();
  EXPECT_EQ(*hop, "second hop");
  EXPECT_EQ(log().size(), 2u);

  // Both hosts point at the closed port and the real curl agent is used, so the download fails on
  // connecting and is reported under "asset fetch failed: ".
  auto unreachable = new_github_client(dead, dead, tokens.resolver(), {.agent_factory = http::curl_agent_factory()});
  ASSERT_TRUE(unreachable);
  auto r = unreachable->download_release_asset("acme", "hub", id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full().rfind("asset fetch failed: ", 0), 0u) << r.error().full();
}

TEST_F(AssetDownload, A401IsReportedWithoutReResolvingTheToken) {
  const std::uint64_t id = add_asset("x");
  test::TokenSequence sequence({"old", "new"});
  auto c = test::connect(fake, sequence.resolver());
  fake.accept_tokens({"new"});
  fake.clear_log();
  auto r = c.download_release_asset("acme", "hub", id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "asset fetch failed: status code 401");
  // Unlike the upload, a download's 401 is not retried: the resolver was called once and one
  // request went out.
  EXPECT_EQ(sequence.calls(), 1);
  EXPECT_EQ(log().size(), 1u);
}

TEST(ReleaseAssetUrl, ParsesOnlyTheDownloadForm) {
  struct Case {
    const char* url;
    std::optional<ReleaseAssetUrl> expected;
  };
  const std::vector<Case> cases = {
      {"https://github.com/acme/hub/releases/download/v1/file.txt", ReleaseAssetUrl{"acme", "hub", "file.txt"}},
      {"https://github.com/acme/hub/releases/download/v1/file.txt?x=1&y=2", ReleaseAssetUrl{"acme", "hub", "file.txt"}},
      {"http://h/acme/hub/releases/download//a%20b.txt/extra/pieces", ReleaseAssetUrl{"acme", "hub", "a%20b.txt"}},
      {"https://h/acme/hub/releases/download/v1/f#frag", ReleaseAssetUrl{"acme", "hub", "f#frag"}},
      {"https://h/acme/hub/releases/download/v1/f://more", ReleaseAssetUrl{"acme", "hub", "f"}},
      {"https://github.com/acme/hub/tags/download/v1/file.txt", std::nullopt},
      {"https://github.com/acme/hub/releases/latest/v1/file.txt", std::nullopt},
      {"https://github.com/acme/hub/releases/download/v1", std::nullopt},
      {"https://github.com/acme/hub/releases/download/v1/", std::nullopt},
      {"https://github.com/acme/hub/releases/download/v1/?name=f", std::nullopt},
      {"https://github.com//hub/releases/download/v1/f", std::nullopt},
      {"https://github.com/acme//releases/download/v1/f", std::nullopt},
      {"github.com/acme/hub/releases/download/v1/f", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = parse_release_asset_url(c.url);
    // The fields are compared only when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->owner, c.expected->owner);
    EXPECT_EQ(got->repo, c.expected->repo);
    EXPECT_EQ(got->file_name, c.expected->file_name);
  }
}

TEST_F(ReleaseOps, FetchingByUrlTakesTheFirstReleaseInGitHubsOrder) {
  // The release named empty is added last, so GitHub's newest-first order checks it first, then
  // newer, which holds notes.txt; older is never reached.
  const std::uint64_t older = fake.add_release("acme", "hub", {{"tag_name", "a"}, {"draft", true}})["id"];
  const std::uint64_t newer = fake.add_release("acme", "hub", {{"tag_name", "b"}, {"draft", true}})["id"];
  const std::uint64_t empty = fake.add_release("acme", "hub", {{"tag_name", "c"}, {"draft", true}})["id"];
  fake.add_asset("acme", "hub", older, "notes.txt", "from the older release");
  fake.add_asset("acme", "hub", newer, "notes.txt", "from the newer release");
  fake.clear_log();

  struct Case {
    const char* name;
    std::string url;
    std::string result;  // the bytes, or the error
    bool ok;
  };
  // The tag in the URL does not choose the release: "zzz" names none, yet the file is found by
  // name in the newer release.
  const std::vector<Case> cases = {
      {"found", "https://github.com/acme/hub/releases/download/zzz/notes.txt", "from the newer release", true},
      {"name is case-sensitive", "https://github.com/acme/hub/releases/download/b/Notes.txt",
       "no release asset named Notes.txt in acme/hub", false},
      {"not a download URL", "https://github.com/acme/hub/issues/1",
       "not a release asset url: https://github.com/acme/hub/issues/1", false},
      {"listing fails", "https://github.com/acme/nope/releases/download/b/notes.txt", "GitHub API error 404: Not Found",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = client->fetch_release_asset_by_url(c.url);
    // On a mismatch the value or the error text is printed.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error().full());
    EXPECT_EQ(r ? *r : r.error().full(), c.result);
  }

  // Only the releases up to the one holding the file were listed.
  fake.clear_log();
  ASSERT_TRUE(client->fetch_release_asset_by_url("https://github.com/acme/hub/releases/download/b/notes.txt"));
  std::vector<std::string> paths;
  for (const auto& r : log()) paths.push_back(r.path);
  const std::string base = "/repos/acme/hub/releases";
  // Five requests: the listing, the assets of empty, the assets of newer, the asset fetch on the
  // API host, and the storage fetch it redirects to.
  EXPECT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[0], base);
  EXPECT_EQ(paths[1], base + "/" + std::to_string(empty) + "/assets");
  EXPECT_EQ(paths[2], base + "/" + std::to_string(newer) + "/assets");
  EXPECT_EQ(paths[3].rfind(base + "/assets/", 0), 0u);
  EXPECT_EQ(paths[4].rfind("/assets/", 0), 0u);  // the storage listener
}

class CommitMessages : public FakeRepoTest {
 protected:
  // A base commit, then `count` commits numbered from 1; returns the base's sha.
  std::string history(int count) {
    // The base commit comes first, so it is the oldest and its sha starts comparisons.
    const std::string base = fake.add_commit("acme", "hub", "base");
    for (int i = 1; i <= count; ++i) fake.add_commit("acme", "hub", "m" + std::to_string(i));
    fake.clear_log();
    return base;
  }
};

TEST_F(CommitMessages, ReadAtMostThreePagesOnBothForms) {
  struct Case {
    int commits;
    std::size_t requests;
    std::size_t messages;
  };
  // Pages hold 100 and at most three are read: 99 commits take one page, exactly 100 take two (the
  // full page asks for another), 250 take three, and 400 stop at 300 messages.
  for (const Case& c : {Case{0, 1, 0}, Case{99, 1, 99}, Case{100, 2, 100}, Case{250, 3, 250}, Case{400, 3, 300}}) {
    SCOPED_TRACE(c.commits);
    fakes::FakeGitHub server;
    server.add_repo("acme", "hub");
    const std::string base = server.add_commit("acme", "hub", "base");
    for (int i = 1; i <= c.commits; ++i) server.add_commit("acme", "hub", "m" + std::to_string(i));
    auto cl = test::connect(server, test::TokenSequence({"t"}).resolver());

    // With a base: the comparison, oldest first.
    server.clear_log();
    auto compared = cl.list_commit_messages("acme", "hub", base, "main");
    ASSERT_TRUE(compared) << compared.error().full();
    ASSERT_EQ(compared->size(), c.messages);
    if (c.messages > 0) {
      EXPECT_EQ(compared->front(), "m1");
      EXPECT_EQ(compared->back(), "m" + std::to_string(c.messages));
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].path, "/repos/acme/hub/compare/" + base + "...main");
    // The last page number equals the request count, so pages are asked for 1, 2, 3 in turn.
    EXPECT_EQ(requests.back().query, "per_page=100&page=" + std::to_string(c.requests));

    // Without a base: the history of head, newest first (the base commit included).
    server.clear_log();
    auto history_of_head = cl.list_commit_messages("acme", "hub", std::nullopt, "main");
    ASSERT_TRUE(history_of_head) << history_of_head.error().full();
    // Without a base the base commit counts too: 0 commits give 1 message, 400 give min(401, 300)
    // = 300.
    const std::size_t total = std::min<std::size_t>(static_cast<std::size_t>(c.commits) + 1, 300);
    ASSERT_EQ(history_of_head->size(), total);
    EXPECT_EQ(history_of_head->front(), c.commits == 0 ? "base" : "m" + std::to_string(c.commits));
    requests = server.requests();
    EXPECT_EQ(requests[0].path, "/repos/acme/hub/commits");
    EXPECT_EQ(requests[0].query, "per_page=100&page=1&sha=main");
  }
}

TEST_F(CommitMessages, AnswersOfAnotherShapeReadAsAnEmptyPage) {
  history(3);
  // An object where a page array is expected reads as an empty list, not an error.
  fake.script({.method = "GET", .path = "/repos/acme/hub/commits", .body = R"({"message":"odd"})"});
  auto odd = client->list_commit_messages("acme", "hub", std::nullopt, "main");
  ASSERT_TRUE(odd) << odd.error().full();
  EXPECT_TRUE(odd->empty());

  fake.script({.method = "GET", .path = "/repos/acme/hub/compare/a1b2c3d...main", .body = R"({"commits":{}})"});
  auto no_array = client->list_commit_messages("acme", "hub", std::string("a1b2c3d"), "main");
  ASSERT_TRUE(no_array) << no_array.error().full();
  EXPECT_TRUE(no_array->empty());

  fake.script(
      {.method = "GET",
       .path = "/repos/acme/hub/commits",
       .body = R"([{"commit":{"message":5}},{"sha":"x"},"text",{"commit":"m"},{"commit":{"message":"kept"}}])"});
  auto mixed = client->list_commit_messages("acme", "hub", std::nullopt, "main");
  ASSERT_TRUE(mixed) << mixed.error().full();
  EXPECT_EQ(*mixed, std::vector<std::string>{"kept"});

  auto unknown = client->list_commit_messages("acme", "hub", std::string("ffffffffff"), "main");
  ASSERT_FALSE(unknown);
  // The 404 body's message is carried into the error text.
  EXPECT_EQ(unknown.error().full(), "GitHub API error 404: No commit found for SHA: ffffffffff");
}

}  // namespace
}  // namespace tess::github
