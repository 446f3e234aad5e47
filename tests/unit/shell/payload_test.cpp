#include "shell/payload.hpp"

#include <gtest/gtest.h>

namespace tess::shell {
namespace {

// Whitespace alone, U+3000 included, counts as empty, and so does a blank first line. Flag names
// are case-sensitive. A boolean flag refuses any "=value". A value flag refuses a following
// --token or an empty "=" value. A second copy of a value flag is refused, and sweep refuses extra
// lines whatever its case.
TEST(PayloadGrammar, Refusals) {
  struct Case {
    std::string payload;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "empty payload — line 1 must carry a verb"},
      {"   \n \n", "empty payload — line 1 must carry a verb"},
      {"\nview #1", "empty payload — line 1 must carry a verb"},
      {"\xE3\x80\x80", "empty payload — line 1 must carry a verb"},  // U+3000 only
      {"view #1 --JSON", "unknown flag --JSON"},
      {"list --", "unknown flag --"},
      {"list --=x", "unknown flag --"},
      {"list --bogus=1", "unknown flag --bogus"},
      {"list --json=true", "--json takes no value"},
      {"list --all=", "--all takes no value"},
      {"watch #3 --for", "--for needs a value"},
      {"watch #3 --for --persistent", "--for needs a value"},
      {"watch #3 --for=", "--for needs a non-empty value"},
      {"list --state wip --state eval", "duplicate --state"},
      {"list --type bugfix --type", "--type needs a value"},
      {"sweep\nnote", "sweep is a single-line verb — unexpected extra lines"},
      {"SWEEP\nnote", "sweep is a single-line verb — unexpected extra lines"},
      {"create --type idea\n   \nTitle", "create needs a title on line 2"},
      {"create --type idea", "create needs a title on line 2"},
      {"create --nope", "unknown flag --nope"},
  };
  for (const auto& c : cases) {
    auto p = parse_payload(c.payload);
    ASSERT_FALSE(p) << c.payload;
    EXPECT_EQ(p.error().full(), c.message) << c.payload;
  }
}

TEST(PayloadGrammar, WorkedCreateExample) {
  auto p = parse_payload("create --type=bugfix --needs-operator\nCrash on save\n\nSteps:\n1. open");
  ASSERT_TRUE(p) << p.error().full();
  EXPECT_EQ(p->verb, "create");
  EXPECT_TRUE(p->args.empty());
  EXPECT_EQ(p->type, "bugfix");
  EXPECT_TRUE(p->needs_operator);
  EXPECT_EQ(p->title, "Crash on save");
  EXPECT_EQ(p->body, "Steps:\n1. open");
}

// Tokens split on whitespace only, so quotes do not group words. Flags are dropped from args
// wherever they appear, "-x" after --for is taken as its value, and trailing blank lines do not
// count as extra lines for sweep.
TEST(PayloadGrammar, LineOneTokens) {
  struct Case {
    std::string payload;
    std::string verb;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"View #1", "view", {"#1"}},
      {"tag #4 +a -b", "tag", {"#4", "+a", "-b"}},
      {"list \"open issues\"", "list", {"\"open", "issues\""}},
      {"state --json #7 eval", "state", {"#7", "eval"}},
      {"list --state wip --json extra", "list", {"extra"}},
      {"watch #3 --for -x", "watch", {"#3"}},
      {"dispatch #2 \xE2\x80\x94note", "dispatch", {"#2", "\xE2\x80\x94note"}},
      {"sweep\n\n   \n", "sweep", {}},
  };
  for (const auto& c : cases) {
    auto p = parse_payload(c.payload);
    ASSERT_TRUE(p) << c.payload << ": " << p.error().full();
    EXPECT_EQ(p->verb, c.verb) << c.payload;
    EXPECT_EQ(p->args, c.args) << c.payload;
    EXPECT_FALSE(p->title) << c.payload;
    EXPECT_FALSE(p->body) << c.payload;
  }
}

// The value is cut at the first '=' only, so --tag=a=b yields "a=b". A repeated --all is accepted,
// unlike a repeated value flag, and --states keeps its comma list as one string.
TEST(PayloadGrammar, FlagValues) {
  auto p = parse_payload("list --tag=a=b --all --all --states greenlit,wip --for=agent-1 --json");
  ASSERT_TRUE(p) << p.error().full();
  EXPECT_EQ(p->tag, "a=b");
  EXPECT_TRUE(p->all);
  EXPECT_TRUE(p->json);
  EXPECT_EQ(p->states, "greenlit,wip");
  EXPECT_EQ(p->for_endpoint, "agent-1");
  EXPECT_EQ(parse_payload("watch #3 --for -x")->for_endpoint, "-x");
}

TEST(PayloadGrammar, Bodies) {
  // CRLF becomes "\n", the trailing newline is trimmed and the inner blank line is kept.
  auto c = parse_payload("comment #5\r\nfirst\r\n\r\nsecond\r\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->body, "first\n\nsecond");
  EXPECT_FALSE(c->title);
  EXPECT_FALSE(parse_payload("comment #5")->body);

  // The title is trimmed, and with no further line there is no body.
  auto t = parse_payload("create --type idea\n  Title  ");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Title");
  EXPECT_FALSE(t->body);

  // A lone "\r" is kept inside its line.
  auto r = parse_payload("comment #1\na\rb");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "a\rb");
}

}  // namespace
}  // namespace tess::shell
