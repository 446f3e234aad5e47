/*
 * Builds the card for one user's Milestone staging post and recognises such posts again later.
 * compose_staging_post keeps the Targets the owner holds and hands them to render_staging_post.
 * render_staging_post formats the description, the footer marker and the owner's button ids.
 * parse_staging_marker reads back exactly the footer that staging_footer writes, and
 * find_staging_post uses it to pick the owner's post out of a thread's bot posts.
 */
#include "board/staging_posts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "board/bags.hpp"
#include "board/links.hpp"
#include "board/targets.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"

namespace tess::board {

namespace {

constexpr std::string_view kStagingHeaderNew = "Assembling a NEW Milestone";
constexpr std::string_view kStagingHeaderPick = "Assembling into an EXISTING Milestone";
constexpr std::string_view kStagingLineStart = "\n- ";

// The Target lines, each title cut to at most `title_limit` characters.
std::string staging_body(std::span<const StagingLine> lines, std::size_t title_limit) {
  // With no lines the text opens with "\n\n", so one blank line follows the mention, the same as
  // in the non-empty case.
  if (lines.empty()) {
    return fmt::format("\n\nNothing bagged yet — react {} on a Request card in Backlog or Eval, then Finalize.",
                       kBagEmoji);
  }
  // The leading "\n" and each line's own "\n- " together leave one blank line between the mention
  // and the first "- [#N]…" line.
  std::string body = "\n";
  for (const StagingLine& line : lines) {
    body += fmt::format("{}[#{}]({}) · [github]({}) — {}", kStagingLineStart, line.number, line.card_link,
                        line.issue_url, bound_text(escape_link_title(line.title), title_limit));
  }
  return body;
}

// The header, the owner's mention and the Target lines. A Bag too large for
// one embed shows every title cut to an embed title's length and the lines
// that fit, then "- …".
std::string staging_description(std::string_view header, std::uint64_t user_id, std::span<const StagingLine> lines) {
  const std::string head = fmt::format("{}\n<@{}>", header, user_id);
  // The first attempt uses no title limit, so titles are cut only when the whole text would not
  // fit.
  std::string whole = head + staging_body(lines, std::numeric_limits<std::size_t>::max());
  if (text::scalar_count(whole) <= kDescriptionLimit) return whole;
  // On overflow the body is rebuilt with titles bounded to kTitleLimit. The line start "\n- " is
  // also the separator passed to whole_items, so fit_text can keep or drop whole lines after the
  // header.
  return fit_text({head, whole_items(staging_body(lines, kTitleLimit), kStagingLineStart)}, kDescriptionLimit);
}

}  // namespace

bool is_staging_footer(std::string_view footer) { return footer.starts_with(kStagingFooterPrefix); }

std::string staging_footer(std::uint64_t user_id, StagingKind kind) {
  // For example, user 42 with a Pick staging gives "staging:42:" followed by the Pick kind word.
  return fmt::format("{}{}:{}", kStagingFooterPrefix, user_id, staging_kind_word(kind));
}

std::optional<StagingMarker> parse_staging_marker(const Card& card) {
  const std::string_view footer = card.footer;
  if (!is_staging_footer(footer)) return std::nullopt;
  const std::string_view rest = footer.substr(kStagingFooterPrefix.size());
  // The id ends at the first colon, and everything after it must equal a kind word.
  // "staging:42:pick" gives rest "42:pick", colon 2, id 42 and word "pick", which reads as {42,
  // Pick}. A trailing ":x" makes the word fail.
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto user_id = parse_u64_decimal(rest.substr(0, colon));
  if (!user_id) return std::nullopt;
  const std::string_view word = rest.substr(colon + 1);
  // Comparing against staging_kind_word accepts exactly the words staging_footer writes, so
  // parsing a rendered footer returns its own user and kind.
  for (const StagingKind kind : {StagingKind::New, StagingKind::Pick})
    if (word == staging_kind_word(kind)) return StagingMarker{*user_id, kind};
  return std::nullopt;
}

Card render_staging_post(std::uint64_t user_id, StagingKind kind, std::span<const StagingLine> lines) {
  Card card;
  card.title = std::string(kStagingPostTitle);
  const std::string_view header = kind == StagingKind::New ? kStagingHeaderNew : kStagingHeaderPick;
  card.description = staging_description(header, user_id, lines);
  card.footer = staging_footer(user_id, kind);
  // Both button ids carry the owner's id. Only Finalize carries the kind.
  card.controls = {mfinal_custom_id(user_id, kind), mcancel_custom_id(user_id)};
  card.color = kStagingPostColor;
  return card;
}

Card compose_staging_post(std::uint64_t user_id, StagingKind kind, std::span<const Target> targets) {
  std::vector<StagingLine> lines;
  for (const Target& target : targets) {
    // Targets the user does not hold are skipped, and the given order is kept.
    if (std::find(target.tessarists.begin(), target.tessarists.end(), user_id) == target.tessarists.end()) continue;
    lines.push_back(StagingLine{target.title, target.card_link, target.issue_url, target.number});
  }
  return render_staging_post(user_id, kind, lines);
}

// The posts are taken by value so the matching post can be moved out whole. Posts without a card
// are never a match.
std::optional<BotPost> find_staging_post(std::vector<BotPost> posts, std::uint64_t user_id) {
  for (BotPost& post : posts) {
    if (!post.card) continue;
    const auto marker = parse_staging_marker(*post.card);
    if (marker && marker->user_id == user_id) return std::move(post);
  }
  return std::nullopt;
}

}  // namespace tess::board
