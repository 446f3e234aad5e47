#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

// References to Requests: as written by agents, completed, and as answers write them.
namespace tess::requests {

// A Request reference as written: `#N`, `repo#N` or `owner/repo#N`.
struct IssueRef {
  enum class Form { Local, InRepo, Full };
  Form form = Form::Local;
  std::string owner;  // Full only
  std::string repo;   // InRepo and Full
  std::uint64_t number = 0;
};

// A reference with every part present; written "owner/repo#N".
struct QualifiedRef {
  std::string owner;
  std::string repo;
  std::uint64_t number = 0;
  std::string text() const;
  bool operator==(const QualifiedRef&) const = default;
};

// "owner/repo#N", the form in which every answer names a Request.
std::string format_issue_ref(std::string_view owner, std::string_view repo, std::uint64_t number);

Result<IssueRef> parse_issue_ref(std::string_view input);
Status check_ref_segment(std::string_view segment, std::string_view whole);
QualifiedRef qualify_issue_ref(const IssueRef& ref, std::string_view bound_owner, std::string_view bound_repo);

}  // namespace tess::requests
