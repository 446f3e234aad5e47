/*
 * Keeps one card per announceable release in a Project's Releases thread, computed afresh from the
 * cycle's snapshot each time. Releases are walked in release order, each one's window running from
 * the previous release's publish time to its own. collect_shipped gathers the issues closed as
 * Done in that window, those its commits reference and the Milestones any of these belong to, each
 * once. render_release_body turns that list into the card text. announce_releases then compares
 * the composed card with the newest post for the tag and sends, converts or edits only where they
 * differ.
 */
#include "reconcile/release_cards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "board/card_refs.hpp"
#include "board/card_texts.hpp"
#include "board/links.hpp"
#include "requests/labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::reconcile {

namespace {

// The label text of the Done state, compared exactly with an issue's first state label.
constexpr std::string_view kShippedStateLabel = requests::state_row(requests::State::Done).label;
constexpr std::string_view kNothingShippedBody = "(no tracked Requests in this release)";

// Closed issues first, by closing time as text; then the open ones; ties by number.
bool shipped_before_in_order(const github::Issue* a, const github::Issue* b) {
  // A closed issue comes before an open one; two closed ones order by their closing text; equal
  // times, or two open issues, fall back to the number.
  if (a->closed_at.has_value() != b->closed_at.has_value()) return a->closed_at.has_value();
  if (a->closed_at && *a->closed_at != *b->closed_at) return *a->closed_at < *b->closed_at;
  return a->number < b->number;
}

void append_release_lines(std::string& body, std::string_view heading, std::span<const github::Issue* const> part) {
  if (part.empty()) return;
  // The blank line goes in only when a part is already written, so with no Milestones the body
  // starts with the Requests heading.
  if (!body.empty()) body += "\n\n";
  body += heading;
  for (const github::Issue* issue : part)
    body += fmt::format("\n- [#{}]({}) | {}", issue->number, issue->html_url, board::escape_link_title(issue->title));
}

// The newest post announcing the tag; `posts` are newest first.
const board::BotPost* release_post_for(std::span<const board::BotPost> posts, std::string_view tag) {
  // Since posts come newest first, the first match is the newest, and older posts for the same tag
  // are left alone.
  for (const board::BotPost& post : posts) {
    const std::optional<std::string> posted =
        board::release_tag_of_post(post.content, post.card ? &*post.card : nullptr);
    if (posted && *posted == tag) return &post;
  }
  return nullptr;
}

// The view points into the release and lives only as long as it.
std::optional<std::string_view> optional_release_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

bool is_done_in_window(const github::Issue& issue, std::string_view upper, std::optional<std::string_view> lower) {
  if (!issue.closed_at) return false;
  const github::Label* state = requests::first_state_label(issue.labels);
  if (state == nullptr || state->name != kShippedStateLabel) return false;
  const std::string_view closed = *issue.closed_at;
  // The upper bound counts and the lower one does not, so an issue closed exactly at a release's
  // publish time ships with that release, not the next.
  if (closed > upper) return false;
  return !lower || closed > *lower;
}

std::vector<std::uint64_t> select_shipped_milestones(const MilestoneChildren& milestone_children,
                                                     std::span<const github::Issue* const> shipped) {
  std::set<std::uint64_t> numbers;
  for (const github::Issue* issue : shipped) numbers.insert(issue->number);
  std::vector<std::uint64_t> milestones;
  for (const auto& [milestone, children] : milestone_children) {
    // A Milestone already shipped is not added twice; only its listed sub-issues are checked.
    if (numbers.contains(milestone)) continue;
    const bool has_shipped_child = std::any_of(
        children.begin(), children.end(), [&](const github::Issue& child) { return numbers.contains(child.number); });
    if (has_shipped_child) milestones.push_back(milestone);
  }
  return milestones;
}

ShippedParts split_milestones(std::span<const github::Issue* const> shipped) {
  ShippedParts parts;
  for (const github::Issue* issue : shipped)
    (requests::has_label(issue->labels, requests::kMilestoneLabel) ? parts.milestones : parts.requests)
        .push_back(issue);
  return parts;
}

std::vector<const github::Issue*> collect_shipped(const std::vector<github::Issue>& issues, std::string_view upper,
                                                  std::optional<std::string_view> lower,
                                                  const std::vector<std::uint64_t>* refs,
                                                  const MilestoneChildren& milestone_children) {
  std::vector<const github::Issue*> shipped;
  std::set<std::uint64_t> taken;
  const auto take = [&](const github::Issue& issue) {
    // insert reports false for a number already taken, so each issue appears once, taken by the
    // first rule that matches it.
    if (taken.insert(issue.number).second) shipped.push_back(&issue);
  };
  for (const github::Issue& issue : issues)
    if (is_done_in_window(issue, upper, lower)) take(issue);
  if (refs != nullptr) {
    const std::set<std::uint64_t> referenced(refs->begin(), refs->end());
    for (const github::Issue& issue : issues)
      if (referenced.contains(issue.number)) take(issue);
  }
  // The Milestones are chosen once, against the issues taken so far, so a Milestone added here
  // does not in turn bring in a Milestone it belongs to.
  for (const std::uint64_t milestone : select_shipped_milestones(milestone_children, shipped)) {
    const auto found = std::find_if(issues.begin(), issues.end(),
                                    [&](const github::Issue& issue) { return issue.number == milestone; });
    // A Milestone number with no issue in the listing is skipped.
    if (found != issues.end()) take(*found);
  }
  std::stable_sort(shipped.begin(), shipped.end(), shipped_before_in_order);
  return shipped;
}

std::string render_release_body(std::span<const github::Issue* const> shipped) {
  if (shipped.empty()) return std::string(kNothingShippedBody);
  const ShippedParts parts = split_milestones(shipped);
  std::string body;
  append_release_lines(body, "Shipped Milestones:", parts.milestones);
  append_release_lines(body, "Shipped Requests:", parts.requests);
  return body;
}

Result<Lines> announce_releases(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                const std::vector<github::Release>& releases, const std::vector<github::Issue>& issues,
                                const MilestoneChildren& milestone_children, const ReleaseRefs& release_refs) {
  TRY_ASSIGN(const std::vector<board::BotPost> posts, ops.list_bot_posts(project.releases));
  std::vector<const github::Release*> ordered = select_announceable_releases(releases);
  sort_in_release_order(ordered);

  Lines lines;
  const github::Release* previous = nullptr;
  for (const github::Release* release : ordered) {
    const std::string& tag = *release->tag_name;
    // The first release has no lower bound, so it collects every Done issue closed up to its own
    // publish time.
    const std::optional<std::string_view> lower =
        previous != nullptr ? std::optional<std::string_view>(*previous->published_at) : std::nullopt;
    previous = release;
    // No entry means the commits could not be read, so only closing times and Milestones decide
    // for this release.
    const auto refs = release_refs.find(tag);
    const std::vector<const github::Issue*> shipped =
        collect_shipped(issues, *release->published_at, lower, refs != release_refs.end() ? &refs->second : nullptr,
                        milestone_children);
    const board::Card card =
        board::compose_release_card(tag, optional_release_text(release->name), optional_release_text(release->html_url),
                                    render_release_body(shipped));

    const board::BotPost* existing = release_post_for(posts, tag);
    if (existing == nullptr) {
      // An error ends the phase at once; cards already sent or edited in this loop stay, and the
      // lines gathered so far are not returned.
      TRY(ops.send_card(project.releases, card));
      lines.push_back(fmt::format("release {} announced ({} shipped)", tag, shipped.size()));
    } else if (!existing->card) {
      TRY(ops.edit_card(project.releases, existing->id, card));
      lines.push_back(fmt::format("release {} converted to a card", tag));
    } else if (!board::cards_equal(*existing->card, card)) {
      TRY(ops.edit_card(project.releases, existing->id, card));
      lines.push_back(fmt::format("release {} card refreshed", tag));
    }
  }
  return lines;
}

}  // namespace tess::reconcile
