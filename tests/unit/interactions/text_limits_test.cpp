// Every text the bot posts, edits or answers with, against Discord's limits:
// a title that brings the text exactly to its limit leaves it as composed, one
// character more shortens the title alone, with "…", and every fixed word,
// link and marker stays whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/card_texts.hpp"
#include "board/seed_texts.hpp"
#include "board/staging_posts.hpp"
#include "board/targets.hpp"
#include "core/text.hpp"
#include "interactions/card_controls.hpp"
#include "interactions/milestones.hpp"

namespace tess::interactions {
namespace {

using board::kDescriptionLimit;
using board::kMessageLimit;
using board::kTitleLimit;

// Every composer that embeds a message link uses this one, so its length is part of the fixed text
// that each case measures with an empty title.
constexpr std::string_view kLimitsLink = "https://discord.com/channels/1/2/3";

// Each "Ω" is two bytes in UTF-8 but one character, so a title from omegas(3) is 6 bytes and 3
// characters; a length counted in bytes would not match what text::scalar_count reports, so these
// titles test that lengths are counted in characters.
std::string omegas(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "Ω";  // two bytes, one character
  return out;
}

// Number, link, update time and label are fixed, so only the title differs between the text
// composed with an empty title and the text composed with a long one.
github::Issue limits_issue(std::string title) {
  github::Issue issue;
  issue.number = 7;
  issue.title = std::move(title);
  issue.html_url = "https://github.com/acme/widgets/issues/7";
  issue.updated_at = "2024-03-05T13:30:00Z";
  issue.labels = {{"state: BACKLOG"}};
  return issue;
}

// Numbering from 10000 gives every Target a five-digit number, so each shows as "#1xxxx" at the
// same width; only the number field is set.
std::vector<board::Target> limits_targets(std::size_t count) {
  std::vector<board::Target> targets;
  for (std::size_t i = 0; i < count; ++i) {
    board::Target target;
    target.number = 10000 + i;
    targets.push_back(target);
  }
  return targets;
}

// Each case composes its text with an empty title to find the fixed part. It then fills the
// remaining room with a title of exactly that many characters, and then with a title one character
// longer.
TEST(TextLimits, ATitleAtTheLimitStaysAndOnePastItIsShortened) {
  struct Case {
    std::string name;
    std::size_t limit;
    std::function<std::string(const std::string& title)> compose;
    // Characters of the title a text one past its limit keeps, "…" included;
    // 0 for the title's own length at the limit.
    std::size_t kept = 0;
  };
  // The lists are kept small, so composing with an empty title still leaves room for a title below
  // each limit.
  const std::vector<board::Target> targets = limits_targets(2);
  const std::vector<std::string> mentions = {"<@1>", "<@22>"};
  const std::vector<std::string> not_consumed = {"#10001"};
  const std::vector<Case> cases = {
      {"Seed mirror entry", kMessageLimit,
       [](const std::string& t) { return board::render_seed_mirror_entry(1, 2, 3, "# " + t + "\nbody"); }},
      {"Updates note of a Seed", kMessageLimit,
       [](const std::string& t) { return board::render_seed_update_note(1, 4, 9, "# " + t); }},
      {"mint receipt", kMessageLimit,
       [](const std::string& t) { return board::render_mint_receipt("🐛", 12, t, kLimitsLink, 1700000000); }},
      {"mint Updates note", kMessageLimit,
       [](const std::string& t) { return board::render_mint_update_note(12, t, kLimitsLink); }},
      {"bag-drop notice", kMessageLimit,
       [&](const std::string& t) { return board::render_bag_drop_notice(5, kLimitsLink, t, "Eval", mentions, 1000); }},
      {"/request answer", kMessageLimit,
       [](const std::string& t) {
         return board::render_request_status(7, t, "WIP", "https://github.com/o/r/issues/7", kLimitsLink);
       }},
      {"Finalize Updates note", kMessageLimit,
       [&](const std::string& t) {
         return assembled_note(40, t, "https://github.com/o/r/issues/40", 42, targets, not_consumed);
       }},
      {"private answer with a failure", kMessageLimit,
       [](const std::string& t) { return reply_text("GitHub write failed: " + t); }},
      {"Request card title", kTitleLimit,
       [](const std::string& t) {
         // Only the title field of the composed card is measured, against kTitleLimit rather than
         // the message limit.
         return board::compose_request_card("acme", "widgets", limits_issue(t), nullptr).title;
       }},
      {"Milestone card title", kTitleLimit,
       [](const std::string& t) {
         return board::compose_milestone_card("acme", "widgets", limits_issue(t), {}).title;
       }},
      {"release card title", kTitleLimit,
       [](const std::string& t) { return board::compose_release_card("v1", "R" + t, std::nullopt, "notes").title; }},
      // A staging post too long for its embed shows every title at an embed title's length.
      {"staging post", kDescriptionLimit,
       [](const std::string& t) {
         // One staging line carries the title; {&line, 1} hands it over as a one-element span.
         const board::StagingLine line{t, std::string(kLimitsLink), "https://github.com/o/r/issues/7", 7};
         return board::render_staging_post(42, board::StagingKind::New, {&line, 1}).description;
       },
       kTitleLimit},
  };
  for (const auto& c : cases) {
    // ASSERT_LT stops on a case whose fixed part already fills the limit; it guarantees that room
    // is at least 1, so kept - 1 below cannot wrap around.
    const std::size_t fixed = text::scalar_count(c.compose(""));
    ASSERT_LT(fixed, c.limit) << c.name;
    // For example, a limit of 2,000 with 150 fixed characters gives room 1,850: the title at the
    // limit is 1,850 Ω and the title past it is 1,851.
    const std::size_t room = c.limit - fixed;

    const std::string at = c.compose(omegas(room));
    EXPECT_EQ(text::scalar_count(at), c.limit) << c.name;
    // Finding all room Ω in the text shows the title at the limit was not shortened.
    EXPECT_NE(at.find(omegas(room)), std::string::npos) << c.name << ": the title is shown whole";

    const std::string past = c.compose(omegas(room + 1));
    // When no kept is given, the shortened title keeps room characters: room - 1 Ω plus "…", which
    // puts the text exactly at its limit. The staging case keeps kTitleLimit characters instead.
    const std::size_t kept = c.kept == 0 ? room : c.kept;
    EXPECT_LE(text::scalar_count(past), c.limit) << c.name;
    // Composing directly with the expected short title and comparing the whole string shows that
    // every fixed word, link and marker came through unchanged.
    EXPECT_EQ(past, c.compose(omegas(kept - 1) + "…")) << c.name << ": only the title is cut";
  }
}

// Long lists end with ", …" after the last item that fits, so no target number or mention is
// split, and the text that follows the list is kept whole.
TEST(TextLimits, ListsAreCutBackToWholeItems) {
  // 250 Targets of "#1xxxx, " pass the 2,000 characters of a message.
  const std::vector<board::Target> many = limits_targets(250);
  const std::vector<std::string> not_consumed = {"#10001", "#10002"};
  const std::string url = "https://github.com/o/r/issues/40";

  const std::string note = assembled_note(40, "Launch", url, 42, many, not_consumed);
  EXPECT_LE(text::scalar_count(note), kMessageLimit);
  // The first items still appear in full, which shows the cut happens at the end of the list.
  EXPECT_TRUE(note.starts_with("🎒 [#40](" + url + ") | Launch — <@42> assembled #10000, #10001, ")) << note;
  // The warning about targets not consumed follows the cut list untouched, so only the assembled
  // list gave up room.
  EXPECT_TRUE(
      note.ends_with(", …\n⚠️ targets NOT consumed: #10001, #10002 — they stay targeted and will re-assign "
                     "on the next Finalize until cleared"))
      << note;

  const std::string summary = assembled_summary("acme/widgets#40", url, many, {});
  EXPECT_LE(text::scalar_count(summary), kMessageLimit);
  EXPECT_TRUE(summary.starts_with("Milestone acme/widgets#40 assembled with #10000, ")) << summary;
  EXPECT_TRUE(summary.ends_with(", …\n" + url)) << summary;

  // Within the limit both read as before.
  const std::vector<board::Target> two = limits_targets(2);
  // Two targets fit, so the text has no "…" and matches the full wording exactly.
  EXPECT_EQ(
      assembled_note(40, "Launch", url, 42, two, not_consumed),
      "🎒 [#40](" + url +
          ") | Launch — <@42> assembled #10000, #10001\n⚠️ targets NOT consumed: #10001, #10002 — they stay "
          "targeted and will re-assign on the next Finalize until cleared");
  EXPECT_EQ(assembled_summary("acme/widgets#40", url, two, {}),
            "Milestone acme/widgets#40 assembled with #10000, #10001\n" + url);

  // A bag-drop notice for more holders than fit keeps whole mentions.
  std::vector<std::string> mentions;
  // 10^17 has 18 digits, so each mention is 21 characters; 100 of them make 2,100, more than the
  // 2,000 a message holds.
  for (int i = 0; i < 100; ++i) mentions.push_back("<@" + std::to_string(100000000000000000ULL + i) + ">");
  const std::string notice = board::render_bag_drop_notice(5, kLimitsLink, "Title", "Eval", mentions, 1000);
  EXPECT_LE(text::scalar_count(notice), kMessageLimit);
  EXPECT_TRUE(notice.starts_with("🎒 dropped from your bag — [#5](" + std::string(kLimitsLink) +
                                 ") | Title left Eval: <@100000000000000000> "))
      << notice;
  // The last kept mention ends with ">" before " …", and the expiry line survives the cut.
  EXPECT_TRUE(notice.ends_with("> …\n-# *This message expires at <t:29800:t>*")) << notice;
}

// Sixty lines of roughly 110 characters each overflow the embed description, so the list has to be
// cut.
TEST(TextLimits, AStagingPostTooLongForItsEmbedShowsTheTargetsThatFit) {
  std::vector<board::StagingLine> lines;
  for (std::uint64_t n = 1; n <= 60; ++n)
    lines.push_back({"Target " + std::to_string(n), "https://discord.com/channels/1/2/" + std::to_string(n),
                     "https://github.com/acme/widgets/issues/" + std::to_string(n), n});
  const board::Card card = board::render_staging_post(42, board::StagingKind::Pick, lines);
  EXPECT_LE(text::scalar_count(card.description), kDescriptionLimit);
  EXPECT_TRUE(card.description.starts_with(
      "Assembling into an EXISTING Milestone\n<@42>\n\n- [#1](https://discord.com/channels/1/2/1) · "
      "[github](https://github.com/acme/widgets/issues/1) — Target 1\n"))
      << card.description;
  // The cut shows as a final "- …" list item, not as a partial line.
  EXPECT_TRUE(card.description.ends_with("\n- …")) << card.description;
  // After the cut the card still parses back to its user and kind, so the marker the card is
  // recognised by is never trimmed.
  EXPECT_EQ(board::parse_staging_marker(card), (board::StagingMarker{42, board::StagingKind::Pick}));
}

}  // namespace
}  // namespace tess::interactions
