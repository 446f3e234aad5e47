#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "github/records.hpp"
#include "requests/labels.hpp"
#include "requests/refs.hpp"
#include "shell/verb.hpp"

// Helpers every verb shares: JSON answers, bare references and the qualified
// reference of the bound repository.
namespace tess::shell {

// With `json` the answer is the value as pretty JSON (two-space indent, keys
// in byte order, no trailing newline); otherwise the text, and no value.
VerbOutcome render_verb_answer(bool json, json::Value value, std::string text);
// The string, or null when there is none.
json::Value optional_json(const std::optional<std::string>& value);

// The first positional argument as a bare `#N` of the bound repository.
Result<std::uint64_t> require_local_ref(const std::vector<std::string>& args, std::string_view verb);

// The single reference of a verb that takes one in any form (view, watch,
// unwatch): none is refused as "{verb} needs a ref: #N, repo#N, or
// owner/repo#N", more than one with the surplus-argument text and `usage`;
// the reference is completed against the bound repository.
Result<requests::QualifiedRef> one_qualified_ref(const std::vector<std::string>& args, const BoundClient& client,
                                                 std::string_view verb, std::string_view usage);

// Moves an issue of the bound repository to `state` (requests::apply_state).
Result<requests::AppliedState> apply_state(BoundClient& client, std::uint64_t number,
                                           std::span<const github::Label> labels, std::string_view state);

// "owner/repo#N" of an issue of the bound repository.
std::string format_bound_ref(const BoundClient& client, std::uint64_t number);

// "{verb} takes {count} (got '{surplus}') — {usage}", where count is the number
// of positional arguments the verb takes.
Error surplus_args(std::string_view verb, std::size_t takes, std::string_view surplus, std::string_view usage);

}  // namespace tess::shell
