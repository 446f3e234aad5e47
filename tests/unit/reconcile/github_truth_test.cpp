// The GitHub truth read: commit references, release order, and the snapshot
// read from the loopback fake GitHub with its commit-range cache.
#include "reconcile/github_truth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_github.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::Json;
using U64s = std::vector<std::uint64_t>;

// Each case runs its messages through parse_closing_refs and expects numbers in first-seen order,
// each kept once. A message's first line takes every hash number. A later line takes only the
// number right after fix, fixes, close, closes, resolve or resolves, in any case and after
// whitespace, and only the first of a comma list. For the first case: "Add parser (#12)" gives 12,
// "Fixes #7, closes #8" gives 7 and 8, "See #9" gives nothing, the repeated 12 is dropped, and
// "resolves #3" gives 3, so the result is {12, 7, 8, 3}.
TEST(ParseClosingRefs, SubjectLinesTakeEveryHashBodyLinesOnlyAfterAKeyword) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    U64s refs;
  };
  // A hash right after a letter, a digit or "&" starts no reference. A number past the uint64
  // range is dropped whole, while the largest uint64 value is kept. "\r\n" ends a line like "\n",
  // so "#4" in the carriage-return case is on a body line and is not taken.
  const std::vector<Case> cases = {
      {"two messages, first seen order",
       {"Add parser (#12)\n\nFixes #7, closes #8\nSee #9", "Merge #12\nresolves #3"},
       {12, 7, 8, 3}},
      {"keyword list on a body line", {"subject\nFixes #1, #2"}, {1}},
      {"keyword list on a subject line", {"Fixes #1, #2"}, {1, 2}},
      {"hash after a digit", {"#12#13"}, {12}},
      {"html entity", {"&#35;12"}, {}},
      {"hash after a letter", {"issue#4 and a#5"}, {}},
      {"no digit after the hash", {"# heading #x"}, {}},
      {"twenty nines", {"#99999999999999999999"}, {}},
      {"largest number", {"#18446744073709551615"}, {18446744073709551615ULL}},
      {"zero and leading zeros", {"#0 #007"}, {0, 7}},
      {"digits stop at the first other character", {"#42abc"}, {42}},
      {"every keyword in any case",
       {"s\nFIX #1\nfixes #2\nClose #3\ncloses #4\nresolve #5\nResolves #6"},
       {1, 2, 3, 4, 5, 6}},
      {"not keywords", {"s\nFixes: #12\n(fixes #13)\nFixed #14\n#15 at the start\nrefixes #16"}, {}},
      {"whitespace between keyword and hash", {"s\nthis closes \t #7"}, {7}},
      {"unicode space before the keyword", {"s\nsee\u3000fixes #8"}, {8}},
      {"carriage returns end lines", {"subject\r\nfixes #3\r\n#4"}, {3}},
      {"a later message's subject line", {"a\nb", "#5 first"}, {5}},
      {"empty message list", {}, {}},
  };
  // The case name goes into the failure message, so a broken row is named instead of only counted.
  for (const auto& c : cases) EXPECT_EQ(parse_closing_refs(c.messages), c.refs) << c.name;
}

// Only the prefix of ASCII 0–9 counts, so a string that starts with any other character, or is
// empty, yields an empty result.
TEST(LeadingDigits, TakesTheAsciiDigitRun) {
  EXPECT_EQ(leading_digits("123abc"), "123");
  EXPECT_EQ(leading_digits("0"), "0");
  EXPECT_EQ(leading_digits("x12"), "");
  EXPECT_EQ(leading_digits(""), "");
  EXPECT_EQ(leading_digits("\u0661\u0662"), "");  // Arabic-Indic digits are not ASCII digits
}

// Builds a Release where a missing tag or publish time stays nullopt, so tests can make releases
// that cannot be announced.
github::Release release(std::uint64_t id, std::optional<std::string> tag, std::optional<std::string> published,
                        bool draft = false) {
  github::Release r;
  r.id = id;
  r.tag_name = std::move(tag);
  r.published_at = std::move(published);
  r.draft = draft;
  return r;
}

