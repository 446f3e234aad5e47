/*
 * Tests the token lookup, which picks a GitHub or Discord token from, in order of precedence, a
 * flag, an environment variable, a stored credential and, for GitHub only, the output of `gh auth
 * token`. Each source's text is trimmed of Unicode white space, and a blank result falls through
 * to the next source. The TokenLookup fixture wires a fake environment, a memory credential store
 * and a fake process runner into TokenSources, and the table-driven tests reset all three before
 * each case. Further tests cover decoding of stored credential blobs, credential writes, and the
 * name and text forms of Provenance.
 */
#include "credentials/token.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_environment.hpp"
#include "fakes/fake_process_runner.hpp"
#include "fakes/memory_credential_store.hpp"

namespace tess::credentials {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using fakes::exited;
using fakes::FakeEnvironment;
using fakes::FakeProcessRunner;
using fakes::MemoryCredentialStore;

// The argv the fake runner is scripted for, and the one every GitHub lookup must pass to it.
const std::vector<std::string> kGhArgv = {"gh", "auth", "token"};

// A run killed with signal 9 after passing its time limit. Its output holds a token-looking line
// that the lookup must still reject.
ProcessResult killed_after_limit(std::string out) {
  ProcessResult r;
  r.timed_out = true;
  r.signal = 9;
  r.stdout_data = std::move(out);
  return r;
}

// A run ended by signal 15 without a timeout. As with a non-zero exit, the lookup must not take
// its output as a candidate.
ProcessResult killed_by_signal(std::string out) {
  ProcessResult r;
  r.signal = 15;
  r.stdout_data = std::move(out);
  return r;
}

// A store that counts its reads, to show that a lookup reads every source.
class CountingStore final : public CredentialStore {
 public:
  // Records the target before delegating, so `reads` keeps the order and the count of every read a
  // lookup makes.
  std::optional<std::string> read(const std::string& target) override {
    reads.push_back(target);
    return inner.read(target);
  }
  Status write(const std::string& target, const std::string& secret) override { return inner.write(target, secret); }

  MemoryCredentialStore inner;
  std::vector<std::string> reads;
};

// Compared whole against the lookup's error, so any change to the lookup's wording must be made
// here too.
const std::string kNoGithubTokenText =
    "no GitHub token found: pass --token, set TESSARY_GITHUB_TOKEN, store a generic credential named "
    "'tessary-github-token' in the Secret Service keyring, or authenticate the gh CLI (`gh auth login`)";
// The Discord counterpart of the text above. It names no gh step because that lookup never runs
// gh.
const std::string kNoDiscordToken =
    "no Discord bot token found: pass --discord-token, set TESSARY_DISCORD_TOKEN, or store a generic credential "
    "named 'tessary-discord-token' in the Secret Service keyring";

class TokenLookup : public ::testing::Test {
 protected:
  // Holds pointers to the fixture's members, not copies. reset() replaces the store object, so
  // this must be called after reset() to see the new store.
  TokenSources sources() {
    TokenSources s;
    s.environment = &env;
    s.credentials = store.get();
    s.runner = &runner;
    // A distinctive limit, checked against the recorded call, that shows the lookup passes
    // gh_time_limit to the runner unchanged.
    s.gh_time_limit = 1234ms;
    return s;
  }

  // Scripts the runner's result for kGhArgv. If no answer is scripted, the runner cannot start gh
  // at all.
  void gh_answers(Result<ProcessResult> answer) { runner.answer(kGhArgv, std::move(answer)); }

  // Clears every source between table cases, so one case's variable, credential or gh answer
  // cannot leak into the next.
  void reset() {
    env = FakeEnvironment();
    store = std::make_unique<MemoryCredentialStore>();
    runner.clear();
  }

