#include "requests/lines.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tess::requests {
namespace {

TEST(SplitLines, NewlinesWithOneCarriageReturnEach) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},  // a trailing newline adds no empty line
      {"one\n\n", {"one", ""}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\r\r\ntwo\r", {"one\r", "two\r"}},  // only the "\r" right before "\n" goes
      {"\n\ntwo", {"", "", "two"}},
      {"\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace tess::requests