// Reduces a list of release pointers to their ids, in list order, for comparison.
U64s ids_of(const std::vector<const github::Release*>& releases) {
  U64s ids;
  for (const auto* r : releases) ids.push_back(r->id);
  return ids;
}

// Ids 2, 3 and 4 are left out: one is a draft, one has no tag and one has no publish time. Sorting
// goes by publish time, and 5 comes before 9 because they share February 1 and ties go by id.
TEST(ReleaseOrder, AnnounceableReleasesByPublishTimeThenId) {
  const std::vector<github::Release> releases = {
      release(1, "v3", "2026-03-01T00:00:00Z"),         release(2, "draft", "2026-01-01T00:00:00Z", true),
      release(3, std::nullopt, "2026-01-01T00:00:00Z"), release(4, "unpublished", std::nullopt),
      release(9, "v2b", "2026-02-01T00:00:00Z"),        release(5, "v2a", "2026-02-01T00:00:00Z"),
      release(6, "v1", "2026-01-15T00:00:00Z"),
  };
  auto announced = select_announceable_releases(releases);
  EXPECT_EQ(ids_of(announced), (U64s{1, 9, 5, 6}));  // input order kept
  sort_in_release_order(announced);
  EXPECT_EQ(ids_of(announced), (U64s{6, 5, 9, 1}));
}

// The sort also takes releases the selector would drop. Those with no publish time come first, by
// id (2, 4). "2026-01-01" comes before "2026-01-01T00:00:00Z" because it is a prefix of it, so the
// times compare as strings.
TEST(ReleaseOrder, NoPublishTimeFirstAndAPrefixBeforeItsExtension) {
  const std::vector<github::Release> releases = {
      release(1, "a", "2026-01-01T00:00:00Z"),
      release(2, "b", std::nullopt),
      release(3, "c", "2026-01-01"),
      release(4, "d", std::nullopt),
  };
  std::vector<const github::Release*> all;
  for (const auto& r : releases) all.push_back(&r);
  sort_in_release_order(all);
  EXPECT_EQ(ids_of(all), (U64s{2, 4, 3, 1}));
}

// The key is "owner/repo:base..head", and the first release's range has an empty base.
TEST(CompareKey, NamesTheRepositoryAndTheRange) {
  EXPECT_EQ(compare_key("o", "r", "", "alpha"), "o/r:..alpha");
  EXPECT_EQ(compare_key("o", "r", "alpha", "beta"), "o/r:alpha..beta");
}

// acme/widgets on a fresh fake, read with a fresh cache of the test's own.
class TruthRead : public ::testing::Test {
 protected:
  // Wraps the fake's client maker so that every client built adds one to `clients`.
  TruthRead() {
    fake.add_repo("acme", "widgets");
    factory = [this, make = github::test::fake_github_clients(fake)]() {
      ++clients;
      return make();
    };
  }

  // Every read in a test shares `cache`, so a later read can be served from ranges the earlier one
  // stored.
  Result<GithubTruth> read() { return read_github_truth(factory, "acme", "widgets", cache); }

  // A commit whose sha prefix serves as a release tag (the fake resolves shas only).
  std::string tagged_commit(const std::string& message) {
    // The tag is the first 24 characters of the new commit's sha.
    return fake.add_commit("acme", "widgets", message).substr(0, 24);
  }

  // Logged request paths, with the query string added when there is one, in request order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }
  // Counts the compare and commit listings only, which are the requests the cache is meant to
  // save.
  std::size_t commit_reads() const {
    const auto all = fake.requests();
    return std::count_if(all.begin(), all.end(), [](const fakes::LoggedRequest& r) {
      return r.path.find("/compare/") != std::string::npos || r.path.find("/commits") != std::string::npos;
    });
  }

