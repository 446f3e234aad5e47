/*
 * Tests the frame helpers against the fake platform's signer. parse_frame is run on a table of
 * signed and tampered lines, and each result is flattened to one string by describe so that a
 * mismatch shows as a text difference. The same link name must feed both the fake signer and
 * link_key, or every frame is dropped. The smaller tests pin down the pieces the parser is built
 * from: frame_attr for attribute lookup, unescape_body for body decoding, parse_since for
 * counters, and parse_activity for the unsigned activity lines.
 */
#include "host/frames.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fakes/fake_orv.hpp"

namespace tess::host {
namespace {

// The link used for both signing and link_key in these tests; a line signed for any other link
// must come out dropped.
constexpr const char* kLink = "link-7f3a";

// One line per frame, so a wrong frame shows up as a readable difference.
std::string describe(const std::optional<ShellFrame>& frame) {
  // A rejected line (parse_frame gives no frame) prints as "(dropped)", so rejection is checked by
  // the same string comparison as acceptance.
  if (!frame) return "(dropped)";
  // Has one overload per ShellFrame alternative; std::visit needs every alternative covered, so a
  // new frame type without an overload here stops the test from compiling.
  struct Printer {
    std::string operator()(const ShellText& f) const { return "text from=" + f.from + " body=" + f.body; }
    std::string operator()(const ShellClose& f) const { return "close from=" + f.from + " body=" + f.body; }
    std::string operator()(const ShellFile& f) const {
      return "file from=" + f.from + " xfer=" + f.xfer_id + " path=" + f.path + " body=" + f.body;
    }
    std::string operator()(const ShellCommand& f) const {
      // The args are dumped compactly, so an object such as {"ref":"#4"} compares with no spaces.
      return "command from=" + f.from + " op=" + f.op + " args=" + json::dump_compact(f.args);
    }
  };
  return std::visit(Printer{}, *frame);
}

// A line exactly as the fake platform hands it out.
std::string signed_line(std::string_view prepared) { return fakes::fake_orv_frame_line(kLink, prepared); }

TEST(ParseFrame, AcceptsSignedFramesAndDropsEverythingElse) {
  const FrameKey key = link_key(kLink);
  const std::string help = R"(<EVENT type="shell_text" from="agent-1">help</EVENT>)";
  // The reference signed line; the tampered variants below are all derived from it.
  const std::string good = signed_line(help);
  std::string inside_changed = good;
  // find(">help") + 1 lands on the 'h' of the body, so only the signed text changes while the
  // signature stays as it was, and the line must then fail verification.
  inside_changed[inside_changed.find(">help") + 1] = 'H';

  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  };
  // The cases show where the parser draws its lines. The signature comes before the element, so
  // dropping the first character breaks it. The body runs to the last closing tag, so an inner
  // </EVENT> stays in the text. A repeated attribute keeps its first value. Entities decode
  // exactly one level, after <br> has become a newline.
  const Case cases[] = {
      {"signed text frame", good, "text from=agent-1 body=help"},
      {"upper-case hex signature", signed_line("!upper " + help), "text from=agent-1 body=help"},
      {"trailing spaces after the element", signed_line("!trailing " + help), "text from=agent-1 body=help"},
      {"surrounding white space and a carriage return", "  " + good + "\r", "text from=agent-1 body=help"},
      {"signed with another key", signed_line("!badsig " + help), "(dropped)"},
      {"signed for another link", fakes::fake_orv_frame_line("another-link", help), "(dropped)"},
      {"text changed after signing", inside_changed, "(dropped)"},
      {"signature one digit short", good.substr(1), "(dropped)"},
      {"unsigned element", help, "(dropped)"},
      {"no space at all", fakes::fake_orv_signature(kLink, ""), "(dropped)"},
      {"close frame", signed_line(R"(<EVENT type="shell_close" from="agent-2">bye now</EVENT>)"),
       "close from=agent-2 body=bye now"},
      {"file frame", signed_line(R"(<EVENT type="shell_file" from="a" xfer-id="x9" path="in/x9.bin">plan.md</EVENT>)"),
       "file from=a xfer=x9 path=in/x9.bin body=plan.md"},
      {"file frame without path", signed_line(R"(<EVENT type="shell_file" from="a" xfer-id="x9">plan.md</EVENT>)"),
       "(dropped)"},
      {"file frame without xfer-id", signed_line(R"(<EVENT type="shell_file" from="a" path="p">plan.md</EVENT>)"),
       "(dropped)"},
      {"command with an empty object", signed_line(R"(<EVENT type="shell_command" from="a" op="help">{}</EVENT>)"),
       "command from=a op=help args={}"},
      {"command with escaped JSON",
       signed_line(R"(<EVENT type="shell_command" from="a" op="view">{&quot;ref&quot;:&quot;#4&quot;}</EVENT>)"),
       R"(command from=a op=view args={"ref":"#4"})"},
      {"command with an array", signed_line(R"(<EVENT type="shell_command" from="a" op="view">[1]</EVENT>)"),
       "(dropped)"},
      {"command with a string", signed_line(R"(<EVENT type="shell_command" from="a" op="view">"x"</EVENT>)"),
       "(dropped)"},
      {"command that is not JSON", signed_line(R"(<EVENT type="shell_command" from="a" op="view">view #4</EVENT>)"),
       "(dropped)"},
      {"command without op", signed_line(R"(<EVENT type="shell_command" from="a">{}</EVENT>)"), "(dropped)"},
      {"unknown type", signed_line(R"(<EVENT type="shell_poke" from="a">x</EVENT>)"), "(dropped)"},
      {"no type", signed_line(R"(<EVENT from="a">x</EVENT>)"), "(dropped)"},
      {"no from", signed_line(R"(<EVENT type="shell_text">x</EVENT>)"), "(dropped)"},
      {"name that only ends in from", signed_line(R"(<EVENT type="shell_text" x-from="a">x</EVENT>)"), "(dropped)"},
      {"name glued to the element word", signed_line(R"(<EVENTfrom="a" type="shell_text">x</EVENT>)"), "(dropped)"},
      {"attributes in another order, first occurrence wins",
       signed_line(R"(<EVENT from="a" type="shell_text" from="b">x</EVENT>)"), "text from=a body=x"},
      {"unterminated attribute value", signed_line(R"(<EVENT type="shell_text" from="a>x</EVENT>)"), "(dropped)"},
      {"not an EVENT element", signed_line(R"(<EVENTS type="shell_text" from="a">x</EVENTS>)"), "(dropped)"},
      {"no closing tag", signed_line(R"(<EVENT type="shell_text" from="a">help)"), "(dropped)"},
      {"empty remainder", signed_line(R"(<EVENT type="shell_text" from="a">)"), "(dropped)"},
      {"empty body", signed_line(R"(<EVENT type="shell_text" from="a"></EVENT>)"), "text from=a body="},
      {"inner closing tag stays in the body", signed_line(R"(<EVENT type="shell_text" from="a">x</EVENT>y</EVENT>)"),
       "text from=a body=x</EVENT>y"},
      {"line breaks and entities in the body", signed_line(R"(<EVENT type="shell_text" from="a">a<br>b&amp;c</EVENT>)"),
       "text from=a body=a\nb&c"},
      {"double escape decodes one level", signed_line(R"(<EVENT type="shell_text" from="a">&amp;lt;</EVENT>)"),
       "text from=a body=&lt;"},
      {"escaped line-break tag stays literal", signed_line(R"(<EVENT type="shell_text" from="a">&lt;br&gt;</EVENT>)"),
       "text from=a body=<br>"},
      {"entities in attribute values",
       signed_line(R"(<EVENT type="shell_text" from="a&amp;b&quot;&lt;br&gt;">x</EVENT>)"),
       "text from=a&b\"<br> body=x"},
  };
  // The case name is streamed with each failure so the failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(describe(parse_frame(c.line, key)), c.expected) << c.name;
}

// frame_attr is given the text after the element word, which begins with a space; that leading
// space is what lets the first attribute match.
TEST(FrameAttr, FindsTheFirstSpaceSeparatedName) {
  EXPECT_EQ(frame_attr(R"( a="1" b="2")", "b"), "2");
  // "xb" does not count as "b": a name only matches right after a space.
  EXPECT_EQ(frame_attr(R"( xb="1" b="2")", "b"), "2");
  EXPECT_EQ(frame_attr(R"( b="1" b="2")", "b"), "1");
  // An empty quoted value is found and returned as an empty string, which is distinct from absent.
  EXPECT_EQ(frame_attr(R"( b="")", "b"), "");
  // Only double-quoted values count; an unquoted value is treated as missing.
  EXPECT_EQ(frame_attr(R"( b=1)", "b"), std::nullopt);
  EXPECT_EQ(frame_attr(R"(b="1")", "b"), std::nullopt);
  // A value with no closing quote is missing, not cut off at the end of the text.
  EXPECT_EQ(frame_attr(R"( b="1)", "b"), std::nullopt);
  // The value is returned raw; entity and <br> decoding is left to the caller.
  EXPECT_EQ(frame_attr(R"( b="&amp;lt;<br>")", "b"), "&lt;<br>");
}

// The <br> tags are turned into newlines before the entities are decoded, so an escaped &lt;br&gt;
// becomes the literal text "<br>" rather than a newline.
TEST(UnescapeBody, TurnsLineBreakTagsIntoNewlinesBeforeEntities) {
  EXPECT_EQ(unescape_body("a<br>b&amp;c"), "a\nb&c");
  EXPECT_EQ(unescape_body("&lt;br&gt;"), "<br>");
  // There is only one pass: "&amp;lt;" turns into "&lt;" and stops there.
  EXPECT_EQ(unescape_body("&amp;lt;"), "&lt;");
  EXPECT_EQ(unescape_body("&quot;&gt;&lt;"), "\"><");
  EXPECT_EQ(unescape_body("<br><br>"), "\n\n");
}

// parse_since accepts one optional '+' followed only by digits, covering the whole string. Every
// failure maps to 0, so "0" and a bad value give the same result.
TEST(ParseSince, ReadsUnsignedDecimalsAndFallsBackToZero) {
  struct Case {
    std::optional<std::string> text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0", 0},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 0},
      {"-1", 0},
      {"", 0},
      {"+", 0},
      {"4 2", 0},
      {"42x", 0},
      {"++4", 0},
      {std::nullopt, 0},
  };
  // An absent value is printed as "(absent)" in the failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_since(c.text), c.expected) << c.text.value_or("(absent)");
}

// Activity lines are unsigned. Attributes may appear in any order, and leading space and text
// after '>' are tolerated. The type must be exactly activity, the state exactly lower-case idle or
// busy, and from must be present. since goes through parse_since. The third ActivityEvent field is
// true for idle and false for busy.
TEST(ParseActivity, ReadsBusyAndIdleReports) {
  struct Case {
    const char* line;
    std::optional<ActivityEvent> expected;
  };
  const Case cases[] = {
      {R"(<EVENT type="activity" state="idle" from="agent-1" since="17">)", ActivityEvent{"agent-1", 17, true}},
      {R"(  <EVENT since="+42" from="agent-1" state="busy" type="activity">trailing text  )",
       ActivityEvent{"agent-1", 42, false}},
      {R"(<EVENT type="activity" state="idle" from="agent-1">)", ActivityEvent{"agent-1", 0, true}},
      {R"(<EVENT type="activity" state="busy" from="a" since="-3">)", ActivityEvent{"a", 0, false}},
      {R"(<EVENT type="activity" state="busy" from="a" since="">)", ActivityEvent{"a", 0, false}},
      {R"(<EVENT type="activity" state="busy" from="a" since="99999999999999999999">)", ActivityEvent{"a", 0, false}},
      {R"(<EVENT type="activity" state="BUSY" from="a">)", std::nullopt},
      {R"(<EVENT type="activity" from="a">)", std::nullopt},
      {R"(<EVENT type="activity" state="idle">)", std::nullopt},
      {R"(<EVENT type="activities" state="idle" from="a">)", std::nullopt},
      {R"(<EVENT state="idle" from="a">)", std::nullopt},
      {R"(<EVENT type="activity" state="idle" from="a")", std::nullopt},
      {R"(sig <EVENT type="activity" state="idle" from="a">)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_activity(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace tess::host
