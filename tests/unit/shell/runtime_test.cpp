// The payload runtime: routing by first word, the unbound and client-factory
// answers, refusals on their way to the answer, and the push suffixes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/context.hpp"
#include "shell/help.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using test::kSender;

// This is the exact answer given to any payload that needs a repository while no binding exists.
const std::string kUnbound =
    "unbound — no repo confirmed for this instance yet. Confirm one with: bind-repo <owner/repo> (no candidate "
    "detected; a relay shell cannot see its owner's project dir)";

class ShellRuntime : public test::ShellFixture {};

TEST_F(ShellRuntime, WordsAnsweredBeforeTheDispatcherNeedNoClient) {
  struct Case {
    const char* payload;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"help", std::string(kVerbHelpText)},
      {"HELP create", std::string(kVerbHelpText)},
      {"  Help\nanything at all", std::string(kVerbHelpText)},
      {"process-guide", std::string(kProcessGuideIndex)},
      {"Process-Guide shell", std::string(*process_guide_section("shell"))},
      {"process-guide\nlifecycle", std::string(*process_guide_section("lifecycle"))},
      {"process-guide Shell", "error: " + unknown_process_guide_section_message("Shell")},
      {"bags", "bags needs a bound repo — confirm one with: bind-repo <owner/repo>"},
  };
  // Without a binding, any case that reached the dispatcher would change its answer and show here.
  context.binding.reset();  // no route below may depend on a binding or a client
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_EQ(factory_calls, 0);
  EXPECT_TRUE(fake.requests().empty());
}

// Even an empty payload gets the unbound answer rather than a parse error, so the binding is
// checked first. The staged file stays queued and is not uploaded.
TEST_F(ShellRuntime, UnboundAnswerKeepsStagedFiles) {
  ASSERT_EQ(stage("x1/notes.md", "notes.md", "hello"), std::string("file 'notes.md' staged (5 bytes) — your next "
                                                                   "create reads its text as the request body; add "
                                                                   "--attach on line 1 to link it as an attachment "
                                                                   "instead (a comment, or a file that is not text, "
                                                                   "always attaches)"));
  context.binding.reset();
  for (const char* payload : {"create --type idea\nT", "", "daemon status", "VIEW #1"})
    EXPECT_EQ(run(payload), kUnbound) << payload;
  ASSERT_EQ(staged().size(), 1u);
  EXPECT_EQ(staged()[0].bytes, "hello");
  EXPECT_FALSE(staged()[0].uploaded);
  EXPECT_EQ(factory_calls, 0);
}

TEST_F(ShellRuntime, FailedClientFactoryIsAnsweredAndRetriedNextTime) {
  stage("x1/a.txt", "a.txt", "text");
  auto real_factory = std::move(context.client_factory);
  // The replacement factory fails, and wrap puts "token lookup failed" before the root cause in
  // the answer.
  context.client_factory = []() -> Result<github::GitHubClient> {
    Error e("no token in TESSARY_GITHUB_TOKEN");
    e.wrap("token lookup failed");
    return fail(std::move(e));
  };
  EXPECT_EQ(run("list"), "error: GitHub client unavailable: token lookup failed: no token in TESSARY_GITHUB_TOKEN");
  // No client is kept after a failure, so the next payload calls the factory again.
  EXPECT_FALSE(context.client);
  EXPECT_EQ(staged().size(), 1u);

  context.client_factory = std::move(real_factory);
  EXPECT_EQ(run("list"), "no matching Requests");
  EXPECT_EQ(run("list --all"), "no matching Requests");
  // Two list calls leave the count at one, so the client built on the first call is reused.
  EXPECT_EQ(factory_calls, 1);  // built once, then kept
}

// Each parse refusal reaches the answer as "error: " plus the parser's message. Unknown verbs are
// named lowercased. Here the binding is present, so "" gets the parse error rather than the
// unbound answer.
TEST_F(ShellRuntime, RefusalsReachTheAnswerWithoutGitHubCalls) {
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"", "error: empty payload — line 1 must carry a verb"},
      {"\nview #1", "error: empty payload — line 1 must carry a verb"},
      {"view #1 --JSON", "error: unknown flag --JSON"},
      {"list --json=true", "error: --json takes no value"},
      {"watch #3 --for", "error: --for needs a value"},
      {"list --type=", "error: --type needs a non-empty value"},
      {"list --state wip --state eval", "error: duplicate --state"},
      {"create --type idea\n   \nTitle", "error: create needs a title on line 2"},
      {"sweep\nnote", "error: sweep is a single-line verb — unexpected extra lines"},
      {"frobnicate #1", "error: unknown verb 'frobnicate' — try help"},
      // `daemon` is answered before the dispatcher only as a structured command.
      {"daemon status", "error: unknown verb 'daemon' — try help"},
      {"Daemon", "error: unknown verb 'daemon' — try help"},
      {"view", "error: view needs a ref: #N, repo#N, or owner/repo#N"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(fake.requests().empty());
}

// The dispatch verb is the one verb that carries a push; the suffix is the runtime's.
TEST_F(ShellRuntime, PushSuffixNamesWhatHappenedToTheDelivery) {
  add_issue("Fix the login race", {"type: BUGFIX", "state: GREENLIT"});
  std::vector<std::pair<std::string, std::string>> delivered;
  // recorder builds a transport that logs every endpoint and message it gets and replies with a
  // fixed text.
  auto recorder = [&delivered](std::string reply) {
    return [&delivered, reply](const std::string& endpoint,
                               const std::string& message) -> tl::expected<std::string, std::string> {
      delivered.emplace_back(endpoint, message);
      return reply;
    };
  };

  // The first run captures the message that dispatch pushes. The verb's own answer is the part
  // before the first newline.
  context.push_transport = recorder("ok");
  const std::string first = run("dispatch #1 agent-b");
  ASSERT_EQ(delivered.size(), 1u) << first;
  const std::string message = delivered[0].second;
  EXPECT_EQ(delivered[0].first, "agent-b");
  const std::string verb_answer = first.substr(0, first.find('\n'));
  EXPECT_EQ(verb_answer, "acme/hub#1 → dispatched to agent-b (github open)");

  struct Case {
    const char* name;
    PushTransport transport;
    std::string suffix;
  };
  // A missing transport or a failed one hands the message back for the caller to relay. Reply text
  // is trimmed, and an empty or whitespace-only reply reads "accepted".
  const std::vector<Case> cases = {
      {"no transport", nullptr, "\nno push transport wired — relay this to agent-b yourself:\n---\n" + message},
      {"transport error",
       [](const std::string&, const std::string&) -> tl::expected<std::string, std::string> {
         return tl::unexpected<std::string>("send to agent-b failed: no such endpoint");
       },
       "\nPUSH FAILED (send to agent-b failed: no such endpoint) — relay this to agent-b yourself:\n---\n" + message},
      {"output trimmed", recorder("  queued as 42\n"), "\npush to agent-b: queued as 42"},
      {"white space only", recorder(" \n\t "), "\npush to agent-b: accepted"},
      {"no output", recorder(""), "\npush to agent-b: accepted"},
  };
  for (const auto& c : cases) {
    context.push_transport = c.transport;
    EXPECT_EQ(run("dispatch #1 agent-b"), verb_answer + c.suffix) << c.name;
  }
  // Every repeated dispatch pushed the very same message.
  for (const auto& [endpoint, text] : delivered) EXPECT_EQ(text, message);
}

}  // namespace
}  // namespace tess::shell