  fakes::FakeGitHub fake;
  CompareCache cache;
  int clients = 0;
  github::ClientFactory factory;
};

// The issue added with `true` is a pull request and is left out of `issues`. With no releases, the
// read makes just the two listings and builds one client.
TEST_F(TruthRead, NoReleasesMeansNoCommitRead) {
  fake.add_issue("acme", "widgets", {{"title", "open one"}});
  fake.add_issue("acme", "widgets", {{"title", "closed one"}, {"state", "closed"}});
  fake.add_issue("acme", "widgets", {{"title", "a pull request"}}, true);
  auto truth = read();
  ASSERT_TRUE(truth) << truth.error().full();
  ASSERT_EQ(truth->issues.size(), 2u);
  EXPECT_EQ(truth->issues[0].title, "closed one");  // in listing order: GitHub lists the newest first
  EXPECT_EQ(truth->issues[1].title, "open one");
  EXPECT_TRUE(truth->releases.empty());
  EXPECT_TRUE(truth->release_refs.empty());
  EXPECT_TRUE(truth->milestone_children.empty());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/repos/acme/widgets/issues?state=all&per_page=100&page=1",
                                               "/repos/acme/widgets/releases?per_page=100&page=1"}));
  EXPECT_EQ(clients, 1);
}

// The label must match "kind: MILESTONE" exactly: "(old)" does not count. The label listed twice
// on M1 still gets one sub-issue listing, and children come in listing order (b, then a). M2's
// empty listing still gives it an entry.
TEST_F(TruthRead, MilestonesGetTheirSubIssuesOnce) {
  const Json m1 =
      fake.add_issue("acme", "widgets", {{"title", "M1"}, {"labels", {"kind: MILESTONE", "kind: MILESTONE"}}});
  const Json a = fake.add_issue("acme", "widgets", {{"title", "a"}});
  const Json b = fake.add_issue("acme", "widgets", {{"title", "b"}});
  fake.add_issue("acme", "widgets", {{"title", "another label"}, {"labels", {"kind: MILESTONE (old)"}}});
  const Json m2 =
      fake.add_issue("acme", "widgets", {{"title", "M2"}, {"labels", {"state: BACKLOG", "kind: MILESTONE"}}});
  fake.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) {
    r.sub_issues[m1["number"]] = {b["id"], a["id"]};
    r.sub_issues[m2["number"]] = {};
  });
  auto truth = read();
  ASSERT_TRUE(truth) << truth.error().full();
  ASSERT_EQ(truth->milestone_children.size(), 2u);
  const auto& children = truth->milestone_children.at(m1["number"]);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].title, "b");
  EXPECT_EQ(children[1].title, "a");
  EXPECT_TRUE(truth->milestone_children.at(m2["number"]).empty());
  const auto all = paths();
  // M1 is the first issue added, which is why its sub-issue path uses number 1.
  EXPECT_EQ(std::count(all.begin(), all.end(), "/repos/acme/widgets/issues/1/sub_issues?per_page=100&page=1"), 1);
  EXPECT_EQ(all.size(), 4u);  // issues, releases, two sub-issue listings
}

// Each listing in turn is scripted to answer 500. The read fails with the API's message, and
// nothing partial is returned.
TEST_F(TruthRead, EachFailedListingFailsTheRead) {
  fake.add_issue("acme", "widgets", {{"title", "M"}, {"labels", {"kind: MILESTONE"}}});
  for (const std::string path :
       {"/repos/acme/widgets/issues", "/repos/acme/widgets/releases", "/repos/acme/widgets/issues/1/sub_issues"}) {
    fake.script({.method = "GET", .path = path, .status = 500, .body = R"({"message":"boom"})"});
    auto truth = read();
    ASSERT_FALSE(truth) << path;
    EXPECT_EQ(truth.error().full(), "GitHub API error 500: boom") << path;
  }
}

