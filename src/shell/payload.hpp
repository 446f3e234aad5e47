#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tess::shell {

// One parsed text payload: line 1 carries the verb, its flags and positional
// arguments; line 2 is a `create` title; the rest is a `create` or `comment` body.
struct Payload {
  std::string verb;  // lower-cased
  std::vector<std::string> args;
  std::optional<std::string> type;
  std::optional<std::string> state;
  std::optional<std::string> flag;
  std::optional<std::string> tag;
  std::optional<std::string> states;
  std::optional<std::string> for_endpoint;
  bool needs_operator = false;
  bool needs_routing = false;
  bool all = false;
  bool json = false;
  bool persistent = false;
  bool attach = false;
  std::optional<std::string> title;
  std::optional<std::string> body;
};

// Parses a payload or refuses it with a one-line message (no cause attached).
Result<Payload> parse_payload(std::string_view text);

}  // namespace tess::shell
