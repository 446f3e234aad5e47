#include "reconcile/staging_posts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "board/links.hpp"
#include "core/decimal.hpp"
#include "reconcile/bag_folding.hpp"
#include "reconcile/targets.hpp"

namespace tess::reconcile {

namespace {

constexpr std::string_view kStagingHeaderNew = "Assembling a NEW Milestone";
constexpr std::string_view kStagingHeaderPick = "Assembling into an EXISTING Milestone";

std::string staging_body(std::span<const StagingLine> lines) {
  if (lines.empty()) {
    return fmt::format("\n\nNothing bagged yet — react {} on a Request card in Backlog or Eval, then Finalize.",
                       kBagEmoji);
  }
  std::string body = "\n";
  for (const StagingLine& line : lines) {
    body += fmt::format("\n- [#{}]({}) · [github]({}) — {}", line.number, line.card_link, line.issue_url,
                        board::escape_link_title(line.title));
  }
  return body;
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
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto user_id = parse_u64_decimal(rest.substr(0, colon));
  if (!user_id) return std::nullopt;
  const std::string_view word = rest.substr(colon + 1);
  for (const board::StagingKind kind : {board::StagingKind::New, board::StagingKind::Pick})
    if (word == board::staging_kind_word(kind)) return StagingMarker{*user_id, kind};
  return std::nullopt;
}

board::Card render_staging_post(std::uint64_t user_id, board::StagingKind kind, std::span<const StagingLine> lines) {
  board::Card card;
  card.title = std::string(kStagingPostTitle);
  const std::string_view header = kind == board::StagingKind::New ? kStagingHeaderNew : kStagingHeaderPick;
  card.description = fmt::format("{}\n<@{}>{}", header, user_id, staging_body(lines));
  card.footer = staging_footer(user_id, kind);
  card.controls = {board::mfinal_custom_id(user_id, kind), board::mcancel_custom_id(user_id)};
  card.color = kStagingPostColor;
  return card;
}

board::Card compose_staging_post(std::uint64_t user_id, board::StagingKind kind, std::span<const Target> targets) {
  std::vector<StagingLine> lines;
  for (const Target& target : targets) {
    if (std::find(target.tessarists.begin(), target.tessarists.end(), user_id) == target.tessarists.end()) continue;
    lines.push_back(StagingLine{target.title, target.card_link, target.issue_url, target.number});
  }
  return render_staging_post(user_id, kind, lines);
}

std::optional<board::BotPost> find_staging_post(std::vector<board::BotPost> posts, std::uint64_t user_id) {
  for (board::BotPost& post : posts) {
    if (!post.card) continue;
    const auto marker = parse_staging_marker(*post.card);
    if (marker && marker->user_id == user_id) return std::move(post);
  }
  return std::nullopt;
}

}  // namespace tess::reconcile
