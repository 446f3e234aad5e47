#include "requests/refs.hpp"

#include <gtest/gtest.h>

namespace tess::requests {
namespace {

TEST(IssueRefs, ParsesTheThreeForms) {
  struct Case {
    std::string input;
    IssueRef::Form form;
    std::string owner, repo;
    std::uint64_t number;
  };
  const std::vector<Case> cases = {
      {"#12", IssueRef::Form::Local, "", "", 12},
      {"  #12 \n", IssueRef::Form::Local, "", "", 12},
      {"#007", IssueRef::Form::Local, "", "", 7},
      {"#18446744073709551615", IssueRef::Form::Local, "", "", UINT64_MAX},
      {"tools#3", IssueRef::Form::InRepo, "", "tools", 3},
      {"acme/tools#3", IssueRef::Form::Full, "acme", "tools", 3},
      {"Acme/Tools#3", IssueRef::Form::Full, "Acme", "Tools", 3},
      {"a.b_c-d/x.y#1", IssueRef::Form::Full, "a.b_c-d", "x.y", 1},
  };
  for (const auto& c : cases) {
    auto r = parse_issue_ref(c.input);
    ASSERT_TRUE(r) << c.input << ": " << r.error().full();
    EXPECT_EQ(r->form, c.form) << c.input;
    EXPECT_EQ(r->owner, c.owner) << c.input;
    EXPECT_EQ(r->repo, c.repo) << c.input;
    EXPECT_EQ(r->number, c.number) << c.input;
  }
}

TEST(IssueRefs, Refusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"12", "bad ref '12': expected #N, repo#N, or owner/repo#N"},
      {"", "bad ref '': expected #N, repo#N, or owner/repo#N"},
      {"#", "bad ref '#': the issue number after '#' must be digits"},
      {"#12a", "bad ref '#12a': the issue number after '#' must be digits"},
      {"#+5", "bad ref '#+5': the issue number after '#' must be digits"},
      {"#-5", "bad ref '#-5': the issue number after '#' must be digits"},
      {"# 5", "bad ref '# 5': the issue number after '#' must be digits"},
      {"a#b#3", "bad ref 'a#b#3': the issue number after '#' must be digits"},
      {"#0", "bad ref '#0': issue numbers start at 1"},
      {"#000", "bad ref '#000': issue numbers start at 1"},
      {"#18446744073709551616",
       "bad ref '#18446744073709551616': issue number out of range: number too large to fit in target type"},
      {"a/b/c#1", "bad ref 'a/b/c#1': at most one '/' (owner/repo#N)"},
      {"/tools#1", "bad ref '/tools#1': empty owner/repo segment"},
      {"acme/#1", "bad ref 'acme/#1': empty owner/repo segment"},
      {"my tools#1", "bad ref 'my tools#1': 'my tools' has characters outside [A-Za-z0-9._-]"},
      {"acme/t\xC3\xB6\xC3\xB6ls#1",
       "bad ref 'acme/t\xC3\xB6\xC3\xB6ls#1': 't\xC3\xB6\xC3\xB6ls' has characters outside [A-Za-z0-9._-]"},
      {"ow ner/re po#x", "bad ref 'ow ner/re po#x': the issue number after '#' must be digits"},
  };
  for (const auto& c : cases) {
    auto r = parse_issue_ref(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().full(), c.message) << c.input;
  }
}

TEST(IssueRefs, Qualify) {
  EXPECT_EQ(qualify_issue_ref(*parse_issue_ref("#5"), "acme", "tools").text(), "acme/tools#5");
  EXPECT_EQ(qualify_issue_ref(*parse_issue_ref("web#5"), "acme", "tools").text(), "acme/web#5");
  EXPECT_EQ(qualify_issue_ref(*parse_issue_ref("Other/Web#5"), "acme", "tools").text(), "Other/Web#5");
}

}  // namespace
}  // namespace tess::requests
