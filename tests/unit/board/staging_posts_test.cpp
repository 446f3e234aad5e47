/*
 * Tests of the staging post a member uses to assemble a Milestone. Its footer marker carries the
 * owner's user id and a kind word, its body lists the owner's bagged Requests under a header for
 * that kind, and its Finalize and Cancel controls carry the owner's id. compose_staging_post
 * filters Targets by holder before rendering, and find_staging_post reads the marker to pick the
 * owner's newest post from a newest-first list.
 */
#include "board/staging_posts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/custom_ids.hpp"
#include "board/targets.hpp"

namespace tess::board {
namespace {

// Only the footer is set, since the marker cases vary nothing else.
Card with_footer(std::string footer) {
  Card card;
  card.footer = std::move(footer);
  return card;
}

// Backlog Target whose card link and issue URL follow from its number: number 9 gives message 309
// and issues/9.
Target held_target(std::uint64_t number, std::string title, std::vector<std::uint64_t> tessarists) {
  Target t;
  t.number = number;
  t.title = std::move(title);
  t.card_link = "https://discord.com/channels/10/20/" + std::to_string(300 + number);
  t.issue_url = "https://github.com/acme/widgets/issues/" + std::to_string(number);
  t.thread = "Backlog";
  t.tessarists = std::move(tessarists);
  return t;
}

TEST(StagingMarker, ReadsOnlyAnOwnerIdAndAKindWord) {
  struct Case {
    const char* footer;
    std::optional<StagingMarker> marker;
  };
  // The whole footer must be staging:<id>:<kind>. A plus sign before the id is accepted, a minus
  // sign is not, and the id must fit in 64 bits: 18446744073709551615 parses, one more fails. The
  // kind is new or pick in lower case, and no prefix, missing part or extra field is allowed.
  const Case cases[] = {
      {"staging:42:new", StagingMarker{42, StagingKind::New}},
      {"staging:+42:pick", StagingMarker{42, StagingKind::Pick}},
      {"staging:18446744073709551615:new", StagingMarker{18446744073709551615u, StagingKind::New}},
      {"staging:18446744073709551616:new", std::nullopt},
      {"staging:42:Pick", std::nullopt},
      {"staging:42:", std::nullopt},
      {"staging:42", std::nullopt},
      {"staging::new", std::nullopt},
      {"staging:+:new", std::nullopt},
      {"staging:-42:new", std::nullopt},
      {"staging:42:new:x", std::nullopt},
      {"staging:42:later", std::nullopt},
      {"Staging:42:new", std::nullopt},
      {"staging", std::nullopt},
      {"acme/widgets#42 · staging:42:new", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_staging_marker(with_footer(c.footer)), c.marker) << c.footer;
  // The footer is written with no sign before the id.
  EXPECT_EQ(staging_footer(42, StagingKind::Pick), "staging:42:pick");
}

TEST(StagingPost, ListsTheLinesUnderTheHeaderOfItsKind) {
  const std::vector<StagingLine> lines = {
      {"Seven", "https://discord.com/channels/10/20/30", "https://github.com/acme/widgets/issues/7", 7},
      {"See [x](y) here", "https://discord.com/channels/10/20/31", "https://github.com/acme/widgets/issues/9", 9},
  };
  const Card card = render_staging_post(42, StagingKind::New, lines);
  Card expected;
  expected.title = "Milestone staging";
  // Each line reads [#N](card) · [github](issue) — title, in the given order, with '](' in the
  // title split by a space; the NEW header is followed by a mention of the owner.
  expected.description =
      "Assembling a NEW Milestone\n<@42>\n"
      "\n- [#7](https://discord.com/channels/10/20/30) · [github](https://github.com/acme/widgets/issues/7) — Seven"
      "\n- [#9](https://discord.com/channels/10/20/31) · [github](https://github.com/acme/widgets/issues/9) — "
      "See [x] (y) here";
  expected.footer = "staging:42:new";
  // Finalize carries owner and kind, Cancel only the owner.
  expected.controls = {"tess:mfinal:42:new", "tess:mcancel:42"};
  expected.color = 0x9B59B6;
  EXPECT_EQ(card, expected);
  EXPECT_EQ(button_label(card.controls[0]), "Finalize");
  EXPECT_EQ(button_label(card.controls[1]), "Cancel");
}

TEST(StagingPost, AnEmptyBagSaysSoAndKeepsBothButtons) {
  // An empty list gets a hint in place of lines, and both buttons stay.
  const Card card = render_staging_post(42, StagingKind::Pick, {});
  EXPECT_EQ(card.description,
            "Assembling into an EXISTING Milestone\n<@42>\n\nNothing bagged yet — react 🎒 on a Request card in "
            "Backlog or Eval, then Finalize.");
  EXPECT_EQ(card.footer, "staging:42:pick");
  EXPECT_EQ(card.controls, (std::vector<std::string>{"tess:mfinal:42:pick", "tess:mcancel:42"}));
}

TEST(StagingPost, ShowsOnlyTheOwnersTargetsInTheirOrder) {
  const std::vector<Target> targets = {held_target(9, "Nine", {7, 42}), held_target(3, "Three", {7}),
                                       held_target(5, "Five", {42})};
  const std::vector<StagingLine> mine = {{"Nine", targets[0].card_link, targets[0].issue_url, 9},
                                         {"Five", targets[2].card_link, targets[2].issue_url, 5}};
  // Only Targets whose tessarists include the owner become lines, in Target order, 9 before 5
  // rather than by number; owner 8 holds none and gets the empty post.
  EXPECT_EQ(compose_staging_post(42, StagingKind::New, targets), render_staging_post(42, StagingKind::New, mine));
  EXPECT_EQ(compose_staging_post(8, StagingKind::New, targets), render_staging_post(8, StagingKind::New, {}));
}

TEST(StagingPost, TheOwnersNewestPostIsFoundWhateverItsKind) {
  auto post = [](std::uint64_t id, std::optional<std::string> footer) {
    BotPost p;
    p.id = id;
    if (footer) p.card = with_footer(*footer);
    return p;
  };
  // Newest first, as the board lists a thread.
  const std::vector<BotPost> posts = {post(60, std::nullopt),       post(50, "staging:7:new"),
                                      post(40, "staging:42:later"), post(30, "staging:42:pick"),
                                      post(20, "staging:42:new"),   post(10, "acme/widgets#42 · x")};
  // For owner 42 the newest post, 40, has the kind word later and does not parse. So 30 (pick)
  // wins over the older 20 (new). Post 60 has no card and is passed over.
  const auto found = find_staging_post(posts, 42);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 30u);
  EXPECT_EQ(find_staging_post(posts, 7)->id, 50u);
  EXPECT_FALSE(find_staging_post(posts, 8));
  EXPECT_FALSE(find_staging_post({}, 42));
}

}  // namespace
}  // namespace tess::board
