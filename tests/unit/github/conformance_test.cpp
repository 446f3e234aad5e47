// Every GitHub operation of the client, sent once to the Prism mock server
// loaded with GitHub's published REST description. Prism answers a request
// that breaks the description with 422 and an `sl-violations` header naming
// the request; this test fails on either. Headers Prism does not check, and
// the asset download's redirect, are covered by the fake-server tests.
//
// Prism is the version pinned in tests/conformance/prism, installed by
// scripts/install-deps into .deps/prism; the test never installs anything.
// Prism binds a port of the system's choosing and prints it, so no other
// process can take the port between a probe and the bind.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "fakes/prism_server.hpp"
#include "github/client.hpp"
#include "requests/reserved_labels.hpp"
#include "support/prism_conformance.hpp"

namespace tess::github {
namespace {

using requests::issue_patch_body;
using requests::state_transition;

// Prism cannot produce the storage redirect of an asset download by itself:
// a download (Accept: application/octet-stream) asks it for the description's
// 302 answer. Some examples of the description hold the answer under "value"
// beside notes on coming changes, and Prism sends them as they stand; the
// answer itself is what GitHub sends.
fakes::PrismRecordingHooks github_hooks() {
  fakes::PrismRecordingHooks hooks;
  hooks.prepare = [](http::Request& sent) {
    bool download = false;
    for (const auto& [name, value] : sent.headers)
      download = download || (name == "Accept" && value == "application/octet-stream");
    if (download) sent.headers.emplace_back("Prefer", "code=302");
  };
  hooks.answer = [](const http::Request&, http::Response& response) {
    auto parsed = json::parse(response.body);
    if (!parsed || !parsed->is_object() || parsed->size() != 2 || !parsed->contains("value") ||
        !parsed->contains("x-github-breaking-changes"))
      return;
    response.body = json::dump_compact((*parsed)["value"]);
  };
  return hooks;
}

class ConformanceGitHubRest : public test_support::PrismConformance {};

TEST_F(ConformanceGitHubRest, EveryOperationMatchesThePublishedDescription) {
  ASSERT_NO_FATAL_FAILURE(start_prism("github-rest-subset.json"));
  ClientOptions options;
  options.timeout = std::chrono::seconds(15);  // a large operation's first request compiles its schemas
  options.agent_factory = fakes::prism_recording_agents(&exchanges_, github_hooks());
  auto made = new_github_client(
      base_url_, base_url_,
      [] {
        return Result<credentials::ResolvedToken>(
            credentials::ResolvedToken{"conformance", credentials::Provenance::Env});
      },
      options);
  ASSERT_TRUE(made) << made.error().full();
  GitHubClient& c = *made;

  auto ok = [](auto&& result) -> Status {
    if (!result) return fail(result.error());
    return {};
  };
  const std::string o = "octocat";
  const std::string r = "Hello-World";
  const std::vector<std::string> labels = {"type: BUGFIX", "state: WIP"};
  // The download reaches Prism's 302, which carries no location.
  const std::string no_location = "asset redirect carried no location";

  struct Op {
    const char* name;
    std::function<Status()> run;
    std::string expected_error;  // empty: the operation succeeds
  };
  const std::vector<Op> ops = {
      {"request_json GET /user", [&] { return ok(c.request_json("GET", "/user", {}, std::nullopt)); }, ""},
      {"get_paginated", [&] { return ok(c.get_paginated("/repos/" + o + "/" + r + "/labels", {})); }, ""},
      {"list_issues",
       [&] {
         return ok(c.list_issues(o, r, {{"state", "all"}, {"labels", "state: EVAL"}}));
       },
       ""},
      {"get_issue", [&] { return ok(c.get_issue(o, r, 1347)); }, ""},
      {"create_issue", [&] { return ok(c.create_issue(o, r, "Title", "Body", labels)); }, ""},
      {"update_issue",
       [&] { return ok(c.update_issue(o, r, 1347, issue_patch_body(state_transition(labels, "done")))); }, ""},
      {"update_issue (reopen)",
       [&] { return ok(c.update_issue(o, r, 1347, issue_patch_body(state_transition(labels, "eval")))); }, ""},
      {"list_issues_with_label",
       [&] {
         return ok(c.list_issues_with_label(o, r, {{"labels", "kind: MILESTONE"}}, "kind: MILESTONE"));
       },
       ""},
      {"scan_issues_for_label",
       [&] {
         return ok(c.scan_issues_for_label(o, r, {{"state", "open"}}, "kind: MILESTONE"));
       },
       ""},
      {"list_comments", [&] { return ok(c.list_comments(o, r, 1347)); }, ""},
      {"create_comment", [&] { return ok(c.create_comment(o, r, 1347, "A comment")); }, ""},
      {"update_comment", [&] { return c.update_comment(o, r, 1, "Edited"); }, ""},
      {"delete_comment", [&] { return c.delete_comment(o, r, 1); }, ""},
      {"list_labels", [&] { return ok(c.list_labels(o, r)); }, ""},
      {"create_label", [&] { return c.create_label(o, r, "flag: NEEDS-OPERATOR", "#fbca04", "Blocked"); }, ""},
      {"update_label",
       [&] { return c.update_label(o, r, "state: REJECTED", "state: CUT", "193020", "Will not be done"); }, ""},
      {"add_sub_issue", [&] { return c.add_sub_issue(o, r, 1347, 1); }, ""},
      {"remove_sub_issue", [&] { return c.remove_sub_issue(o, r, 1347, 1); }, ""},
      {"list_sub_issues", [&] { return ok(c.list_sub_issues(o, r, 1347)); }, ""},
      {"get_parent_issue", [&] { return ok(c.get_parent_issue(o, r, 1347)); }, ""},
      {"add_blocked_by", [&] { return c.add_blocked_by(o, r, 1347, 1); }, ""},
      {"get_repo", [&] { return ok(c.get_repo(o, r)); }, ""},
      {"verify_repo_access", [&] { return ok(c.verify_repo_access(o, r)); }, ""},
      {"list_releases", [&] { return ok(c.list_releases(o, r)); }, ""},
      {"get_release_by_tag", [&] { return ok(c.get_release_by_tag(o, r, "v1.0.0")); }, ""},
      {"list_release_assets", [&] { return ok(c.list_release_assets(o, r, 1)); }, ""},
      {"ensure_attachments_release", [&] { return ok(c.ensure_attachments_release(o, r)); }, ""},
      {"upload_release_asset",
       [&] { return ok(c.upload_release_asset(o, r, 1, "notes and more.txt", std::string("\x00\x01 raw", 6))); }, ""},
      {"download_release_asset", [&] { return ok(c.download_release_asset(o, r, 1)); }, no_location},
      {"fetch_release_asset_by_url",
       [&] {
         auto assets = c.list_release_assets(o, r, 1);
         if (!assets) return Status(fail(assets.error()));
         if (assets->empty()) return Status(fail("the description's example lists no asset"));
         return ok(c.fetch_release_asset_by_url("https://github.com/" + o + "/" + r + "/releases/download/v1.0.0/" +
                                                assets->front().name));
       },
       no_location},
      {"list_commit_messages (history)", [&] { return ok(c.list_commit_messages(o, r, std::nullopt, "main")); }, ""},
      {"list_commit_messages (compare)",
       [&] { return ok(c.list_commit_messages(o, r, std::string("v1.0.0"), "main")); }, ""},
  };

  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    exchanges_.clear();
    const auto result = op.run();
    if (op.expected_error.empty())
      EXPECT_TRUE(result) << result.error().full();
    else
      EXPECT_EQ(result ? "success" : result.error().full(), op.expected_error);
    EXPECT_FALSE(exchanges_.empty());
    for (const auto& e : exchanges_) {
      const bool asked_for_redirect = e.accept == "application/octet-stream";
      EXPECT_TRUE(e.transport_error.empty()) << e.method << " " << e.url << ": " << e.transport_error;
      EXPECT_TRUE(asked_for_redirect ? e.status == 302 : (e.status >= 200 && e.status < 300))
          << e.method << " " << e.url << " answered " << e.status;
      for (const auto& v : e.request_violations) ADD_FAILURE() << e.method << " " << e.url << " violates " << v;
    }
  }
}

}  // namespace
}  // namespace tess::github