TEST_F(TruthRead, AClientThatCannotBeBuiltFailsTheRead) {
  // A factory that fails ends the read before any request is sent.
  factory = [] { return Result<github::GitHubClient>(fail("no GitHub token found")); };
  auto truth = read();
  ASSERT_FALSE(truth);
  EXPECT_EQ(truth.error().full(), "no GitHub token found");
  EXPECT_TRUE(fake.requests().empty());
}

// The first release has no base, so it is read through the commit listing at its tag. That listing
// reaches the initial commit's "fixes #99", which gives {1, 99}. The draft is skipped, so t3 is
// compared from t2. A merge subject gives #4 and "resolves #5" gives 5, but "see #6" is not taken.
TEST_F(TruthRead, ReleasesChainTheirRangesAndTheCacheServesTheNextRead) {
  fake.add_commit("acme", "widgets", "Initial commit\n\nfixes #99");
  const std::string t1 = tagged_commit("Add parser (#1)");
  fake.add_commit("acme", "widgets", "Tidy\n\nCloses #2");
  const std::string t2 = tagged_commit("Bump (#3)");
  const std::string t3 = tagged_commit("Merge pull request #4 from x\n\nresolves #5\nsee #6");
  // GitHub lists the newest first; the read takes them in order of publication.
  fake.add_release("acme", "widgets", {{"tag_name", t1}});
  fake.add_release("acme", "widgets", {{"tag_name", "draft"}, {"draft", true}});
  fake.add_release("acme", "widgets", {{"tag_name", t2}});
  fake.add_release("acme", "widgets", {{"tag_name", t3}});

  auto truth = read();
  ASSERT_TRUE(truth) << truth.error().full();
  // `releases` holds all four, the draft included, while `release_refs` covers only the
  // announceable ones.
  EXPECT_EQ(truth->releases.size(), 4u);
  EXPECT_EQ(truth->release_refs, (ReleaseRefs{{t1, {1, 99}}, {t2, {2, 3}}, {t3, {4, 5}}}));
  EXPECT_EQ(cache.find("acme/widgets:.." + t1), (U64s{1, 99}));
  EXPECT_EQ(cache.find("acme/widgets:" + t1 + ".." + t2), (U64s{2, 3}));
  EXPECT_EQ(cache.find("acme/widgets:" + t2 + ".." + t3), (U64s{4, 5}));
  const auto first = paths();
  EXPECT_NE(std::find(first.begin(), first.end(), "/repos/acme/widgets/commits?per_page=100&page=1&sha=" + t1),
            first.end());
  EXPECT_NE(
      std::find(first.begin(), first.end(), "/repos/acme/widgets/compare/" + t1 + "..." + t2 + "?per_page=100&page=1"),
      first.end());
  // There are three commit reads in all: one listing and two compares.
  EXPECT_EQ(commit_reads(), 3u);

  fake.clear_log();
  auto again = read();
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->release_refs, truth->release_refs);
  // The repeat read finds every range in the cache and makes no commit read.
  EXPECT_EQ(commit_reads(), 0u);
}

// Only the t1...t2 compare answers 502.
TEST_F(TruthRead, AFailedCommitListingSkipsOnlyThatRelease) {
  const std::string t1 = tagged_commit("#1");
  const std::string t2 = tagged_commit("#2");
  const std::string t3 = tagged_commit("#3");
  for (const auto& tag : {t1, t2, t3}) fake.add_release("acme", "widgets", {{"tag_name", tag}});
  const std::string second = "/repos/acme/widgets/compare/" + t1 + "..." + t2;
  fake.script({.method = "GET", .path = second, .status = 502, .body = R"({"message":"bad gateway"})"});

  auto truth = read();
  ASSERT_TRUE(truth) << truth.error().full();
  // t2 is missing from the result, but t3 is still ranged from t2 and not from t1.
  EXPECT_EQ(truth->release_refs, (ReleaseRefs{{t1, {1}}, {t3, {3}}}));  // the third still counts from the second
  EXPECT_FALSE(cache.find("acme/widgets:" + t1 + ".." + t2));

  // Nothing was cached for the failed range, so the next read tries it again, and only it.
  fake.clear_log();
  auto again = read();
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->release_refs, (ReleaseRefs{{t1, {1}}, {t2, {2}}, {t3, {3}}}));
  // The next read makes one commit read, the one range that was not cached.
  EXPECT_EQ(commit_reads(), 1u);
}

