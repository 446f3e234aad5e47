#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_github.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"

// Real GitHubClients wired to a loopback FakeGitHub, for the tests of
// everything that reads or writes GitHub.
namespace tess::github::test {

// Hands out the given tokens in turn (the last one repeats) and counts the calls.
class TokenSequence {
 public:
  explicit TokenSequence(std::vector<std::string> tokens)
      : tokens_(std::make_shared<std::vector<std::string>>(std::move(tokens))) {}

  credentials::TokenResolver resolver() const {
    return [tokens = tokens_, calls = calls_]() -> Result<credentials::ResolvedToken> {
      const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(*calls), tokens->size() - 1);
      ++*calls;
      return credentials::ResolvedToken{(*tokens)[at], credentials::Provenance::Env};
    };
  }
  int calls() const { return *calls_; }

 private:
  std::shared_ptr<std::vector<std::string>> tokens_;
  std::shared_ptr<int> calls_ = std::make_shared<int>(0);
};

inline GitHubClient connect(const fakes::FakeGitHub& fake, credentials::TokenResolver resolver,
                            ClientOptions options = {}) {
  if (!options.agent_factory) options.agent_factory = http::curl_agent_factory();
  auto client = new_github_client(fake.base_url(), fake.uploads_url(), std::move(resolver), std::move(options));
  if (!client) throw std::runtime_error(client.error().full());
  return std::move(*client);
}

// Builds clients of the fake, each over libcurl and holding `tokens` in turn
// from the first (the last one repeats).
inline ClientFactory fake_github_clients(const fakes::FakeGitHub& fake, std::vector<std::string> tokens = {"t0"}) {
  return [base = fake.base_url(), uploads = fake.uploads_url(), tokens = std::move(tokens)] {
    return new_github_client(base, uploads, TokenSequence(tokens).resolver(),
                             {.agent_factory = http::curl_agent_factory()});
  };
}

// The repository acme/hub on a fresh fake, and a client holding the token "t0".
class FakeRepoTest : public ::testing::Test {
 protected:
  FakeRepoTest() {
    fake.add_repo("acme", "hub");
    client = std::make_unique<GitHubClient>(connect(fake, tokens.resolver()));
  }

  // Requests logged since the last clear.
  std::vector<fakes::LoggedRequest> log() const { return fake.requests(); }

  fakes::FakeGitHub fake;
  TokenSequence tokens{{"t0"}};
  std::unique_ptr<GitHubClient> client;
};

}  // namespace tess::github::test
