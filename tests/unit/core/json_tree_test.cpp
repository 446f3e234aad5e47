/*
 * Tests parse_tree, which keeps a JSON document as a tree of Nodes: an object holds its members as
 * a list in text order, repeated keys included, and each node records where its value ended, which
 * at_text turns into a line and column. Errors carry the position where reading stopped.
 */
#include "core/json_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace tess::json {
namespace {

using test_support::error_text;

TEST(JsonTree, KeepsEveryMemberInTextOrderAndWhereEachValueEnded) {
  const auto root = parse_tree("{\"b\": 1,\n \"a\": [true, null],\n \"b\": \"x\", \"c\": -2.5}");
  ASSERT_TRUE(root) << root.error().full();
  ASSERT_EQ(root->kind, Node::Kind::Object);
  std::vector<std::string> keys;
  for (const Member& m : root->members) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c"}));  // the repeated key too

  const Node& first = root->members[0].value;
  EXPECT_EQ(first.kind, Node::Kind::Unsigned);
  EXPECT_EQ(first.unsigned_value, 1u);
  const Node& list = root->members[1].value;
  ASSERT_EQ(list.kind, Node::Kind::Array);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_TRUE(list.items[0].boolean);
  EXPECT_EQ(list.items[1].kind, Node::Kind::Null);
  EXPECT_EQ(root->members[2].value.text, "x");
  EXPECT_EQ(root->members[3].value.kind, Node::Kind::Float);

  // Lines count from 1, columns are the bytes read on the line.
  EXPECT_EQ(at_text(list.end), " at line 2 column 18");
  EXPECT_EQ(at_text(root->members[2].value.end), " at line 3 column 9");
  EXPECT_EQ(at_text(root->end), " at line 3 column 21");
}

TEST(JsonTree, SyntaxErrorsSayWhereReadingStopped) {
  // Each fails on its first line: empty input, an unclosed object, text after a complete object, a
  // cut-short literal, and a byte that is not UTF-8 inside a string.
  for (const char* text : {"", "{", "{\"as_of_ms\":1,\"projects\":{}} x", "nul", "{\"as_of_ms\":\"\xFF\"}"}) {
    const std::string error = error_text(parse_tree(text));
    EXPECT_NE(error, "(success)") << text;
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
  }
  EXPECT_EQ(error_text(parse_tree("[1,\n2,\n}")),
            "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 3 column 1");
  std::string deep(100000, '[');
  // Reading stops at the 129th '[', however long the input runs on.
  EXPECT_EQ(error_text(parse_tree(deep)), "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace tess::json
