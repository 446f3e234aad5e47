/*
 * Pins three shell answer helpers. render_verb_answer chooses between a fallback text and
 * pretty-printed JSON. require_local_ref accepts only a bare #N ref and refuses empty, foreign or
 * zero refs with fixed messages. surplus_args words the positional-arg limit for zero, one or more
 * args.
 */
#include "shell/answers.hpp"

#include <gtest/gtest.h>

namespace tess::shell {
namespace {

TEST(RenderVerbAnswer, TextOrPrettyJson) {
  // With the JSON flag off, the fallback text is the answer and the json field stays false, even
  // though a value is supplied.
  auto plain = render_verb_answer(false, json::Value::array(), "nothing here");
  EXPECT_EQ(plain.answer, "nothing here");
  EXPECT_FALSE(plain.json);

  // With the flag on, an empty array renders compactly as [] and the fallback text is ignored.
  EXPECT_EQ(render_verb_answer(true, json::Value::array(), "nothing here").answer, "[]");

  json::Value obj = json::Value::object();
  obj["url"] = "u\x01\"";
  obj["number"] = 7u;
  obj["flags"] = json::Value::array();
  obj["title"] = "caf\xC3\xA9\t";
  auto rendered = render_verb_answer(true, json::Value::array({obj}), "ignored");
  EXPECT_EQ(rendered.answer,
            "[\n  {\n    \"flags\": [],\n    \"number\": 7,\n    \"title\": \"caf\xC3\xA9\\t\",\n    \"url\": "
            "\"u\\u0001\\\"\"\n  }\n]");
  ASSERT_TRUE(rendered.json);
}

TEST(RequireLocalRef, AcceptsOnlyBareRefs) {
  // Only the first arg is read: the trailing 'extra' is not refused here, and '#12' yields 12.
  EXPECT_EQ(*require_local_ref({"#12", "extra"}, "state"), 12u);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "tag needs a ref (#N)"},
      {{"hub#3"}, "tag writes to the bound repo only — use a bare ref (#N); foreign refs are legal only on view"},
      {{"acme/hub#3"}, "tag writes to the bound repo only — use a bare ref (#N); foreign refs are legal only on view"},
      {{"#0"}, "bad ref '#0': issue numbers start at 1"},
  };
  // Each message quotes the verb name passed in, 'tag' here.
  for (const auto& c : cases) {
    auto r = require_local_ref(c.args, "tag");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), c.message);
  }
}

TEST(SurplusArgs, CountTexts) {
  // Zero reads 'no positional args', one reads '1 positional arg' and two uses the plural. The
  // surplus word is quoted and the usage hint follows the dash.
  EXPECT_EQ(surplus_args("help", 0, "x", "help prints the whole verb surface").full(),
            "help takes no positional args (got 'x') — help prints the whole verb surface");
  EXPECT_EQ(surplus_args("process-guide", 1, "b", "u").full(), "process-guide takes 1 positional arg (got 'b') — u");
  EXPECT_EQ(surplus_args("type", 2, "c", "u").full(), "type takes 2 positional args (got 'c') — u");
}

}  // namespace
}  // namespace tess::shell