  FakeEnvironment env;
  std::unique_ptr<MemoryCredentialStore> store = std::make_unique<MemoryCredentialStore>();
  FakeProcessRunner runner;
};

// What a lookup sees from each source; a source left at none is absent.
struct Sources {
  std::optional<std::string> flag;
  std::optional<std::string> env;
  std::optional<std::string> credential;    // the stored blob
  std::optional<Result<ProcessResult>> gh;  // none: `gh` cannot be started
};

struct Expected {
  std::string token;  // empty: the lookup fails with the no-token text
  Provenance provenance = Provenance::Flag;
};

// One table row: a case name for SCOPED_TRACE, the sources the lookup sees, and the token and
// provenance it must give.
struct LookupCase {
  std::string name;
  Sources in;
  Expected out;
};

// Each case sets only the sources it names. The other service's variable and credential are always
// set to decoys, to show the lookup reads only its own names.
TEST_F(TokenLookup, GithubTakesTheFirstNonBlankSourceAndAlwaysRunsGh) {
  const std::vector<LookupCase> cases = {
      {"all sources: the flag wins",
       {"flag-tok", "env-tok", "cred-tok", exited(0, "gh-tok\n")},
       {"flag-tok", Provenance::Flag}},
      {"variable with blanks and a line end",
       {std::nullopt, " \t env-tok \r\n", "cred-tok", exited(0, "gh-tok\n")},
       {"env-tok", Provenance::Env}},
      {"variable wins over gh",
       {std::nullopt, "env-tok", std::nullopt, exited(0, "gh-tok\n")},
       {"env-tok", Provenance::Env}},
      {"blank variable falls to the credential",
       {std::nullopt, " \u3000\u00A0\n", "cred-tok", exited(0, "gh-tok")},
       {"cred-tok", Provenance::CredentialManager}},
      {"blank flag falls through",
       {"  \t", std::nullopt, "cred-tok\n", exited(0, "gh-tok")},
       {"cred-tok", Provenance::CredentialManager}},
      {"empty variable falls through",
       {std::nullopt, "", std::nullopt, exited(0, " gh-tok \n")},
       {"gh-tok", Provenance::GhCli}},
      {"variable that is not valid UTF-8 gives none",
       {std::nullopt, "tok\xFF", "cred-tok", std::nullopt},
       {"cred-tok", Provenance::CredentialManager}},
      {"blank credential falls to gh",
       {std::nullopt, std::nullopt, " \r\n", exited(0, "\u2003gh-tok\u2003\n")},
       {"gh-tok", Provenance::GhCli}},
      {"flag is trimmed of Unicode white space",
       {"\u00A0flag tok\u3000", std::nullopt, std::nullopt, std::nullopt},
       {"flag tok", Provenance::Flag}},
      {"gh output is decoded lossily",
       {std::nullopt, std::nullopt, std::nullopt, exited(0, "gh\xFFtok\n")},
       {"gh\uFFFDtok", Provenance::GhCli}},
      {"gh standard error is dropped",
       {std::nullopt, std::nullopt, std::nullopt, exited(0, "gh-tok", "warning!")},
       {"gh-tok", Provenance::GhCli}},
      {"gh printing a token but exiting 1 is no candidate",
       {std::nullopt, std::nullopt, std::nullopt, exited(1, "gh-tok\n")},
       {}},
      {"gh that cannot start", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}},
      {"gh past its time limit", {std::nullopt, std::nullopt, std::nullopt, killed_after_limit("gh-tok\n")}, {}},
      {"gh ended by a signal", {std::nullopt, std::nullopt, std::nullopt, killed_by_signal("gh-tok\n")}, {}},
      {"gh printing only blanks", {std::nullopt, std::nullopt, std::nullopt, exited(0, " \n\t\n")}, {}},
      {"every source blank", {" ", "\t", "\n", exited(0, "\u3000")}, {}},
      {"a failing gh does not hide an earlier source",
       {std::nullopt, std::nullopt, "cred-tok", exited(4, "")},
       {"cred-tok", Provenance::CredentialManager}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (c.in.env) env.set("TESSARY_GITHUB_TOKEN", *c.in.env);
    // A decoy: if the GitHub lookup ever read the Discord variable, cases expecting no token would
    // find this one.
    env.set("TESSARY_DISCORD_TOKEN", "not-this-one");
    if (c.in.credential) {
      ASSERT_TRUE(store->write("tessary-github-token", *c.in.credential));
    }
    // The decoy credential, which must never be returned by a GitHub lookup.
    ASSERT_TRUE(store->write("tessary-discord-token", "not-this-one-either"));
    if (c.in.gh) gh_answers(*c.in.gh);

    auto token = github_token(sources(), c.in.flag);

    if (c.out.token.empty()) {
      // The streamed token->token is evaluated only when the assertion fails, that is when the
      // lookup did return a token.
      ASSERT_FALSE(token) << token->token;
      EXPECT_EQ(token.error().full(), kNoGithubTokenText);
      // The no-token error carries no inner causes, even when gh exited non-zero or timed out.
      EXPECT_EQ(token.error().chain().size(), 1u);
    } else {
      // token.error() is streamed only when the lookup failed, so it is never read from a
      // successful result.
      ASSERT_TRUE(token) << token.error().full();
      EXPECT_EQ(token->token, c.out.token);
      EXPECT_EQ(token->provenance, c.out.provenance);
    }
    // `gh auth token` ran exactly once, whatever the earlier sources held.
    const auto calls = runner.calls();
    // gh is run once even when the flag or the variable already won, and also in cases where gh
    // cannot start.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, kGhArgv);
    // gh gets empty standard input and the fixture's time limit.
    EXPECT_EQ(calls[0].stdin_data, "");
    EXPECT_EQ(calls[0].time_limit, 1234ms);
  }
}

// Mirrors the GitHub table with the roles of the decoys swapped. A gh answer is scripted in one
// case to show it is never consulted.
TEST_F(TokenLookup, DiscordNeverRunsGh) {
  const std::vector<LookupCase> cases = {
      {"flag wins", {"flag-tok", "env-tok", "cred-tok", std::nullopt}, {"flag-tok", Provenance::Flag}},
      {"blank flag falls to the variable",
       {" \t\n", " env-tok\n", "cred-tok", std::nullopt},
       {"env-tok", Provenance::Env}},
      {"blank flag and variable fall to the credential",
       {"\u00A0", "  ", "cred-tok\r\n", std::nullopt},
       {"cred-tok", Provenance::CredentialManager}},
      {"credential as UTF-16",
       {std::nullopt, std::nullopt, "c\0r\0e\0d\0"s, std::nullopt},
       {"cred", Provenance::CredentialManager}},
      {"gh having a token does not help", {std::nullopt, std::nullopt, std::nullopt, exited(0, "gh-tok")}, {}},
      {"nothing anywhere", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (c.in.env) env.set("TESSARY_DISCORD_TOKEN", *c.in.env);
    env.set("TESSARY_GITHUB_TOKEN", "not-this-one");
    if (c.in.credential) {
      ASSERT_TRUE(store->write("tessary-discord-token", *c.in.credential));
    }
    ASSERT_TRUE(store->write("tessary-github-token", "not-this-one-either"));
    if (c.in.gh) gh_answers(*c.in.gh);

    auto token = discord_token(sources(), c.in.flag);

    if (c.out.token.empty()) {
      ASSERT_FALSE(token) << token->token;
      EXPECT_EQ(token.error().full(), kNoDiscordToken);
      EXPECT_EQ(token.error().chain().size(), 1u);
    } else {
      ASSERT_TRUE(token) << token.error().full();
      EXPECT_EQ(token->token, c.out.token);
      EXPECT_EQ(token->provenance, c.out.provenance);
    }
    // The runner records no call at all, not even when a gh answer is scripted.
    EXPECT_TRUE(runner.calls().empty());
  }
}

// Reading every source even when the flag wins means a lookup's side effects do not depend on
// which source holds the token.
TEST_F(TokenLookup, EverySourceIsReadEvenWhenTheFlagHoldsAToken) {
  CountingStore counting;
  gh_answers(exited(0, "gh-tok"));
  TokenSources s = sources();
  // Only the store pointer is swapped, so the environment and the runner stay the fixture's.
  s.credentials = &counting;

  auto github = github_token(s, "flag-tok");
  ASSERT_TRUE(github);
  EXPECT_EQ(github->provenance, Provenance::Flag);
  // The flag won, yet the store was read exactly once, under the GitHub target.
  EXPECT_EQ(counting.reads, std::vector<std::string>{"tessary-github-token"});
  EXPECT_EQ(runner.calls().size(), 1u);

  auto discord = discord_token(s, "flag-tok");
  ASSERT_TRUE(discord);
  // The counter accumulates across both lookups, so the Discord lookup adds exactly one read of
  // its own target.
  EXPECT_EQ(counting.reads, (std::vector<std::string>{"tessary-github-token", "tessary-discord-token"}));
}

TEST_F(TokenLookup, ResolverLooksUpAfreshOnEveryCall) {
  gh_answers(exited(0, "gh-tok"));
  // resolve_token captures the sources, and each call to the resolver runs a complete GitHub
  // lookup.
  const TokenResolver resolve = resolve_token(sources());

  auto first = resolve();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->token, "gh-tok");
  EXPECT_EQ(first->provenance, Provenance::GhCli);

  // A token stored since the last call is found by the next one: nothing is cached.
  ASSERT_TRUE(store->write("tessary-github-token", "stored-tok"));
  // The stored credential now outranks gh, so the second call reports CredentialManager.
  auto second = resolve();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->token, "stored-tok");
  EXPECT_EQ(second->provenance, Provenance::CredentialManager);
  // One gh run per call: the first result was not reused.
  EXPECT_EQ(runner.calls().size(), 2u);
}