// An entry stored under a different owner's key for the same tag is not used, so the result is {1}
// and not {42}.
TEST_F(TruthRead, CacheEntriesBelongToTheirRepository) {
  const std::string tag = tagged_commit("#1");
  fake.add_release("acme", "widgets", {{"tag_name", tag}});
  cache.insert("other/widgets:.." + tag, {42});
  auto truth = read();
  ASSERT_TRUE(truth) << truth.error().full();
  EXPECT_EQ(truth->release_refs.at(tag), (U64s{1}));
}

// The first read caches three acme/widgets ranges, and the two foreign entries are there from the
// start.
TEST_F(TruthRead, TheCacheKeepsOnlyTheRangesOfReleasesStillAnnounceable) {
  const std::string t1 = tagged_commit("#1");
  const std::string t2 = tagged_commit("#2");
  const std::string t3 = tagged_commit("#3");
  for (const auto& tag : {t1, t2, t3}) fake.add_release("acme", "widgets", {{"tag_name", tag}});
  cache.insert("other/widgets:.." + t1, {42});
  cache.insert("acme/widgets-old:.." + t1, {43});
  ASSERT_TRUE(read());

  // The second release turned back into a draft: the third now counts from the first.
  fake.with_repo("acme", "widgets", [](fakes::FakeGitHub::Repo& r) { r.releases[1]["draft"] = true; });
  auto truth = read();
  ASSERT_TRUE(truth) << truth.error().full();
  // t3's range now runs from t1 and collects both commits, and the ranges through t2 are dropped
  // from the cache.
  EXPECT_EQ(truth->release_refs, (ReleaseRefs{{t1, {1}}, {t3, {2, 3}}}));
  EXPECT_EQ(cache.find("acme/widgets:.." + t1), (U64s{1}));
  EXPECT_EQ(cache.find("acme/widgets:" + t1 + ".." + t3), (U64s{2, 3}));
  EXPECT_FALSE(cache.find("acme/widgets:" + t1 + ".." + t2));
  EXPECT_FALSE(cache.find("acme/widgets:" + t2 + ".." + t3));
  // Other repositories' entries are theirs to keep.
  EXPECT_EQ(cache.find("other/widgets:.." + t1), (U64s{42}));
  // The key "acme/widgets-old" survives, so pruning matches the repository as a whole and not as a
  // bare prefix of the key.
  EXPECT_EQ(cache.find("acme/widgets-old:.." + t1), (U64s{43}));

  // No announceable release left: nothing of the repository stays.
  fake.with_repo("acme", "widgets", [](fakes::FakeGitHub::Repo& r) { r.releases.clear(); });
  // With no announceable release left, every acme/widgets range is dropped, while the other
  // repository's entry stays.
  ASSERT_TRUE(read());
  EXPECT_FALSE(cache.find("acme/widgets:.." + t1));
  EXPECT_FALSE(cache.find("acme/widgets:" + t1 + ".." + t3));
  EXPECT_EQ(cache.find("other/widgets:.." + t1), (U64s{42}));
}

// A second insert under the same key replaces the value, so the two lists are not merged.
TEST(CompareCacheTest, InsertReplaces) {
  CompareCache cache;
  EXPECT_FALSE(cache.find("k"));
  cache.insert("k", {1});
  cache.insert("k", {2, 3});
  EXPECT_EQ(cache.find("k"), (U64s{2, 3}));
}

}  // namespace
}  // namespace tess::reconcile
