/*
 * Table-driven tests of the Seed text rules: which messages count as a Seed, how a Seed splits
 * into title, body and later lines, and which reaction mints it and as what type. They also cover
 * how the minted issue's body and labels are composed, and how receipts, notices and mirror
 * entries are rendered and read back. Each test fills a const array of cases and checks each one
 * with EXPECT_EQ, naming the case in the failure output. find_unmirrored_seeds is checked against
 * posts made by render_seed_mirror_entry, so the renderer and the link matcher are tested as a
 * pair.
 */
#include "board/seed_texts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::board {
namespace {

// Default channel for seed_view; per the cases below, a channel qualifies when its name starts
// with the gear, with or without a variation selector, or with an underscore.
constexpr std::string_view kProjectChannel = "⚙tessary";

// Builds a human, in-guild view so most cases vary only text and channel; the bot and guild flags
// are spelled out by hand in the cases that need them.
SeedView seed_view(std::string_view text, std::string_view channel = kProjectChannel) {
  return SeedView{.text = text, .channel_name = channel, .author_is_bot = false, .in_guild = true};
}

TEST(SeedTest, WhatCountsAsASeed) {
  struct Case {
    const char* name;
    SeedView view;
    bool seed;
  };
  // Leading whitespace of any kind, U+3000 included, is skipped before the hash; a reply starting
  // with #edit, even #editor, and the #< tag shortform are not Seeds.
  const Case cases[] = {
      {"hash first", seed_view("# Fix login"), true},
      {"hash alone", seed_view("#"), true},
      {"leading spaces before the hash", seed_view("   #idea"), true},
      {"leading line breaks and tabs", seed_view("\n\t #idea"), true},
      {"leading Unicode space", seed_view("\u3000#idea"), true},
      {"underscore channel", seed_view("#idea", "_sandbox"), true},
      {"gear with a variation selector", seed_view("#idea", "⚙️tessary"), true},
      {"#edit reply", seed_view("#edit new title"), false},
      {"#editor begins with #edit", seed_view("#editor support"), false},
      {"tag shortform", seed_view("#< view #5 #>"), false},
      {"hash later in the text", seed_view("see #5"), false},
      {"empty text", seed_view(""), false},
      {"channel without gear or underscore", seed_view("#idea", "general"), false},
      {"gear not first", seed_view("#idea", "x⚙tessary"), false},
      {"a bot's message",
       SeedView{.text = "#idea", .channel_name = kProjectChannel, .author_is_bot = true, .in_guild = true}, false},
      {"outside the guild's channels",
       SeedView{.text = "#idea", .channel_name = kProjectChannel, .author_is_bot = false, .in_guild = false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_seed_message(c.view), c.seed) << c.name;
}

TEST(SeedTest, TitleBodyAndLines) {
  struct Case {
    std::string_view text;
    std::string title;
    std::string body;
    std::vector<std::string_view> after_first;
  };
  // Title is the first line with its leading run of hashes and surrounding spaces stripped, so '#
  // a # b' keeps 'a # b'. Body is the later lines trimmed as one block with CRLF turned to LF and
  // inner indentation kept, so '\n  a \n b \n' becomes 'a \n b'. lines_after_first gives the raw
  // later lines, dropping the empty piece after a final newline but keeping blank lines between.
  const Case cases[] = {
      {"## Fix login   ", "Fix login", "", {}},
      {"#", "", "", {}},
      {"  ###   ", "", "", {}},
      {"#\nsecond", "", "second", {"second"}},
      {"# a # b", "a # b", "", {}},
      {"#title\r\n  body line  \r\n\r\n", "title", "body line", {"  body line  ", ""}},
      {"# t\nl1\r\nl2", "t", "l1\nl2", {"l1", "l2"}},
      {"# t\n\n  a \n b \n", "t", "a \n b", {"", "  a ", " b "}},
      {" \t# Fix #5 now\nsee #5", "Fix #5 now", "see #5", {"see #5"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seed_title(c.text), c.title) << c.text;
    EXPECT_EQ(seed_body(c.text), c.body) << c.text;
    EXPECT_EQ(lines_after_first(c.text), c.after_first) << c.text;
  }
}

TEST(SeedMint, ReactionDecision) {
  using Kind = MintDecision::Kind;
  const SeedView seed = seed_view("# Fix login");
  struct Case {
    const char* name;
    std::string_view emoji;
    SeedView view;
    bool reactor_is_bot;
    bool may_act;
    MintDecision decision;
  };
  // Five emoji map to a type and mint for a human who may act; one who may not gets Refused with
  // an empty type. A bot reactor, a message that is no Seed, an unlisted emoji, ✨ with a variation
  // selector, or no emoji gives a default MintDecision. The no-Seed, no-capability case gives that
  // default rather than Refused.
  const Case cases[] = {
      {"bug", "🐛", seed, false, true, {Kind::Mint, "bugfix"}},
      {"wrench", "🔧", seed, false, true, {Kind::Mint, "change"}},
      {"plus", "➕", seed, false, true, {Kind::Mint, "addition"}},
      {"sparkles", "✨", seed, false, true, {Kind::Mint, "feature"}},
      {"bulb", "💡", seed, false, true, {Kind::Mint, "idea"}},
      {"a member who may not act", "💡", seed, false, false, {Kind::Refused, ""}},
      {"a bot reacting", "🐛", seed, true, true, {}},
      {"a bot reacting without capability", "🐛", seed, true, false, {}},
      {"no Seed", "🐛", seed_view("hello"), false, true, {}},
      {"no Seed, no capability", "🐛", seed_view("#edit x"), false, false, {}},
      {"thumbs up", "👍", seed, false, true, {}},
      {"with a variation selector", "✨️", seed, false, true, {}},
      {"no emoji", "", seed, false, true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mint_type_for_reaction(c.emoji, c.view, c.reactor_is_bot, c.may_act), c.decision) << c.name;
}

TEST(SeedMint, IssueTextAndLabels) {
  // Expected text placed before the list of files that could not be carried; kept in one string so
  // each case's expected body stays readable.
  const std::string notice =
      "> **Attachments not carried across the mint** — these files were on the Seed and could not be copied to this "
      "Request before the Seed was deleted, so they are gone. Re-attach them here if they still matter.";
  struct Case {
    const char* name;
    std::string_view seed;
    std::string_view type;
    CarryOutcome carry;
    MintIssue issue;
  };
  // Body layout per the cases: the trimmed Seed body, then an Attachments list of carried files,
  // then the notice with each lost file in backticks, then a rule and the Requester line built
  // from the id. shot.PNG becomes an image link despite its upper-case extension, while log.txt
  // stays a plain link. Labels are the upper-cased type plus state: BACKLOG, and an idea also gets
  // flag: NEEDS-OPERATOR.
  const Case cases[] = {
      {"one-line Seed: only the requester line",
       "## Fix login  ",
       "bugfix",
       {},
       {"Fix login", "---\nRequester: discord:123", {"type: BUGFIX", "state: BACKLOG"}}},
      {"an idea gets Needs Operator",
       "# Dark mode\nfor the board\n  and the cards  ",
       "idea",
       {},
       {"Dark mode",
        "for the board\n  and the cards\n\n---\nRequester: discord:123",
        {"type: IDEA", "state: BACKLOG", "flag: NEEDS-OPERATOR"}}},
      {"two files not carried",
       "# Crash",
       "change",
       {{}, {"a.png", "b.txt"}},
       {"Crash", notice + "\n- `a.png`\n- `b.txt`\n\n---\nRequester: discord:123", {"type: CHANGE", "state: BACKLOG"}}},
      {"carried files, one lost, and a body",
       "# Crash\nsteps",
       "feature",
       {{{"shot.PNG", "https://u/42-shot.PNG"}, {"log.txt", "https://u/42-log.txt"}}, {"big.zip"}},
       {"Crash",
        "steps\n\nAttachments:\n- ![shot.PNG](https://u/42-shot.PNG)\n- [log.txt](https://u/42-log.txt)\n\n" + notice +
            "\n- `big.zip`\n\n---\nRequester: discord:123",
        {"type: FEATURE", "state: BACKLOG"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_mint_body(c.seed, c.type, "123", c.carry), c.issue) << c.name;
}

TEST(SeedNotices, Texts) {
  const std::vector<std::string> mentions{"<@1>", "<@22>"};
  struct Case {
    const char* name;
    std::string actual;
    std::string expected;
  };
  // Titles have '](' broken by a space, so '[x](y)' renders as '[x] (y)' and cannot form a link of
  // its own. Expiry lines add a span: the receipt at 1700000000 expires at 1700043200, 43200
  // later. The bag-drop notice at 1000 expires at 29800, 28800 later, and at 0 at 28800.
  // with_expiry_line sums its two numbers, 60 + 5 = 65. A missing State or card gets its own
  // wording.
  const Case cases[] = {
      {"mint receipt, a title with a link",
       render_mint_receipt("💡", 12, "Use [x](y) here", "https://discord.com/channels/1/2/3", 1700000000),
       "💡 promoted: [#12](https://discord.com/channels/1/2/3) | Use [x] (y) here\n"
       "-# *This message expires at <t:1700043200:t>*"},
      {"mint update note", render_mint_update_note(12, "A](b", "https://discord.com/channels/1/2/3"),
       "[#12](https://discord.com/channels/1/2/3) | A] (b — seed → Backlog"},
      {"bag-drop notice", render_bag_drop_notice(5, "L", "Title", "Eval", mentions, 1000),
       "🎒 dropped from your bag — [#5](L) | Title left Eval: <@1> <@22>\n"
       "-# *This message expires at <t:29800:t>*"},
      {"bag-drop notice without mentions", render_bag_drop_notice(5, "L", "Title", "Backlog", {}, 0),
       "🎒 dropped from your bag — [#5](L) | Title left Backlog: \n-# *This message expires at <t:28800:t>*"},
      {"expiry line", with_expiry_line("text", 60, 5), "text\n-# *This message expires at <t:65:t>*"},
      {"mirror entry", render_seed_mirror_entry(1, 2, 3, "  ## Fix [a](b) now  \nmore"),
       "- [seed](https://discord.com/channels/1/2/3) — Fix [a] (b) now"},
      {"Updates note of a new Seed", render_seed_update_note(1, 4, 9, "  ## Fix [a](b) now  \nmore"),
       "🌱 [new seed](https://discord.com/channels/1/4/9) — Fix [a] (b) now"},
      {"Updates note of a Seed without title", render_seed_update_note(1, 4, 9, "#"),
       "🌱 [new seed](https://discord.com/channels/1/4/9) — "},
      {"request status, all present",
       render_request_status(7, "Fix [a](b)", "wip", "https://github.com/o/r/issues/7",
                             "https://discord.com/channels/1/2/3"),
       "### #7 — Fix [a] (b)\n**State:** wip\n- [Discord card](https://discord.com/channels/1/2/3)\n"
       "- [GitHub issue](https://github.com/o/r/issues/7)"},
      {"request status, no State label, no card",
       render_request_status(7, "Fix", std::nullopt, "https://github.com/o/r/issues/7", std::nullopt),
       "### #7 — Fix\n**State:** no State label\n- no card on the board yet\n"
       "- [GitHub issue](https://github.com/o/r/issues/7)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A mint note is read back by its number, whatever its title and link; any
// other post of the Updates thread names no Request.
TEST(SeedTexts, MintUpdateNoteNumberReadsOnlyAMintNote) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> number;
  };
  // Only the exact note shape [#N](link) | title — seed → Backlog is read, with N unsigned and
  // above zero. A 3000-character title, or one that itself ends like a note, still yields its
  // number.
  const Case cases[] = {
      {"a note", render_mint_update_note(12, "A](b", "https://discord.com/channels/1/2/3"), 12},
      {"a note linking the issue", render_mint_update_note(7, "Fix", "https://github.com/o/r/issues/7"), 7},
      {"a shortened title", render_mint_update_note(9, std::string(3000, 'x'), "L"), 9},
      {"a title ending like a note", render_mint_update_note(4, "x — seed → Backlog", "L"), 4},
      {"a new Seed's note", render_seed_update_note(1, 4, 9, "# Fix"), std::nullopt},
      {"a receipt", render_mint_receipt("🐛", 5, "Fix", "L", 0), std::nullopt},
      {"no number", "[#](L) | Fix — seed → Backlog", std::nullopt},
      {"a signed number", "[#+5](L) | Fix — seed → Backlog", std::nullopt},
      {"number zero", "[#0](L) | Fix — seed → Backlog", std::nullopt},
      {"no link", "[#5] | Fix — seed → Backlog", std::nullopt},
      {"another ending", "[#5](L) | Fix — seed → Done", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mint_update_note_number(c.text), c.number) << c.name;
}

TEST(SeedMirror, EntryLinksItsSeedOnly) {
  const std::string entry = render_seed_mirror_entry(1, 2, 3, "# Fix");
  struct Case {
    const char* name;
    std::string entry;
    std::uint64_t guild, channel, message;
    bool links;
  };
  // The whole guild/channel/message triple must match up to the closing parenthesis, so a link to
  // message 3 does not match message 30. A bracketed link counts anywhere in the post. The older
  // bare form counts only at the start and only when more text follows. Another host such as
  // ptb.discord.com does not match.
  const Case cases[] = {
      {"its own Seed", entry, 1, 2, 3, true},
      {"another message", entry, 1, 2, 4, false},
      {"a message id with the same first digits", entry, 1, 2, 30, false},
      {"another channel", entry, 1, 5, 3, false},
      {"another guild", entry, 9, 2, 3, false},
      {"a link anywhere in the post", "see [here](https://discord.com/channels/1/2/3) too", 1, 2, 3, true},
      {"the older bare form", "https://discord.com/channels/1/2/3 — Fix", 1, 2, 3, true},
      {"the bare form must start the post", "x https://discord.com/channels/1/2/3 — Fix", 1, 2, 3, false},
      {"the bare link alone", "https://discord.com/channels/1/2/3", 1, 2, 3, false},
      {"the link not closed", "[seed](https://discord.com/channels/1/2/3", 1, 2, 3, false},
      {"another host", "[seed](https://ptb.discord.com/channels/1/2/3)", 1, 2, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mirror_entry_links_seed(c.entry, c.guild, c.channel, c.message), c.links) << c.name;
}

// Mirror post with content as its only field, which is all find_unmirrored_seeds can read from it.
struct TestPost {
  std::string content;
};

TEST(SeedMirror, UnmirroredSeedsOldestFirst) {
  constexpr std::uint64_t kSeedGuild = 1;
  constexpr std::uint64_t kSeedChannel = 2;
  // Newest first, as a channel's history reads.
  const std::vector<HumanMessage> messages{
      {"cy", "# third", 30},      {"ann", "just talk", 25}, {"bo", "# second", 20},
      {"ann", "#edit fixed", 15}, {"ann", "  # first", 10},
  };
  // An entry for Seed 20, an unrelated post, and an entry for message 99, which is not in the
  // history; the last one hides nothing.
  const std::vector<TestPost> mirror{
      {render_seed_mirror_entry(kSeedGuild, kSeedChannel, 20, "# second")},
      {"unrelated post"},
      {render_seed_mirror_entry(kSeedGuild, kSeedChannel, 99, "# gone")},
  };
  auto ids = [](const std::vector<HumanMessage>& seeds) {
    std::vector<std::uint64_t> out;
    for (const auto& seed : seeds) out.push_back(seed.id);
    return out;
  };
  // Of the messages, 25 is plain talk and 15 an #edit reply, so only 10, 20 and 30 are Seeds, and
  // 20 already has an entry.
  const auto found = find_unmirrored_seeds(messages, mirror, kProjectChannel, kSeedGuild, kSeedChannel);
  // Oldest first, the reverse of the history's order; the next check shows the messages themselves
  // are returned.
  EXPECT_EQ(ids(found), (std::vector<std::uint64_t>{10, 30}));
  EXPECT_EQ(found.front(), messages.back());
  EXPECT_EQ(ids(find_unmirrored_seeds(messages, std::vector<TestPost>{}, kProjectChannel, kSeedGuild, kSeedChannel)),
            (std::vector<std::uint64_t>{10, 20, 30}));
  // In a channel failing the gear or underscore rule no message is a Seed, so nothing is returned.
  EXPECT_TRUE(find_unmirrored_seeds(messages, mirror, "general", kSeedGuild, kSeedChannel).empty());
  // Entries of another channel mirror nothing here.
  EXPECT_EQ(ids(find_unmirrored_seeds(messages, mirror, kProjectChannel, kSeedGuild, 7)),
            (std::vector<std::uint64_t>{10, 20, 30}));
}

TEST(SeedRoles, TessaristRole) {
  using Roles = std::vector<std::string>;
  struct Case {
    const char* name;
    bool owner;
    Roles roles;
    bool may_act;
  };
  // The owner may act with or without roles; anyone else needs a role equal to tessarist: plus the
  // project name, compared case-sensitively with no trimming, and the bare prefix does not count.
  const Case cases[] = {
      {"the owner without any role", true, {}, true},
      {"the owner with other roles", true, {"guest"}, true},
      {"the Project's role", false, {"guest", "tessarist:tessary_0"}, true},
      {"no roles", false, {}, false},
      {"another Project's role", false, {"tessarist:other_1"}, false},
      {"differs only in case", false, {"Tessarist:tessary_0", "tessarist:Tessary_0"}, false},
      {"trailing space", false, {"tessarist:tessary_0 "}, false},
      {"the bare prefix", false, {"tessarist:"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_tessarist_role(c.owner, c.roles, "tessary_0"), c.may_act) << c.name;
}

// The name after the prefix is kept unchanged, leading underscore included.
TEST(TessaristRoleName, LegacyNameAfterThePrefix) { EXPECT_EQ(tessarist_role_name("_widgets"), "tessarist:_widgets"); }

}  // namespace
}  // namespace tess::board
