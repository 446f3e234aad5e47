#include "http/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tess::http {
namespace {

TEST(Url, QueriesAreFormEncodedInTheirOrder) {
  struct Case {
    std::string url;
    Query query;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://h/p", {{"labels", "state: EVAL"}}, "https://h/p?labels=state%3A+EVAL"},
      {"https://h/p", {{"state", "open"}, {"labels", "a,b"}}, "https://h/p?state=open&labels=a%2Cb"},
      {"https://h/p", {{"name", "my file (1).png"}}, "https://h/p?name=my+file+%281%29.png"},
      {"https://h/p", {{"q", "*-._~/é"}}, "https://h/p?q=*-._%7E%2F%C3%A9"},
      {"https://h/p", {{"a b", "c&d=e"}}, "https://h/p?a+b=c%26d%3De"},
      {"https://h/p", {}, "https://h/p"},
      {"https://h/p?x=1", {{"y", "2"}}, "https://h/p?x=1&y=2"},
      {"https://h/p?", {{"y", "2"}}, "https://h/p?y=2"},
      {"https://h/p?x=1&", {{"y", "2"}}, "https://h/p?x=1&y=2"},
      {"https://h/p#part", {{"y", "2"}}, "https://h/p?y=2#part"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_query(c.url, c.query), c.expected) << c.url;
}

TEST(Url, PathSegmentsAreEncodedAndDotSegmentsRefused) {
  struct Case {
    std::string text;
    std::optional<std::string> segment;
  };
  const std::vector<Case> cases = {
      {"acme", "acme"},
      {"my.repo_x-1~", "my.repo_x-1~"},
      {"v1.0/../x", "v1.0%2F..%2Fx"},
      {"state: EVAL", "state%3A%20EVAL"},
      {"a+b%c", "a%2Bb%25c"},
      {"\xF0\x9F\x91\x8D", "%F0%9F%91%8D"},  // an emoji, byte by byte
      {"...", "..."},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment(c.text), c.segment) << c.text;
}

TEST(Url, UserInformationIsDropped) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://user:secret@cdn.example/a.png", "https://cdn.example/a.png"},
      {"http://user@127.0.0.1:8080/a?x=1", "http://127.0.0.1:8080/a?x=1"},
      {"https://a@b:c@host", "https://host"},  // up to the last '@' of the authority
      {"https://:@host/p", "https://host/p"},
      {"https://host/p@q?r=@#@", "https://host/p@q?r=@#@"},  // an '@' after the authority stays
      {"https://host?u=a@b", "https://host?u=a@b"},
      {"https://host", "https://host"},
      {"host/a@b", "host/a@b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_info(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace tess::http
