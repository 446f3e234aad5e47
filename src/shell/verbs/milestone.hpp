#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "github/records.hpp"
#include "shell/verb.hpp"

namespace tess::shell {

// Moves Milestone `number` to a cascade State (greenlit, wip, acceptance) and
// hands it to every live sub-issue; greenlit is refused, before any write,
// while a live sub-issue carries the needs-operator flag.
Result<VerbOutcome> apply_milestone_state(BoundClient& client, std::uint64_t number,
                                          std::span<const github::Label> labels, std::string_view state);

}  // namespace tess::shell
