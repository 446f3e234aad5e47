#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

// References to Requests: as written by agents, completed, and as answers
// write them; the readers of every "owner/repo#N" text the system meets.
//
// Three grammars read "owner/repo#N", each in one function:
// - parse_issue_ref: what an agent writes (#N, repo#N, owner/repo#N): split at
//   the first '#', segments of [A-Za-z0-9._-] only, at most one '/', a number
//   of digits alone, at least 1; a refusal names the fault.
// - parse_qualified_ref: what the board writes (card footers, "ref: " lines,
//   custom ids): owner up to the first '/', repository up to the first '#'
//   after it (it may hold '/'); the number may carry one '+' and may be 0.
// - parse_watch_target: the target line of a Watch comment: the number after
//   the last '#', the text before it split at its first '/' (so the
//   repository part may hold '/' and '#').
namespace tess::requests {

// A Request reference as written: `#N`, `repo#N` or `owner/repo#N`.
struct IssueRef {
  enum class Form { Local, InRepo, Full };
  Form form = Form::Local;
  std::string owner;  // Full only
  std::string repo;   // InRepo and Full
  std::uint64_t number = 0;
};

// A reference with every part present; written "owner/repo#N". The one
// reference type of the system: verbs, board controls and Watches name a
// Request by it.
struct QualifiedRef {
  std::string owner;
  std::string repo;
  std::uint64_t number = 0;
  std::string text() const;
  bool operator==(const QualifiedRef&) const = default;
};

// "owner/repo#N", the form in which every answer names a Request.
std::string format_issue_ref(std::string_view owner, std::string_view repo, std::uint64_t number);

// An agent's reference, trimmed first; the refusal is "bad ref '{}': …".
Result<IssueRef> parse_issue_ref(std::string_view input);
Status check_ref_segment(std::string_view segment, std::string_view whole);
QualifiedRef qualify_issue_ref(const IssueRef& ref, std::string_view bound_owner, std::string_view bound_repo);

// The whole text as owner "/" repository "#" number: the owner is the text
// before the first "/", the repository the text up to the first "#" after it
// (it may hold a "/"); both non-empty; the number by parse_u64_decimal, with
// nothing after it. None for any other text; nothing is trimmed.
std::optional<QualifiedRef> parse_qualified_ref(std::string_view text);

// A Watch's target: the number (parse_u64_decimal) after the last '#'; the
// text before it split at its first '/' into owner and repository, both
// non-empty. None for any other text; nothing is trimmed.
std::optional<QualifiedRef> parse_watch_target(std::string_view text);

}  // namespace tess::requests
