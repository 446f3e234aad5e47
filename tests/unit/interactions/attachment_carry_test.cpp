#include "interactions/attachment_carry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/interactions/interactions_fixture.hpp"

namespace tess::interactions::test {
namespace {

using fakes::Json;
using requests::AttachmentLink;

TEST(AttachmentUrl, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cdn.discordapp.com/attachments/1/2/a.png", true},
      {"HTTPS://cdn.discordapp.com/a.png", true},
      {"http://127.0.0.1:8080/a.png", true},
      {"http://127.1.2.3/a.png", true},
      {"http://localhost/a.png", true},
      {"http://LOCALHOST:9/a.png", true},
      {"http://[::1]:9/a.png", true},
      {"http://user@127.0.0.1/a.png", true},
      {"http://cdn.discordapp.com/a.png", false},
      {"http://127.0.0.1.example.com/a.png", false},
      {"http://example.com@evil/a.png", false},
      {"http://10.0.0.1/a.png", false},
      {"ftp://127.0.0.1/a.png", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1/a.png", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_url_allowed(c.url), c.allowed) << c.url;
}

class CarryTest : public InteractionsTest {
 protected:
  // A file the storage listener serves at /files/{name}.
  std::string serve(const std::string& name, std::string bytes, int status = 200) {
    github_.script({.method = "GET",
                    .path = "/files/" + name,
                    .status = status,
                    .body = std::move(bytes),
                    .content_type = "application/octet-stream",
                    .times = 0,
                    .listener = "storage"});
    return github_.storage_url() + "/files/" + name;
  }
  board::CarryOutcome carry(const std::vector<AttachmentLink>& files, std::size_t ceiling = kCarryCeiling) {
    return carry_attachments(hub_.github, hub_.downloads, "acme", "widgets", 42, files, ceiling);
  }
  std::vector<Json> releases() const { return github_.releases("acme", "widgets"); }
  std::vector<std::string> asset_names() const {
    std::vector<std::string> names;
    for (const auto& release : releases())
      for (const auto& asset : github_.assets("acme", "widgets", release["id"].get<std::uint64_t>()))
        names.push_back(asset["name"].get<std::string>());
    return names;
  }
  std::string download_url_of(const std::string& asset_name) const {
    for (const auto& release : releases())
      for (const auto& asset : github_.assets("acme", "widgets", release["id"].get<std::uint64_t>()))
        if (asset["name"] == asset_name) return asset["browser_download_url"].get<std::string>();
    return {};
  }
  std::size_t downloads() const {
    std::size_t count = 0;
    for (const auto& request : github_.requests()) count += request.listener == "storage" ? 1 : 0;
    return count;
  }
};

TEST_F(CarryTest, EachFileOnItsOwnInMessageOrder) {
  const std::vector<AttachmentLink> files{
      {"a.png", serve("a.png", "PNG")}, {"b.txt", serve("b.txt", "gone", 404)}, {"c.log", serve("c.log", "LOG")}};
  const board::CarryOutcome outcome = carry(files);
  EXPECT_EQ(outcome.carried, (std::vector<AttachmentLink>{{"a.png", download_url_of("42-a.png")},
                                                          {"c.log", download_url_of("42-c.log")}}));
  EXPECT_FALSE(download_url_of("42-a.png").empty());
  EXPECT_EQ(outcome.not_carried, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(asset_names(), (std::vector<std::string>{"42-a.png", "42-c.log"}));

  // The release was made for the first carry: a draft named and tagged alike.
  ASSERT_EQ(releases().size(), 1U);
  EXPECT_EQ(releases()[0]["name"], "tessary-attachments");
  EXPECT_EQ(releases()[0]["tag_name"], "tessary-attachments");
  EXPECT_EQ(releases()[0]["draft"], true);
  const auto release_id = releases()[0]["id"].get<std::uint64_t>();
  EXPECT_EQ(github_.asset_bytes(github_.assets("acme", "widgets", release_id)[0]["id"].get<std::uint64_t>()), "PNG");

  // The next carry reuses it; an asset name already there is GitHub's to refuse.
  const board::CarryOutcome again = carry({{"a.png", files[0].url}, {"d.png", serve("d.png", "D")}});
  EXPECT_EQ(again.not_carried, std::vector<std::string>{"a.png"});
  EXPECT_EQ(again.carried, (std::vector<AttachmentLink>{{"d.png", download_url_of("42-d.png")}}));
  EXPECT_EQ(releases().size(), 1U);
}

TEST_F(CarryTest, WithoutClientOrReleaseNothingIsDownloaded) {
  const std::vector<AttachmentLink> files{{"a.png", serve("a.png", "PNG")}, {"b.txt", serve("b.txt", "TXT")}};
  github_token_ = false;
  board::CarryOutcome outcome = carry(files);
  EXPECT_TRUE(outcome.carried.empty());
  EXPECT_EQ(outcome.not_carried, (std::vector<std::string>{"a.png", "b.txt"}));

  github_token_ = true;
  github_.script(
      {.method = "GET", .path = "/repos/acme/widgets/releases", .status = 500, .body = R"({"message":"x"})"});
  outcome = carry(files);
  EXPECT_EQ(outcome.not_carried, (std::vector<std::string>{"a.png", "b.txt"}));
  EXPECT_EQ(downloads(), 0U);
}

TEST_F(CarryTest, FilesOverTheCeilingAreNotCarried) {
  const board::CarryOutcome outcome =
      carry({{"fits", serve("fits", std::string(16, 'x'))}, {"over", serve("over", std::string(17, 'x'))}}, 16);
  EXPECT_EQ(outcome.not_carried, std::vector<std::string>{"over"});
  EXPECT_EQ(asset_names(), std::vector<std::string>{"42-fits"});
}

TEST_F(CarryTest, RedirectsKeepTheirScheme) {
  const std::string target = serve("real.png", "REAL");
  const auto redirect = [&](const std::string& name, std::string location) {
    github_.script({.method = "GET",
                    .path = "/files/" + name,
                    .status = 302,
                    .headers = {{"Location", std::move(location)}},
                    .times = 0,
                    .listener = "storage"});
    return github_.storage_url() + "/files/" + name;
  };
  const std::string to_https = "https://127.0.0.1:" + target.substr(target.rfind(':') + 1);
  const board::CarryOutcome outcome = carry({{"same.png", redirect("same.png", target)},
                                             {"relative.png", redirect("relative.png", "/files/real.png")},
                                             {"https.png", redirect("https.png", to_https)},
                                             {"outside.png", redirect("outside.png", "http://example.com/x.png")},
                                             {"loop.png", redirect("loop.png", "/files/loop.png")},
                                             {"plain.png", "http://example.com/plain.png"}});
  EXPECT_EQ(outcome.not_carried, (std::vector<std::string>{"https.png", "outside.png", "loop.png", "plain.png"}));
  EXPECT_EQ(asset_names(), (std::vector<std::string>{"42-same.png", "42-relative.png"}));
}

TEST_F(CarryTest, CredentialsInAUrlAreNeverSent) {
  serve("real.png", "REAL");
  // "127.0.0.1:{port}" of the storage listener.
  const std::string host = github_.storage_url().substr(std::string("http://").size());
  github_.script({.method = "GET",
                  .path = "/files/moved.png",
                  .status = 302,
                  .headers = {{"Location", "http://mover:hunter2@" + host + "/files/real.png"}},
                  .times = 0,
                  .listener = "storage"});
  const board::CarryOutcome outcome = carry({{"direct.png", "http://user:secret@" + host + "/files/real.png"},
                                             {"moved.png", "http://" + host + "/files/moved.png"}});
  EXPECT_TRUE(outcome.not_carried.empty());
  EXPECT_EQ(asset_names(), (std::vector<std::string>{"42-direct.png", "42-moved.png"}));
  std::size_t seen = 0;
  for (const auto& request : github_.requests()) {
    if (request.listener != "storage") continue;
    ++seen;
    EXPECT_FALSE(request.header("authorization")) << request.path << ": " << *request.header("authorization");
  }
  EXPECT_EQ(seen, 3u);
}

}  // namespace
}  // namespace tess::interactions::test
