/*
 * Checks the composers that turn GitHub issues and releases into Cards, for requests, Milestones
 * and releases, and their helpers: footers, short timestamps, label values, the first image
 * attachment, markdown truncation and custom-emoji flattening. Request and Milestone descriptions
 * start with a header of label values in backticks joined by " · ", then a line of flags if there
 * are any. The last test feeds the longest inputs and checks that every card stays within
 * Discord's limits.
 */
#include "board/card_texts.hpp"
#include "board/custom_emoji.hpp"
#include "board/links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/custom_ids.hpp"
#include "core/text.hpp"

namespace tess::board {
namespace {

// Release-asset prefix used for attachment links. The image URL picked from a body keeps it as is.
constexpr std::string_view kAssets = "https://github.com/acme/tools/releases/download/tessary-attachments/";

std::string repeat_piece(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::vector<github::Label> labels(std::initializer_list<const char*> names) {
  std::vector<github::Label> out;
  for (const char* name : names) out.push_back(github::Label{name, std::nullopt});
  return out;
}

// Fixed creation and update times make every footer show "12:07AM 03/05/24" and "01:30PM
// 03/05/24".
github::Issue issue(std::uint64_t number, std::string title, std::vector<github::Label> with_labels,
                    std::optional<std::string> body) {
  github::Issue out;
  out.number = number;
  out.title = std::move(title);
  out.labels = std::move(with_labels);
  out.body = std::move(body);
  out.html_url = "https://github.com/acme/tools/issues/" + std::to_string(number);
  out.created_at = "2024-03-05T00:07:09Z";
  out.updated_at = "2024-03-05T13:30:00Z";
  return out;
}

// The description is the header, then a blank line and the body. Image items "![name](url)" in the
// attachments block show as plain links "[name](url)". Trailing blank text is dropped. The colour
// comes from the first "state:" label. A missing State, or one that is not a reserved name, gets
// the default colour.
TEST(CardTexts, RequestCards) {
  const std::string attachments_block = "Attachments:\n- [log.txt](" + std::string(kAssets) +
                                        "log.txt)\n- ![shot.png](" + std::string(kAssets) + "shot.png)";
  const std::string attachments_shown = "Attachments:\n- [log.txt](" + std::string(kAssets) +
                                        "log.txt)\n- [shot.png](" + std::string(kAssets) + "shot.png)";
  const std::string requester = "---\nRequester: discord:alice";
  // About 5000 characters long. It is cut back at a space to 360 "word " pieces followed by "…",
  // and the attachments and requester tail follow whole.
  const std::string long_head = repeat_piece("word ", 1000);

  struct Case {
    std::string name;
    github::Issue issue;
    std::optional<github::Issue> parent;
    std::string description;
    std::uint32_t color;
  };
  std::vector<Case> cases = {
      {"type, State and flag",
       issue(42, "Fix the login redirect", labels({"type: BUGFIX", "state: WIP", "flag: NEEDS-OPERATOR"}),
             "The login page loops.\n\n" + attachments_block + "\n\n" + requester),
       std::nullopt,
       "`BUGFIX` · `WIP`\n`NEEDS-OPERATOR`\n\nThe login page loops.\n\n" + attachments_shown + "\n\n" + requester,
       0x73D686},
      {"no Type, no body", issue(42, "Untyped", labels({"state: BACKLOG"}), std::nullopt), std::nullopt,
       "`NO TYPE — fill with: type #N <TYPE>` · `BACKLOG`", 0x86BC90},
      {"blank body", issue(42, "Blank", labels({"type: IDEA", "state: EVAL"}), " \n\t "), std::nullopt,
       "`IDEA` · `EVAL`", 0x73D686},
      {"no State label", issue(42, "Stateless", labels({"type: CHANGE", "kind: MILESTONE"}), "Body"), std::nullopt,
       "`CHANGE` · `?`\n\nBody", 0x99AAB5},
      // Values are shown as labelled; a "state:" label that is not a reserved
      // name keeps the default colour.
      {"two flags and a parent Milestone",
       issue(42, "Routed", labels({"flag: NEEDS-OPERATOR", "type:  FEATURE ", "flag: NEEDS-ROUTING", "state: wip"}),
             std::nullopt),
       issue(3, "Big ](thing", {}, std::nullopt),
       "`FEATURE` · `wip`\n`NEEDS-OPERATOR` · `NEEDS-ROUTING`\nMilestone "
       "[#3](https://github.com/acme/tools/issues/3) — Big ] (thing",
       0x99AAB5},
      {"first State label gives value and colour", issue(42, "Two", labels({"state: DONE", "state: WIP"}), "x"),
       std::nullopt, "`NO TYPE — fill with: type #N <TYPE>` · `DONE`\n\nx", 0x238636},
      {"custom emoji flattened in the body",
       issue(42, "Party", labels({"type: ADDITION", "state: CUT"}), "  Party <a:party_blob:123> time <:ok:1>  \n"),
       std::nullopt, "`ADDITION` · `CUT`\n\nParty :party_blob: time :ok:", 0x193020},
      // A long head before the attachments is shortened; the tail follows whole.
      {"long head shortened",
       issue(42, "Long", labels({"type: BUGFIX", "state: SHELVED"}),
             long_head + "\n" + attachments_block + "\n\n" + requester),
       std::nullopt,
       "`BUGFIX` · `SHELVED`\n\n" + repeat_piece("word ", 360) + "…\n\n" + attachments_shown + "\n\n" + requester,
       0x374a3f},
      // A head that fits leaves the whole text, blank lines included.
      {"short head kept whole",
       issue(42, "Short", labels({"state: ACCEPTANCE"}), "Short text.\n\n\n\n" + attachments_block), std::nullopt,
       "`NO TYPE — fill with: type #N <TYPE>` · `ACCEPTANCE`\n\nShort text.\n\n\n\n" + attachments_shown, 0x73D686},
      // "Attachments:" inside a line is not the block; the last one starting a line is.
      {"attachments marker mid-line",
       issue(42, "Mid", labels({"state: GREENLIT"}),
             long_head + "Attachments: inline\n" + attachments_block + "\n" + requester),
       std::nullopt,
       "`NO TYPE — fill with: type #N <TYPE>` · `GREENLIT`\n\n" + repeat_piece("word ", 360) + "…\n\n" +
           attachments_shown + "\n" + requester,
       0x73D686},
      // Without a block, the requester footer alone is the tail.
      {"requester only", issue(42, "Req", labels({"state: WIP"}), long_head + "\n\n\n" + requester + "\n"),
       std::nullopt,
       "`NO TYPE — fill with: type #N <TYPE>` · `WIP`\n\n" + repeat_piece("word ", 360) + "…\n\n" + requester,
       0x73D686},
  };
  for (auto& c : cases) {
    // Each issue gets one comment, so every footer ends in the singular "1 comment".
    c.issue.comments = 1;
    // The parent is passed only when the case has one. It adds a "Milestone [#n](url) — title"
    // line, in which "](" inside the title is broken by a space.
    const Card card = compose_request_card("acme", "tools", c.issue, c.parent ? &*c.parent : nullptr);
    EXPECT_EQ(card.description, c.description) << c.name;
    EXPECT_EQ(card.title, "#42 | " + c.issue.title) << c.name;
    EXPECT_EQ(card.url, "https://github.com/acme/tools/issues/42") << c.name;
    EXPECT_EQ(card.footer, "acme/tools#42 · created 12:07AM 03/05/24 · updated 01:30PM 03/05/24 · 1 comment") << c.name;
    EXPECT_EQ(card.controls, (std::vector<std::string>{"tess:needs-operator:acme/tools#42", "tess:edit:acme/tools#42",
                                                       "tess:state:acme/tools#42"}))
        << c.name;
    EXPECT_EQ(card.color, c.color) << c.name;
  }

  // The image is the first image of the raw body's block, its URL untouched.
  const Card with_image = compose_request_card("acme", "tools", cases[0].issue, nullptr);
  EXPECT_EQ(with_image.image, (CardImage{"shot.png", std::string(kAssets) + "shot.png"}));
  EXPECT_EQ(compose_request_card("acme", "tools", cases[1].issue, nullptr).image, std::nullopt);
}

// The head fits, but the head plus the 100-item block runs past the body limit. The whole part is
// cut by markdown truncation, ending in " …". The last "[" comes before the last ")", so no link
// is left open.
TEST(CardTexts, WholeBodyIsShortenedToItsLimit) {
  // A short head with a very long block: the whole part is cut, never inside a link.
  std::string block = "Attachments:";
  for (int i = 0; i < 100; ++i) block += "\n- [file" + std::to_string(i) + ".txt](" + std::string(kAssets) + "f)";
  const Card card = compose_request_card("o", "r", issue(1, "t", {}, "Head.\n\n" + block), nullptr);
  const std::string header = "`NO TYPE — fill with: type #N <TYPE>` · `?`\n\n";
  ASSERT_EQ(card.description.substr(0, header.size()), header);
  const std::string part = card.description.substr(header.size());
  EXPECT_EQ(part.substr(0, 34), "Head.\n\nAttachments:\n- [file0.txt](");
  // " …" is 4 bytes: one space and the 3-byte ellipsis. The bound is checked in bytes here.
  EXPECT_LE(part.size(), kBodyLimit + std::string(" …").size());
  EXPECT_EQ(part.substr(part.size() - 4), " …");
  EXPECT_GT(part.rfind(')'), part.rfind('[')) << part;
}

// A Milestone card lists its sub-issues in the given order as "- [#n](url) | title", with emoji
// flattened and "](" broken. It ignores the Milestone's body and the sub-issues' labels and
// bodies. With no sub-issues it shows "(no sub-issues yet)". The type slot always reads MILESTONE.
// There are only two controls and no image.
TEST(CardTexts, MilestoneCards) {
  std::vector<github::Issue> subs = {
      issue(8, "Login](x", labels({"state: WIP"}), "ignored"),
      issue(9, "Emoji <:ok:1>", {}, std::nullopt),
  };
  struct Case {
    std::string name;
    github::Issue milestone;
    std::vector<github::Issue> subs;
    std::string description;
    std::uint32_t color;
  };
  const std::vector<Case> cases = {
      {"sub-issues in order",
       issue(7, "Launch v2", labels({"kind: MILESTONE", "state: GREENLIT", "flag: NEEDS-OPERATOR"}), "body unused"),
       subs,
       "`MILESTONE` · `GREENLIT`\n`NEEDS-OPERATOR`\n\n- [#8](https://github.com/acme/tools/issues/8) | Login] (x\n- "
       "[#9](https://github.com/acme/tools/issues/9) | Emoji :ok:",
       0x73D686},
      {"empty, no State",
       issue(7, "Launch v2", labels({"kind: MILESTONE"}), std::nullopt),
       {},
       "`MILESTONE` · `?`\n\n(no sub-issues yet)",
       0x99AAB5},
      {"emoji in a flag",
       issue(7, "Launch v2", labels({"state: DONE", "flag: <:x:1>"}), std::nullopt),
       {},
       "`MILESTONE` · `DONE`\n`:x:`\n\n(no sub-issues yet)",
       0x238636},
  };
  for (const auto& c : cases) {
    github::Issue milestone = c.milestone;
    // With no creation time the footer shows "created ?".
    milestone.created_at.reset();
    const Card card = compose_milestone_card("acme", "tools", milestone, c.subs);
    EXPECT_EQ(card.description, c.description) << c.name;
    EXPECT_EQ(card.title, "#7 | Launch v2") << c.name;
    EXPECT_EQ(card.url, "https://github.com/acme/tools/issues/7") << c.name;
    EXPECT_EQ(card.footer, "acme/tools#7 · created ? · updated 01:30PM 03/05/24 · 0 comments") << c.name;
    EXPECT_EQ(card.controls, (std::vector<std::string>{"tess:needs-operator:acme/tools#7", "tess:edit:acme/tools#7"}))
        << c.name;
    EXPECT_EQ(card.image, std::nullopt) << c.name;
    EXPECT_EQ(card.color, c.color) << c.name;
  }
}

// The title is the trimmed release name, or the tag when the name is missing or blank. The url is
// the page, or "" when there is none. Trailing blank lines go and emoji are flattened, while
// leading spaces stay. The 4000-character text is cut back to 1750 "x " pieces and "…".
TEST(CardTexts, ReleaseCards) {
  struct Case {
    std::string name;
    std::optional<std::string_view> release_name;
    std::optional<std::string_view> page;
    std::string text;
    std::string title;
    std::string url;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"named", "  Spring release  ", "https://github.com/acme/tools/releases/tag/v2.0.1",
       "  Notes <:ok:1>\n- a fix\n\n  \n", "Spring release", "https://github.com/acme/tools/releases/tag/v2.0.1",
       "  Notes :ok:\n- a fix"},
      {"blank name", " \t", std::nullopt, "", "v2.0.1", "", ""},
      {"no name", std::nullopt, std::nullopt, "x", "v2.0.1", "", "x"},
      {"long text", "R", std::nullopt, repeat_piece("x ", 2000), "R", "", repeat_piece("x ", 1750) + "…"},
  };
  for (const auto& c : cases) {
    const Card card = compose_release_card("v2.0.1", c.release_name, c.page, c.text);
    EXPECT_EQ(card.title, c.title) << c.name;
    EXPECT_EQ(card.url, c.url) << c.name;
    EXPECT_EQ(card.description, c.description) << c.name;
    EXPECT_EQ(card.footer, "release: v2.0.1") << c.name;
    EXPECT_EQ(card.color, 0x1F6FEBu) << c.name;
    EXPECT_TRUE(card.controls.empty()) << c.name;
    EXPECT_EQ(card.image, std::nullopt) << c.name;
  }
}

// One comment is singular. A missing creation time shows "?".
TEST(CardTexts, Footers) {
  struct Case {
    std::uint64_t comments;
    std::optional<std::string> created;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "2024-03-05T00:07:09Z", "o/r#5 · created 12:07AM 03/05/24 · updated 01:30PM 03/05/24 · 0 comments"},
      {1, "2024-03-05T00:07:09Z", "o/r#5 · created 12:07AM 03/05/24 · updated 01:30PM 03/05/24 · 1 comment"},
      {2, std::nullopt, "o/r#5 · created ? · updated 01:30PM 03/05/24 · 2 comments"},
  };
  for (const auto& c : cases) {
    github::Issue i = issue(5, "t", {}, std::nullopt);
    i.comments = c.comments;
    i.created_at = c.created;
    EXPECT_EQ(card_footer("o", "r", i), c.expected);
  }
}

// The digits of "YYYY-MM-DDTHH:MM" are read by position and shown on a 12-hour clock, where hour
// 00 is 12AM and 12 is 12PM. The 16-character "1999-12-31T23:05" is enough. The 15-character
// "2024-03-05T13:3" comes back unchanged.
TEST(CardTexts, ShortTimestamps) {
  struct Case {
    std::string time;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"2024-03-05T00:07:09Z", "12:07AM 03/05/24"},
      {"2024-03-05T13:30:00Z", "01:30PM 03/05/24"},
      {"2024-03-05T12:00:00Z", "12:00PM 03/05/24"},
      {"2024-03-05T11:59:59Z", "11:59AM 03/05/24"},
      {"1999-12-31T23:05", "11:05PM 12/31/99"},
      {"2024-03-05T13:3", "2024-03-05T13:3"},
      {"", ""},
      // No zone conversion: the clock of the text is shown.
      {"2024-03-05T13:30:00+02:00", "01:30PM 03/05/24"},
      {"2024-+3-05T+1:x9Z", "01:00AM 03/05/24"},
      {"2024-03-05T-1:30Z", "12:30AM 03/05/24"},
      {"abcdefghijklmnopqrstuvwxyz", "12:00AM 00/00/00"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_timestamp(c.time), c.expected) << c.time;
}

// The value comes from the first label that starts with the exact prefix, matched
// case-sensitively. The rest of the label is trimmed, so a bare "state:" gives "".
TEST(CardTexts, LabelValues) {
  struct Case {
    std::vector<github::Label> labels;
    std::string prefix;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {labels({"type: BUGFIX", "state:  WIP  "}), "state:", "WIP"},
      {labels({"state: A", "state: B"}), "state:", "A"},
      {labels({"state:WIP"}), "state:", "WIP"},
      {labels({"State: WIP"}), "state:", std::nullopt},
      {labels({"state:"}), "state:", ""},
      {labels({"flag: NEEDS-OPERATOR"}), "type:", std::nullopt},
      {{}, "state:", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_label_value(c.labels, c.prefix), c.expected) << c.expected.value_or("(none)");
}

// Only the first "Attachments:" that starts a line is searched, and an item may sit on the
// marker's own line. Blank lines are skipped. The block runs over the list-item lines that follow,
// and the first other line ends it, even when it comes first. The first "[name](url)" item whose
// line ends in ")" and whose name has an image extension in any case is picked.
TEST(CardTexts, FirstImageAttachment) {
  struct Case {
    std::string name;
    std::optional<std::string> body;
    std::optional<CardImage> expected;
  };
  const std::vector<Case> cases = {
      {"text file then image", "Text\nAttachments:\n- [notes.txt](u1)\n- ![shot.png](u2)", CardImage{"shot.png", "u2"}},
      {"body starts with the block", "Attachments:\n- [a.png](u)", CardImage{"a.png", "u"}},
      {"blank lines skipped", "x\nAttachments:\n\n  \n- [a.jpeg](u)", CardImage{"a.jpeg", "u"}},
      {"CRLF and upper-case extension", "x\r\nAttachments:\r\n- [a.PNG](u)\r\n", CardImage{"a.PNG", "u"}},
      {"item on the marker's line", "x\nAttachments: - [a.webp](u)", CardImage{"a.webp", "u"}},
      {"other items skipped", "x\nAttachments:\n- plain text\n- [b.gif](v)", CardImage{"b.gif", "v"}},
      {"line not ending in a parenthesis skipped", "x\nAttachments:\n- [a.png](u) extra\n- [b.bmp](v)",
       CardImage{"b.bmp", "v"}},
      {"empty target", "x\nAttachments:\n- [a.png]()", CardImage{"a.png", ""}},
      {"nothing after the target marker", "x\nAttachments:\n- [a.png](\n- [b.png](v)", CardImage{"b.png", "v"}},
      {"first line not an item", "x\nAttachments:\nSee below\n- [a.png](u)", std::nullopt},
      {"one-character line", "x\nAttachments:\n-\n- [a.png](u)", std::nullopt},
      {"only the first block counts", "x\nAttachments:\n- [a.txt](u)\nAttachments:\n- [b.png](v)", std::nullopt},
      {"no image", "x\nAttachments:\n- [a.txt](u)", std::nullopt},
      {"no block", "- [a.png](u)", std::nullopt},
      {"marker mid-line", "x Attachments:\n- [a.png](u)", std::nullopt},
      {"no body", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Turns the owned optional string into an optional view that points into the case's body.
    const auto body = c.body ? std::optional<std::string_view>(*c.body) : std::nullopt;
    EXPECT_EQ(first_image_attachment(body), c.expected) << c.name;
  }
}

// Text that fits gives nullopt. Otherwise the text is cut at the limit on a character boundary.
// The cut then moves back to the last whitespace when that lies at most 200 characters back, and
// out of any link it would split. Trailing whitespace is trimmed and " …" appended. Example: a
// space exactly 200 back is used, while one 249 back is not, so the hard cut stands.
TEST(CardTexts, TruncateMarkdown) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t limit;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", "hello world", 11, std::nullopt},
      {"back to whitespace", "hello world", 10, "hello …"},
      {"no whitespace: cut at the limit", "abcdefghij", 5, "abcde …"},
      {"character boundary", "abcé", 4, "abc …"},
      {"inside a link target", "see [the docs](https://example.com/docs) now", 20, "see …"},
      {"inside a link label", "x [long label here](u)", 10, "x …"},
      {"closed link kept", "see [a](b) and more text", 15, "see [a](b) and …"},
      {"nothing left", "[abc](u) tail", 3, "…"},
      {"whitespace too far back", "a " + repeat_piece("b", 300), 250, "a " + repeat_piece("b", 248) + " …"},
      {"whitespace exactly 200 back", repeat_piece("a", 50) + " " + repeat_piece("b", 300), 250,
       repeat_piece("a", 50) + " …"},
      {"Unicode whitespace", "alpha\u3000beta", 8, "alpha …"},
      {"trailing whitespace removed", "one   two", 6, "one …"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_markdown(c.text, c.limit), c.expected) << c.name;
}

// "<:name:id>" and "<a:name:id>" become ":name:" only when the name is ASCII letters, digits, "_"
// or "~" and the id is digits. Anything else is left as written, including mentions.
TEST(CardTexts, FlattenCustomEmoji) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<a:party_blob:123>", ":party_blob:"},
      {"go <:ok:1>!", "go :ok:!"},
      {"<:party blob:123>", "<:party blob:123>"},
      {"<:name:>", "<:name:>"},
      {"<::1>", "<::1>"},
      {"a < b <:x~y_Z9:9> c", "a < b :x~y_Z9: c"},
      {"<<:a:1>>", "<:a:>"},
      {"<a:b:c:1>", "<a:b:c:1>"},
      {"<@123> <#456>", "<@123> <#456>"},
      {"<:ü:1>", "<:ü:1>"},
      {"<:x:12", "<:x:12"},
      {"<", "<"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(flatten_custom_emoji(c.text), c.expected) << c.text;
  // A space is put between "]" and "(" so a title cannot close a markdown link early.
  EXPECT_EQ(escape_link_title("a](b) c](d"), "a] (b) c] (d");
}

// The longest GitHub texts still give cards Discord accepts.
TEST(CardTexts, CardsStayWithinDiscordLimits) {
  // Long owner and repository names lengthen the footers, URLs and control ids.
  const std::string owner(39, 'o');
  const std::string repo(100, 'r');
  const std::string title_300 = repeat_piece("é", 300);

  github::Issue request = issue(123456, title_300, labels({"type: FEATURE", "state: WIP", "flag: NEEDS-OPERATOR"}),
                                repeat_piece("long body text ", 1000));
  request.html_url = "https://github.com/" + owner + "/" + repo + "/issues/123456";
  const github::Issue parent = issue(99, title_300, {}, std::nullopt);

  github::Issue milestone = issue(7, title_300, labels({"state: GREENLIT"}), std::nullopt);
  std::vector<github::Issue> subs;
  // 200 sub-issues with 300-character titles, far more than a description can hold.
  for (std::uint64_t n = 1; n <= 200; ++n) subs.push_back(issue(1000 + n, title_300, {}, std::nullopt));

  struct Case {
    std::string name;
    Card card;
  };
  const std::vector<Case> cases = {
      {"request", compose_request_card(owner, repo, request, &parent)},
      {"request, short repository", compose_request_card("acme", "tools", request, &parent)},
      {"milestone", compose_milestone_card(owner, repo, milestone, subs)},
      {"milestone, short repository", compose_milestone_card("acme", "tools", milestone, subs)},
      {"release", compose_release_card(title_300, title_300, std::nullopt, repeat_piece("é ", 3000))},
  };
  // Each text must stay within its field limit and the three together within 6000. Each control id
  // must fit kCustomIdLimit and have a button label within kButtonLabelLimit.
  for (const auto& c : cases) {
    const std::size_t title = text::scalar_count(c.card.title);
    const std::size_t description = text::scalar_count(c.card.description);
    const std::size_t footer = text::scalar_count(c.card.footer);
    EXPECT_LE(title, kTitleLimit) << c.name;
    EXPECT_LE(description, kDescriptionLimit) << c.name;
    EXPECT_LE(footer, kFooterLimit) << c.name;
    EXPECT_LE(title + description + footer, 6000u) << c.name;  // Discord's limit for all of an embed's text
    for (const auto& id : c.card.controls) {
      EXPECT_LE(text::scalar_count(id), kCustomIdLimit) << c.name << " " << id;
      const auto label = button_label(id);
      ASSERT_TRUE(label) << id;
      EXPECT_LE(text::scalar_count(*label), kButtonLabelLimit) << id;
    }
  }

  // The title is cut on a character boundary and says so; the reference that
  // identifies the card stays readable in the footer.
  const Card& card = cases[1].card;
  // "#123456 | " is 10 characters, so 245 "é" plus "…" brings the title to 256.
  EXPECT_EQ(card.title, "#123456 | " + repeat_piece("é", 245) + "…");
  // The reference is followed by a space, as footer parsing requires.
  EXPECT_EQ(card.footer.substr(0, 18), "acme/tools#123456 ");
  EXPECT_EQ(cases[1].card.controls.size(), 3u);
  EXPECT_EQ(cases[3].card.controls.size(), 2u);
  // A long Milestone is cut, and the cut card compares equal to itself read back.
  EXPECT_EQ(text::scalar_count(cases[3].card.description), kDescriptionLimit);
  EXPECT_EQ(cases[3].card.description.substr(cases[3].card.description.size() - 3), "…");
  // Composing the same Milestone again gives an equal card, so a card cut to the limit is not seen
  // as changed.
  EXPECT_TRUE(cards_equal(cases[3].card, compose_milestone_card("acme", "tools", milestone, subs)));
}

}  // namespace
}  // namespace tess::board
