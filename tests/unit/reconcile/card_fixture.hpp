/*
 * Shared helpers for the card reconcile tests: fixed guild and owner ids and a start time, a
 * builder for GitHub issues, a read/write split of board operations, and CardBoardFixture. The
 * fixture keeps an in-memory board with one project, the issues and Milestone children a test sets
 * up, a manual clock and a drift detector. run hands copies of the issues and children to
 * reconcile_project together with those long-lived parts, so each run sees the board as the last
 * one left it. Tests add issues, optionally post cards as an earlier run would, call run or
 * run_ok, then read posts, reactions and the recorded calls, clearing calls between runs to see
 * one run alone.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/card.hpp"
#include "board/card_texts.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "github/records.hpp"
#include "reconcile/card_reconcile.hpp"
#include "reconcile/drift.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile::test {

using Strings = std::vector<std::string>;
using U64s = std::vector<std::uint64_t>;

// Guild id used in every card link the runs build.
inline constexpr std::uint64_t kCardGuild = 10;
// User id of the owner; it shows in carried lines as <@500>.
inline constexpr std::uint64_t kCardOwner = 500;
// 2026-01-01T00:00:00Z
inline const SystemTime kCardStart = SystemTime{} + std::chrono::seconds(1767225600);

// Builds an open issue the way GitHub would hand it over, with uncoloured labels in the given
// order; created_at may be nullopt, and updated_at is fixed so a test that changes it also changes
// the card's footer.
inline github::Issue make_issue(std::uint64_t number, std::string title, std::vector<std::string> labels,
                                std::optional<std::string> created_at = "2025-01-01T00:00:00Z") {
  github::Issue issue;
  // Ids differ from numbers: issue 9 gets id 70009.
  issue.id = 70000 + number;
  issue.number = number;
  issue.title = std::move(title);
  issue.state = "open";
  for (std::string& name : labels) issue.labels.push_back(github::Label{std::move(name), std::nullopt});
  issue.created_at = std::move(created_at);
  issue.updated_at = "2025-06-01T00:00:00Z";
  issue.html_url = fmt::format("https://github.com/acme/widgets/issues/{}", number);
  return issue;
}

// The operations that change the board.
inline bool is_board_write(std::string_view op) { return !(op.starts_with("list_") || op == "resolve_display_names"); }

// One Project on an in-memory board with its issues as GitHub would hand
// them to a card run.
class CardBoardFixture {
 public:
  // guild is declared before project, so it is built first and add_project can create the project
  // on it.
  CardBoardFixture() : project(add_project(guild, "acme/widgets")) {}

  // Returns the stored copy; the reference holds only until the next add, as push_back may
  // reallocate.
  github::Issue& add(github::Issue issue) {
    issues.push_back(std::move(issue));
    return issues.back();
  }
  // Linear search by number: the first match, or nullptr when no issue has that number.
  github::Issue* issue(std::uint64_t number) {
    auto found = std::find_if(issues.begin(), issues.end(), [&](const github::Issue& i) { return i.number == number; });
    return found == issues.end() ? nullptr : &*found;
  }
  // Replaces all labels of an issue; the number must already have been added.
  void relabel(std::uint64_t number, std::vector<std::string> labels) {
    github::Issue* i = issue(number);
    i->labels.clear();
    for (std::string& name : labels) i->labels.push_back(github::Label{std::move(name), std::nullopt});
  }

  // Each run copies the current issues and children into a fresh truth, so relabels and edits made
  // between runs show up, while the board, clock and drift detector carry over from run to run.
  // The config dir, bag index and seed mints come from the LonePhase.
  Result<Lines> run() {
    LonePhase lone;
    lone.truth.issues = issues;
    lone.truth.milestone_children = children;
    // The fixture's own clock and drift detector, which its tests set and read.
    const PhaseContext context{.project = project,
                               .truth = lone.truth,
                               .guild_id = kCardGuild,
                               .owner_user_id = kCardOwner,
                               .bot_user_id = fakes::MemoryBoard::kBotUserId,
                               .clock = clock,
                               .drift = drift,
                               .config_dir = lone.config_dir,
                               .bag_index = lone.bag_index,
                               .seed_mints = lone.seed_mints};
    return reconcile_project(guild, context);
  }
  // A run that must succeed; its notes.
  Strings run_ok() {
    // A failed run is reported with the error's full text and yields no notes, so the test goes on
    // with an empty list.
    auto notes = run();
    if (!notes) {
      ADD_FAILURE() << notes.error().full();
      return {};
    }
    return *notes;
  }

  // Makes users Tessarists of the Project.
  void grant_tessarists(const U64s& users) {
    // The role is made once per fixture, named tessarist: plus the project's legacy_name; zero
    // means not made yet. Each user is added as a member before the role is granted.
    if (role_ == 0) role_ = guild.add_role("tessarist:" + project.legacy_name);
    for (const std::uint64_t user : users) {
      guild.add_member(user);
      guild.grant_role(user, role_);
    }
  }

  // The recorded calls that change the board, in call order.
  std::vector<fakes::MemoryBoard::Call> writes() const {
    std::vector<fakes::MemoryBoard::Call> out;
    for (auto& call : guild.calls())
      if (is_board_write(call.op)) out.push_back(call);
    return out;
  }
  // Every recorded op name in call order, reads included.
  Strings ops_called() const {
    Strings out;
    for (auto& call : guild.calls()) out.push_back(call.op);
    return out;
  }

  // The bot's posts of a thread, oldest first.
  std::vector<fakes::MemoryBoard::Message> posts_in(std::uint64_t thread) const {
    // Keeps only messages written by the bot with type 0, so other posts in the thread are
    // ignored.
    std::vector<fakes::MemoryBoard::Message> out;
    for (auto& m : guild.messages(thread))
      if (m.author_id == fakes::MemoryBoard::kBotUserId && m.type == 0) out.push_back(m);
    return out;
  }
  Strings texts_in(std::uint64_t thread) const {
    Strings out;
    for (auto& m : posts_in(thread)) out.push_back(m.content);
    return out;
  }

  // The user ids who reacted with the emoji on the message.
  U64s reactors(std::uint64_t thread, std::uint64_t message, std::string_view emoji) const {
    // Empty when the message is gone or has no reaction with that emoji.
    const auto m = guild.message(thread, message);
    if (!m) return {};
    for (auto& r : m->reactions)
      if (r.emoji == emoji) return r.users;
    return {};
  }

  board::Card request_card(const github::Issue& issue, const github::Issue* parent = nullptr) const {
    // Composes the card a run would post for the issue in this fixture's repo, naming the parent
    // Milestone when one is given.
    return board::compose_request_card("acme", "widgets", issue, parent);
  }

  // A card for the issue posted by the bot, as an earlier run would have left it.
  std::uint64_t post_card(std::uint64_t thread, const board::Card& card, bool seed = false) {
    // Posted with empty text and the card as its body; seed adds the bot's own 🎒 reaction, as runs
    // leave on Backlog and Eval cards.
    const std::uint64_t id = guild.post(thread, fakes::MemoryBoard::kBotUserId, "", 0, card);
    if (seed) guild.react(thread, id, fakes::MemoryBoard::kBotUserId, "🎒");
    return id;
  }

  fakes::MemoryBoard guild;
  board::ProjectBoard project;
  std::vector<github::Issue> issues;
  // Milestone number to its sub-issues, as handed to each run.
  MilestoneChildren children;
  fakes::ManualClock clock{kCardStart};
  DriftDetector drift;  // the fixture's runs are one daemon's cycles

 private:
  // Id of the Tessarist role; zero until grant_tessarists first makes it.
  std::uint64_t role_ = 0;
};

}  // namespace tess::reconcile::test
