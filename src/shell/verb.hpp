#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/json.hpp"
#include "github/client.hpp"

namespace tess::shell {

// The verb client of a bound instance: the GitHub client and the repository it serves.
struct BoundClient {
  github::GitHubClient client;
  std::string owner;
  std::string repo;
};

inline BoundClient new_bound_client(github::GitHubClient client, std::string owner, std::string repo) {
  return BoundClient{std::move(client), std::move(owner), std::move(repo)};
}

// A message for another `orv` endpoint, delivered by the runtime after the verb.
struct Push {
  std::string endpoint;
  std::string message;
};

// The result of one verb.
struct VerbOutcome {
  std::string answer;
  std::optional<Push> push;
  std::optional<json::Value> json;  // the value behind a --json answer
};

inline VerbOutcome answer(std::string text) { return VerbOutcome{std::move(text), std::nullopt, std::nullopt}; }

}  // namespace tess::shell
