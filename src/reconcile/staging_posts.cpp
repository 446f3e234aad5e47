/*
 * Builds and recognizes the card a user's Bag is staged in. compose_staging_post keeps the Targets
 * that list the user among their tessarists, and render_staging_post lays out the header, mention,
 * Target lines, footer and Finalize/Cancel controls. The footer "{prefix}{user id}:{kind word}" is
 * the marker that parse_staging_marker reads back, so find_staging_post can pick that user's post
 * out of the bot's posts.
 */
#include "reconcile/staging_posts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "board/links.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "reconcile/bag_folding.hpp"
#include "reconcile/targets.hpp"

namespace tess::reconcile {

namespace {

constexpr std::string_view kStagingHeaderNew = "Assembling a NEW Milestone";
constexpr std::string_view kStagingHeaderPick = "Assembling into an EXISTING Milestone";
// Starts each Target line and is also the separator whole_items splits the body on, so the two
// must stay the same string.
constexpr std::string_view kStagingLineStart = "\n- ";

// The Target lines, each title cut to at most `title_limit` characters.
std::string staging_body(std::span<const StagingLine> lines, std::size_t title_limit) {
  // An empty Bag gets a hint on how to bag a Request instead of lines.
  if (lines.empty()) {
    return fmt::format("\n\nNothing bagged yet — react {} on a Request card in Backlog or Eval, then Finalize.",
                       kBagEmoji);
  }
  std::string body = "\n";
  for (const StagingLine& line : lines) {
    body += fmt::format("{}[#{}]({}) · [github]({}) — {}", kStagingLineStart, line.number, line.card_link,
                        line.issue_url, board::bound_text(board::escape_link_title(line.title), title_limit));
  }
  return body;
}

// The header, the owner's mention and the Target lines. A Bag too large for
// one embed shows every title cut to an embed title's length and the lines
// that fit, then "- …".
std::string staging_description(std::string_view header, std::uint64_t user_id, std::span<const StagingLine> lines) {
  const std::string head = fmt::format("{}\n<@{}>", header, user_id);
  // First tries every title uncut; only when the whole text passes the description limit (counted
  // in Unicode scalars, not bytes) are titles cut to kTitleLimit and the lines fitted.
  std::string whole = head + staging_body(lines, std::numeric_limits<std::size_t>::max());
  if (text::scalar_count(whole) <= board::kDescriptionLimit) return whole;
  return board::fit_text({head, board::whole_items(staging_body(lines, board::kTitleLimit), kStagingLineStart)},
                         board::kDescriptionLimit);
}

}  // namespace

bool is_staging_footer(std::string_view footer) { return footer.starts_with(kStagingFooterPrefix); }

std::string staging_footer(std::uint64_t user_id, board::StagingKind kind) {
  return fmt::format("{}{}:{}", kStagingFooterPrefix, user_id, board::staging_kind_word(kind));
}

std::optional<StagingMarker> parse_staging_marker(const board::Card& card) {
  const std::string_view footer = card.footer;
  if (!is_staging_footer(footer)) return std::nullopt;
  const std::string_view rest = footer.substr(kStagingFooterPrefix.size());
  // Splits at the first colon: for "{prefix}42:{word}" the user id is 42. A missing colon, a
  // non-decimal id or an unknown word gives no marker.
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto user_id = parse_u64_decimal(rest.substr(0, colon));
  if (!user_id) return std::nullopt;
  const std::string_view word = rest.substr(colon + 1);
  // The word must equal one of the two kinds' words exactly.
  for (const board::StagingKind kind : {board::StagingKind::New, board::StagingKind::Pick})
    if (word == board::staging_kind_word(kind)) return StagingMarker{*user_id, kind};
  return std::nullopt;
}

board::Card render_staging_post(std::uint64_t user_id, board::StagingKind kind, std::span<const StagingLine> lines) {
  board::Card card;
  card.title = std::string(kStagingPostTitle);
  const std::string_view header = kind == board::StagingKind::New ? kStagingHeaderNew : kStagingHeaderPick;
  card.description = staging_description(header, user_id, lines);
  card.footer = staging_footer(user_id, kind);
  card.controls = {board::mfinal_custom_id(user_id, kind), board::mcancel_custom_id(user_id)};
  card.color = kStagingPostColor;
  return card;
}

board::Card compose_staging_post(std::uint64_t user_id, board::StagingKind kind, std::span<const Target> targets) {
  std::vector<StagingLine> lines;
  for (const Target& target : targets) {
    // Skips Targets this user has not bagged, keeping the others in the order given.
    if (std::find(target.tessarists.begin(), target.tessarists.end(), user_id) == target.tessarists.end()) continue;
    lines.push_back(StagingLine{target.title, target.card_link, target.issue_url, target.number});
  }
  return render_staging_post(user_id, kind, lines);
}

// Takes the posts by value so the match can be moved out. The first card whose marker names the
// user wins, and posts without a card are skipped.
std::optional<board::BotPost> find_staging_post(std::vector<board::BotPost> posts, std::uint64_t user_id) {
  for (board::BotPost& post : posts) {
    if (!post.card) continue;
    const auto marker = parse_staging_marker(*post.card);
    if (marker && marker->user_id == user_id) return std::move(post);
  }
  return std::nullopt;
}

}  // namespace tess::reconcile