// A default TokenSources has no environment, store or runner. Each missing one counts as an absent
// source, and the lookup still returns a token or the usual no-token error.
TEST_F(TokenLookup, LookupWithoutRunnerOrStoreStillAnswers) {
  TokenSources bare;
  auto none = github_token(bare, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().full(), kNoGithubTokenText);
  // The flag is still trimmed when it is the only source present.
  auto flag = discord_token(bare, " tok ");
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->token, "tok");
}

// ---- Stored credentials -------------------------------------------------------------------------

TEST(CredentialDecoding, Utf8ElseUtf16ThenTrimmed) {
  // `secret` holds the expected trimmed text, or none when the blob decodes to nothing but white
  // space or NULs.
  struct Case {
    std::string blob;
    std::optional<std::string> secret;
  };
  // UTF-8 is tried first and UTF-16 little-endian is the fallback. Trimming happens after
  // decoding, so white space and NULs are removed at both ends in either encoding.
  const std::vector<Case> cases = {
      {"tok", "tok"},
      {"caf\xC3\xA9-\U0001F600", "caf\u00E9-\U0001F600"},
      {"tok\r\n", "tok"},
      {"  tok\t", "tok"},
      {"\u00A0tok\u3000", "tok"},
      {"to k", "to k"},
      // UTF-16 little-endian (every second byte zero for ASCII)
      {"t\0o\0k\0"s, "tok"},
      {"\xE9\0t\0\xE9\0"s, "\u00E9t\u00E9"},
      {"=\xD8\0\xDE"s, "\U0001F600"},
      {"t\0o\0k\0\r\0\n\0"s, "tok"},
      {"t\0o\0k\0\0\0\0\0"s, "tok"},
      {"\0\0 \0t\0o\0k\0 \0\0\0\n\0"s, "tok"},  // NULs and white space mixed at both ends
      {"t\0\0\0o\0k\0"s, "t\0ok"s},             // an inner NUL stays
      // odd length: the last byte is lost
      {"t\0o\0k\0x"s, "tok"},
      {"t\0o\0k"s, "to"},
      // a UTF-8 blob holding a NUL or an invalid sequence is taken as UTF-16
      {"ab\0\0"s, "\u6261"},
      {"tok\xFF", "\u6F74\uFF6B"},
      // unpaired surrogates in UTF-16 become U+FFFD
      {"t\0\x3D\xD8"s, "t\uFFFD"},
      // blank blobs
      {"", std::nullopt},
      {"\0"s, std::nullopt},
      {"\0\0\0\0"s, std::nullopt},
      {" \r\n\t", std::nullopt},
      {" \0\n\0"s, std::nullopt},
  };
  for (const auto& c : cases) {
    // The same table is run both directly and through a store, so read_credential must apply
    // exactly this decoding to what the store returns.
    EXPECT_EQ(decode_credential_blob(c.blob), c.secret) << testing::PrintToString(c.blob);

    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("target", c.blob));
    // A fresh store for each case, so no earlier blob can be read in its place.
    EXPECT_EQ(read_credential(store, "target"), c.secret) << testing::PrintToString(c.blob);
  }
}

