/*
 * Checks how the GitHub fake handles an issue moved between repositories. The moved issue takes
 * the next number in its new repository, and its old number is not handed out again. The old
 * address answers every method with a permanent redirect, and a client that follows it reads the
 * issue as it now is.
 */
#include "fakes/fake_github.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "support/github_clients.hpp"

namespace tess::fakes {
namespace {

// After a transfer the old address answers as GitHub's does, a 301 to the
// issue under its new repository's id, which a client following redirects
// reaches; the old repository's listing no longer shows the issue.
TEST(FakeGitHubTransfer, OldAddressRedirectsToTheIssueInItsNewRepository) {
  FakeGitHub fake;
  fake.add_repo("acme", "widgets");
  fake.add_repo("acme", "other");
  fake.add_issue("acme", "widgets", {{"title", "Stays"}});
  fake.add_issue("acme", "widgets", {{"title", "Moves"}, {"body", "details"}, {"labels", {"bug"}}});
  for (int i = 0; i < 3; ++i) fake.add_issue("acme", "other");

  // "other" already holds issues 1 to 3, so the issue moved from number 2 becomes 4 there.
  const Json moved = fake.transfer_issue("acme", "widgets", 2, "acme", "other");
  EXPECT_EQ(moved["number"], 4);
  EXPECT_EQ(fake.add_issue("acme", "widgets")["number"], 3) << "a transferred issue's number is not reused";

  httplib::Client raw("127.0.0.1", fake.port());
  const auto other = raw.Get("/repos/acme/other");
  ASSERT_TRUE(other);
  // The redirect names the new repository by its numeric id, read here from the repository's own
  // record, so the expected address is built the same way.
  const std::string address = fake.base_url() + "/repositories/" +
                              std::to_string(Json::parse(other->body)["id"].get<std::uint64_t>()) + "/issues/4";
  // Every method on the old address gets the same answer.
  httplib::Result answers[] = {raw.Get("/repos/acme/widgets/issues/2"),
                               raw.Patch("/repos/acme/widgets/issues/2", R"({"title":"x"})", "application/json")};
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 301);
    EXPECT_EQ(answer->get_header_value("Location"), address);
    EXPECT_EQ(Json::parse(answer->body),
              Json({{"message", "Moved Permanently"},
                    {"url", address},
                    {"documentation_url", "https://docs.github.com/rest/issues/issues#get-an-issue"}}));
  }

  const auto listing = raw.Get("/repos/acme/widgets/issues?state=all");
  ASSERT_TRUE(listing);
  std::vector<int> numbers;
  for (const auto& issue : Json::parse(listing->body)) numbers.push_back(issue["number"]);
  // Only 3 and 1 remain, newest first; the moved number 2 no longer appears.
  EXPECT_EQ(numbers, (std::vector<int>{3, 1}));

  const github::test::TokenSequence tokens{{"t0"}};
  github::GitHubClient client = github::test::connect(fake, tokens.resolver());
  // The client asks for the old address and ends at issue 4 of "other", with its title and label
  // carried over.
  const auto issue = client.get_issue("acme", "widgets", 2);
  ASSERT_TRUE(issue) << issue.error().full();
  EXPECT_EQ(issue->number, 4u);
  EXPECT_EQ(issue->title, "Moves");
  EXPECT_EQ(issue->html_url, "https://github.com/acme/other/issues/4");
  ASSERT_EQ(issue->labels.size(), 1u);
  EXPECT_EQ(issue->labels[0].name, "bug");
}

}  // namespace
}  // namespace tess::fakes
