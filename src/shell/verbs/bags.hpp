#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/bag_index.hpp"

namespace tess::shell {

struct ShellContext;

// Answers `bags [--json]` from the bag index the Hub Daemon writes each cycle.
std::string run_bags_verb(ShellContext& context, std::string_view rest);

// The `bags` answer for one Project (looked up byte for byte): the holders
// with their Requests grouped by State, or with `json` the Project's list as
// pretty JSON. Never fails.
std::string render_bags_answer(const board::BagIndex& index, std::string_view project, bool json);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; the milliseconds are cut off.
std::string format_as_of(std::uint64_t as_of_ms);

}  // namespace tess::shell
