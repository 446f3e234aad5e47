/*
 * Reads and writes issue references of the form owner/repo#N. parse_issue_ref validates an agent's
 * short or full reference and says why it refuses. qualify_issue_ref fills in the missing owner or
 * repository from the bound pair. Two looser readers accept the forms found on the board and in
 * Watch comments, returning none rather than an error.
 */
#include "requests/refs.hpp"

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/text.hpp"

namespace tess::requests {

std::string format_issue_ref(std::string_view owner, std::string_view repo, std::uint64_t number) {
  return fmt::format("{}/{}#{}", owner, repo, number);
}

std::string QualifiedRef::text() const { return format_issue_ref(owner, repo, number); }

Status check_ref_segment(std::string_view segment, std::string_view whole) {
  if (segment.empty()) return failf("bad ref '{}': empty owner/repo segment", whole);
  for (char c : segment) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return failf("bad ref '{}': '{}' has characters outside [A-Za-z0-9._-]", whole, segment);
  }
  return {};
}

Result<IssueRef> parse_issue_ref(std::string_view input) {
  const std::string_view ref = text::trim(input);
  const std::size_t hash = ref.find('#');
  // The split is at the first '#', so "a#b#3" leaves "b#3" as the number and fails there.
  if (hash == std::string_view::npos) return failf("bad ref '{}': expected #N, repo#N, or owner/repo#N", ref);

  const std::string_view digits = ref.substr(hash + 1);
  const auto parsed = parse_decimal(digits);
  // The two parse faults are told apart: text that is not digits gets one message, while an
  // overflowing number gets a wrapped range error.
  if (!parsed && parsed.error() == DecimalFault::NotDigits)
    return failf("bad ref '{}': the issue number after '#' must be digits", ref);
  if (!parsed)
    return fail(Error("number too large to fit in target type")
                    .wrap(fmt::format("bad ref '{}': issue number out of range", ref)));
  const std::uint64_t number = *parsed;
  if (number == 0) return failf("bad ref '{}': issue numbers start at 1", ref);

  const std::string_view prefix = ref.substr(0, hash);
  // An empty prefix, as in "#12", is the local form; owner and repo are left for qualify_issue_ref
  // to supply.
  if (prefix.empty()) return IssueRef{IssueRef::Form::Local, {}, {}, number};
  const std::size_t slash = prefix.find('/');
  if (slash == std::string_view::npos) {
    TRY(check_ref_segment(prefix, ref));
    return IssueRef{IssueRef::Form::InRepo, {}, std::string(prefix), number};
  }
  const std::string_view owner = prefix.substr(0, slash);
  const std::string_view repo = prefix.substr(slash + 1);
  // Only the first '/' splits the prefix; a second one is refused, since "a/b/c#1" would otherwise
  // name the repo "b/c".
  if (repo.find('/') != std::string_view::npos) return failf("bad ref '{}': at most one '/' (owner/repo#N)", ref);
  TRY(check_ref_segment(owner, ref));
  TRY(check_ref_segment(repo, ref));
  return IssueRef{IssueRef::Form::Full, std::string(owner), std::string(repo), number};
}

QualifiedRef qualify_issue_ref(const IssueRef& ref, std::string_view bound_owner, std::string_view bound_repo) {
  switch (ref.form) {
    case IssueRef::Form::Local:
      return {std::string(bound_owner), std::string(bound_repo), ref.number};
    case IssueRef::Form::InRepo:
      return {std::string(bound_owner), ref.repo, ref.number};
    case IssueRef::Form::Full:
      return {ref.owner, ref.repo, ref.number};
  }
  return {};
}

std::optional<QualifiedRef> parse_qualified_ref(std::string_view text) {
  const std::size_t slash = text.find('/');
  // The owner must be non-empty and ends at the first '/'. The repo runs to the first '#' after
  // it, so "o/a/b#4" gives the repo "a/b".
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view rest = text.substr(slash + 1);
  const std::size_t hash = rest.find('#');
  if (hash == std::string_view::npos || hash == 0) return std::nullopt;
  const auto number = parse_u64_decimal(rest.substr(hash + 1));
  if (!number) return std::nullopt;
  return QualifiedRef{std::string(text.substr(0, slash)), std::string(rest.substr(0, hash)), *number};
}

std::optional<QualifiedRef> parse_watch_target(std::string_view text) {
  // The last '#' is used, so "o/r#x#5" gives the repo "r#x" and the number 5.
  const std::size_t hash = text.rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const auto number = parse_u64_decimal(text.substr(hash + 1));
  if (!number) return std::nullopt;
  const std::string_view path = text.substr(0, hash);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return std::nullopt;
  return QualifiedRef{std::string(path.substr(0, slash)), std::string(path.substr(slash + 1)), *number};
}

}  // namespace tess::requests