TEST(CredentialStorage, WriteStoresOrReplacesAndReportsRefusals) {
  MemoryCredentialStore store;
  // Reading a target that was never written gives none, not an error.
  EXPECT_EQ(read_credential(store, "tessary-discord-token"), std::nullopt);

  ASSERT_TRUE(write_credential(store, "tessary-discord-token", "first"));
  EXPECT_EQ(read_credential(store, "tessary-discord-token"), "first");
  // A second write to the same target replaces the first value.
  ASSERT_TRUE(write_credential(store, "tessary-discord-token", "second"));
  EXPECT_EQ(read_credential(store, "tessary-discord-token"), "second");
  EXPECT_EQ(read_credential(store, "tessary-github-token"), std::nullopt);

  // The memory store refuses writes with the given message. write_credential wraps that message
  // with the target name.
  store.fail_writes = true;
  store.write_error = "collection is locked";
  auto refused = write_credential(store, "tessary-discord-token", "third");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "secret store write 'tessary-discord-token' failed: collection is locked");
  // The refused write left the previous value in place.
  EXPECT_EQ(read_credential(store, "tessary-discord-token"), "second");
}

// ---- Provenance ---------------------------------------------------------------------------------

TEST(TokenProvenance, NamesAndTextForms) {
  // Each Provenance with its debug name and the text form used for parsing.
  struct Case {
    Provenance p;
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Provenance::Flag, "Flag", "flag"},
      {Provenance::Env, "Env", "env"},
      {Provenance::CredentialManager, "CredentialManager", "credential-manager"},
      {Provenance::GhCli, "GhCli", "gh-cli"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_provenance(c.p), c.name);
    EXPECT_EQ(provenance_text(c.p), c.text);
    // parse_provenance must be the exact inverse of provenance_text for all four values.
    EXPECT_EQ(parse_provenance(c.text), c.p);
  }
  // Parsing accepts only the exact lowercase text forms. Debug names, other cases, underscores,
  // surrounding spaces and unknown words all give none.
  for (std::string_view bad :
       {"", "Flag", "ENV", "gh_cli", "GhCli", "credential_manager", " env", "env ", "credentialmanager", "keyring"})
    EXPECT_EQ(parse_provenance(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tess::credentials
