#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"
#include "github/records.hpp"
#include "reconcile/github_truth.hpp"
#include "reconcile/phases.hpp"

// One card per published release in a Project's Releases thread, listing the
// Milestones and Requests the release shipped. A Request ships with a release
// when the release's commits reference it, or when it was closed as Done
// after the previous release was published and no later than this one.
// Everything comes from the cycle's GitHub snapshot; nothing is written to
// GitHub.
namespace tess::reconcile {

// Whether the issue was closed as Done within (lower, upper]: it has a
// closing time, its first "state:" label is exactly "state: DONE", and its
// closing time is not after `upper` and, with a `lower`, after it. Times are
// compared as text, byte by byte.
bool is_done_in_window(const github::Issue& issue, std::string_view upper, std::optional<std::string_view> lower);

// The Milestones not yet in `shipped` that have a sub-issue in it, in the
// map's order.
std::vector<std::uint64_t> select_shipped_milestones(const MilestoneChildren& milestone_children,
                                                     std::span<const github::Issue* const> shipped);

struct ShippedParts {
  std::vector<const github::Issue*> milestones;  // labelled exactly "kind: MILESTONE"
  std::vector<const github::Issue*> requests;    // every other issue
};
// The shipped list split by kind, each part in the list's order.
ShippedParts split_milestones(std::span<const github::Issue* const> shipped);

// What a release whose window is (lower, upper] shipped, each issue once, in
// shipped order (closed ones by closing time, then the open ones; ties by
// number): the issues closed as Done in the window, then those its commits
// reference (`refs`, none when they could not be read), then the Milestones
// that any of these belong to. Numbers that match no issue are ignored.
std::vector<const github::Issue*> collect_shipped(const std::vector<github::Issue>& issues, std::string_view upper,
                                                  std::optional<std::string_view> lower,
                                                  const std::vector<std::uint64_t>* refs,
                                                  const MilestoneChildren& milestone_children);

// The card's text: "Shipped Milestones:" and "Shipped Requests:" with one
// "- [#{n}]({url}) | {title}" line per issue, the parts apart by a blank line;
// "(no tracked Requests in this release)" when nothing shipped.
std::string render_release_body(std::span<const github::Issue* const> shipped);

// For every announceable release in release order: composes its card and
// compares it with the newest post of the Releases thread announcing its tag.
// An equal card costs nothing; a plain-text post is turned into the card
// ("release {tag} converted to a card"), a different card is replaced
// ("release {tag} card refreshed"), and with no post a card is sent ("release
// {tag} announced ({n} shipped)"). The thread is listed once. The first
// failing board call ends the phase with its error, unchanged.
Result<Lines> announce_releases(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                const std::vector<github::Release>& releases, const std::vector<github::Issue>& issues,
                                const MilestoneChildren& milestone_children, const ReleaseRefs& release_refs);

}  // namespace tess::reconcile
