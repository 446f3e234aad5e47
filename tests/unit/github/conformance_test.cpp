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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/json.hpp"
#include "github/client.hpp"
#include "github/reserved_labels.hpp"

extern char** environ;

namespace tess::github {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrismPackage = "@stoplight/prism-cli";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The string at `keys` in the JSON file at `path`, or empty when there is none.
std::string json_string_at(const fs::path& path, const std::vector<std::string>& keys) {
  auto parsed = json::parse(read_text(path));
  if (!parsed) return "";
  const json::Value* at = &*parsed;
  for (const auto& key : keys) {
    if (!at->is_object() || !at->contains(key)) return "";
    at = &(*at)[key];
  }
  return at->is_string() ? at->get<std::string>() : "";
}

// Why the Prism in `dir` cannot serve as the pinned one, or nothing when it can.
std::optional<std::string> prism_install_problem(const fs::path& dir, const fs::path& pinned_manifest) {
  const std::string pinned = json_string_at(pinned_manifest, {"dependencies", kPrismPackage});
  if (pinned.empty()) return "no pinned Prism version in " + pinned_manifest.string();
  const std::string installed =
      json_string_at(dir / "node_modules" / "@stoplight" / "prism-cli" / "package.json", {"version"});
  if (installed != pinned || !fs::exists(dir / "node_modules" / ".bin" / "prism"))
    return "Prism " + pinned + " is not installed in " + dir.string() + " (found " +
           (installed.empty() ? std::string("none") : installed) + "): run scripts/install-deps";
  return std::nullopt;
}

// A Prism mock server on a loopback port of the system's choosing, in a
// process group of its own, stopped on destruction.
class PrismServer {
 public:
  PrismServer(const fs::path& prism, const fs::path& description, const fs::path& log) : log_(log) {
    const std::vector<std::string> args = {prism.string(), "mock", "-h", "127.0.0.1", "-p", "0", description.string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Plain log lines whatever the caller's environment asks, so the port can be read.
    std::vector<std::string> env = {"FORCE_COLOR=0"};
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("FORCE_COLOR=")) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PrismServer() {
    if (pid_ <= 0 || exited_) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 50 && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!exited()) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrismServer(const PrismServer&) = delete;
  PrismServer& operator=(const PrismServer&) = delete;

  bool started() const { return pid_ > 0; }
  bool exited() {
    if (!exited_ && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  std::string log() const { return read_text(log_); }

  // The base URL Prism reports once it listens, or empty when it stops or
  // `limit` passes first. Prism binds before it reports.
  std::string wait_for_base_url(std::chrono::seconds limit) {
    const std::string marker = "Prism is listening on http://127.0.0.1:";
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      const std::string text = log();
      const auto at = text.find(marker);
      if (at != std::string::npos) {
        const auto digits = at + marker.size();
        const auto end = text.find_first_not_of("0123456789", digits);
        // Only a whole line: the port may still be half written.
        if (end != std::string::npos && end > digits && (text[end] == '\n' || text[end] == '\r'))
          return "http://127.0.0.1:" + text.substr(digits, end - digits);
      }
      if (exited()) break;
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  fs::path log_;
};

// One exchange as Prism answered it.
struct Exchange {
  std::string method;
  std::string url;
  std::string accept;
  long status = 0;
  std::vector<std::string> request_violations;  // messages of violations located in the request
  std::string transport_error;
};

// Forwards to a real agent and records every exchange. Prism cannot produce
// the storage redirect of an asset download by itself: a download (Accept:
// application/octet-stream) asks it for the description's 302 answer.
class RecordingAgent final : public http::Transport {
 public:
  RecordingAgent(std::unique_ptr<http::Transport> inner, std::vector<Exchange>* log)
      : inner_(std::move(inner)), log_(log) {}

  Result<http::Response> send(const http::Request& request) override {
    http::Request sent = request;
    Exchange e{request.method, request.url, "", 0, {}, ""};
    for (const auto& [name, value] : request.headers)
      if (name == "Accept") e.accept = value;
    if (e.accept == "application/octet-stream") sent.headers.emplace_back("Prefer", "code=302");
    auto response = inner_->send(sent);
    if (!response) {
      e.transport_error = response.error().full();
    } else {
      e.status = response->status;
      if (auto header = response->headers.get("sl-violations")) e.request_violations = request_violations(*header);
      unwrap_example(*response);
    }
    log_->push_back(std::move(e));
    return response;
  }

 private:
  // Some examples of the description hold the answer under "value" beside
  // notes on coming changes, and Prism sends them as they stand; the answer
  // itself is what GitHub sends.
  static void unwrap_example(http::Response& response) {
    auto parsed = json::parse(response.body);
    if (!parsed || !parsed->is_object() || parsed->size() != 2 || !parsed->contains("value") ||
        !parsed->contains("x-github-breaking-changes"))
      return;
    response.body = json::dump_compact((*parsed)["value"]);
  }

  static std::vector<std::string> request_violations(const std::string& header) {
    std::vector<std::string> out;
    auto parsed = json::parse(header);
    if (!parsed || !parsed->is_array()) return {"unreadable sl-violations header: " + header};
    for (const auto& v : *parsed) {
      const auto location = v.contains("location") ? v["location"] : json::Value();
      if (location.is_array() && !location.empty() && location[0] == "request") out.push_back(json::dump_compact(v));
    }
    return out;
  }

  std::unique_ptr<http::Transport> inner_;
  std::vector<Exchange>* log_;
};

TEST(ConformanceGitHubRest, EveryOperationMatchesThePublishedDescription) {
  const fs::path conformance = TESSARY_CONFORMANCE_DIR;
  const fs::path description = conformance / "github-rest-subset.json";
  ASSERT_TRUE(fs::exists(description)) << "missing REST description " << description;
  const fs::path prism_dir = TESSARY_PRISM_DIR;
  const auto problem = prism_install_problem(prism_dir, conformance / "prism" / "package.json");
  ASSERT_FALSE(problem) << *problem;

  char temp_template[] = "/tmp/tessary-prism-XXXXXX";
  ASSERT_NE(::mkdtemp(temp_template), nullptr);
  const fs::path temp = temp_template;

  {
    PrismServer prism(prism_dir / "node_modules" / ".bin" / "prism", description, temp / "prism.log");
    ASSERT_TRUE(prism.started()) << "could not start Prism";
    // Loading the description takes seconds, and longer on a loaded machine.
    const std::string base = prism.wait_for_base_url(std::chrono::seconds(180));
    ASSERT_FALSE(base.empty()) << "Prism did not report a listening port:\n" << prism.log();

    std::vector<Exchange> exchanges;
    ClientOptions options;
    options.timeout = std::chrono::seconds(15);  // a large operation's first request compiles its schemas
    options.agent_factory = [&exchanges](const http::AgentOptions& o) -> std::unique_ptr<http::Transport> {
      return std::make_unique<RecordingAgent>(http::curl_agent_factory()(o), &exchanges);
    };
    auto made = new_github_client(
        base, base,
        [] {
          return Result<ResolvedToken>(ResolvedToken{"conformance", Provenance::Env});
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
      exchanges.clear();
      const auto result = op.run();
      if (op.expected_error.empty())
        EXPECT_TRUE(result) << result.error().full();
      else
        EXPECT_EQ(result ? "success" : result.error().full(), op.expected_error);
      EXPECT_FALSE(exchanges.empty());
      for (const auto& e : exchanges) {
        const bool asked_for_redirect = e.accept == "application/octet-stream";
        EXPECT_TRUE(e.transport_error.empty()) << e.method << " " << e.url << ": " << e.transport_error;
        EXPECT_TRUE(asked_for_redirect ? e.status == 302 : (e.status >= 200 && e.status < 300))
            << e.method << " " << e.url << " answered " << e.status;
        for (const auto& v : e.request_violations) ADD_FAILURE() << e.method << " " << e.url << " violates " << v;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(temp, ec);
}

}  // namespace
}  // namespace tess::github
