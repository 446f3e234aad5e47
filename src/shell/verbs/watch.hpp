#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "requests/watch_registry.hpp"

// Helpers of the `watch` and `unwatch` verbs (the handlers are in verbs.hpp).
namespace tess::shell {

// The `--states` value split at ',', each piece trimmed and lower-cased, empty pieces dropped.
std::vector<std::string> parse_states_option(std::string_view value);

// Ids of the entries, in registry order, whose Watch is on issue `number` and
// owned by exactly `owner`.
std::vector<std::uint64_t> watch_comment_ids_for(const std::vector<requests::WatchEntry>& entries, std::uint64_t number,
                                                 std::string_view owner);

}  // namespace tess::shell
