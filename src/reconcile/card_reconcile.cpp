/*
 * Runs one card reconcile through a single-use CardRun. run() first loads what the run works from:
 * the scanned card posts into posts_ keyed by issue number, the channel's threads into archived_,
 * the roster, a Milestone parent for each sub-issue, and an index of issues by number. It then
 * hands each issue to handle(). handle() works out the target thread from the State label and
 * sorts the issue's posts. If a post already sits in the target thread, keep() refreshes it and
 * clears the duplicates; otherwise place_anew() posts a fresh card and deletes the old ones.
 * Updates notes and drop notices are only queued while issues are handled, and are sent after the
 * last issue.
 */
#include "reconcile/card_reconcile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "board/bag_line.hpp"
#include "board/board_model.hpp"
#include "board/board_scan.hpp"
#include "board/card.hpp"
#include "board/card_texts.hpp"
#include "board/links.hpp"
#include "board/mentions.hpp"
#include "board/seed_texts.hpp"
#include "config/registry.hpp"
#include "core/text.hpp"
#include "reconcile/archived_threads.hpp"
#include "reconcile/bag_folding.hpp"
#include "reconcile/drift.hpp"
#include "requests/labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::reconcile {

namespace {

// The State row a "state:" label names: the label begins "state:" exactly;
// the rest, trimmed, is a State word in any ASCII case.
const requests::StateRow* state_thread_row(std::string_view label) {
  // The prefix must match as written. Only the word after it is compared ignoring ASCII case, so
  // "state:  word " trims to "word" and matches a row whose word differs from it only in case.
  if (!text::starts_with(label, requests::kStatePrefix)) return nullptr;
  const std::string_view word = text::trim(label.substr(requests::kStatePrefix.size()));
  // Rows are tried in table order and the first match wins.
  for (const requests::StateRow& row : requests::kStateTable)
    if (text::ascii_iequals(word, row.word)) return &row;
  return nullptr;
}

// An empty label list gives false; any label name that starts with the prefix gives true.
bool has_label_in_namespace(std::span<const github::Label> labels, std::string_view prefix) {
  return std::any_of(labels.begin(), labels.end(),
                     [&](const github::Label& l) { return text::starts_with(l.name, prefix); });
}

// Issues without a creation time first, then by that text byte for byte
// (time order for GitHub's fixed-width times), ties by number.
std::vector<const github::Issue*> issues_in_creation_order(const std::vector<github::Issue>& issues) {
  std::vector<const github::Issue*> order;
  order.reserve(issues.size());
  for (const github::Issue& issue : issues) order.push_back(&issue);
  std::sort(order.begin(), order.end(), [](const github::Issue* a, const github::Issue* b) {
    // An issue with no creation time sorts before any issue that has one. For example, #7 with no
    // time comes before #2 with a time, and two issues with the same time, or with none, fall back
    // to number order.
    if (a->created_at.has_value() != b->created_at.has_value()) return !a->created_at.has_value();
    if (a->created_at && *a->created_at != *b->created_at) return *a->created_at < *b->created_at;
    return a->number < b->number;
  });
  return order;
}

std::string refresh_parts_text(const std::vector<std::string>& words) {
  // An empty diff still reports "shape", so the note never shows empty parentheses. Otherwise the
  // changed parts are joined, for example {a, b} gives "a+b".
  return words.empty() ? std::string("shape") : fmt::format("{}", fmt::join(words, "+"));
}

// The state of one run; nothing outlives it.
class CardRun {
 public:
  // Only references are held, so ops and context must outlive the run.
  CardRun(const board::DiscordOps& ops, const PhaseContext& context) : ops_(ops), context_(context) {}

  Result<Lines> run(const std::vector<github::Issue>& issues, std::uint64_t owner_user_id,
                    const MilestoneChildren& children) {
    // A failed scan ends the run before any write. The scan's own notes become the first of the
    // run's notes.
    TRY_ASSIGN(board::BoardScan scan, board::scan_board_posts(ops_, context_.project));
    posts_ = std::move(scan.posts);
    notes_ = std::move(scan.notes);

    TRY_ASSIGN(const std::vector<board::ThreadInfo> threads, ops_.list_threads(context_.project.channel_id));
    // Every later ensure_unarchived call consults this record of which threads are archived.
    archived_.emplace(threads);

    // An unreadable roster leaves roster_ empty. The Bag helpers then keep carried lines as
    // parsed, so the run does not fail.
    roster_ = board::read_roster(ops_, context_.project, owner_user_id);
    if (!roster_)
      notes_.push_back(fmt::format("{}: tessarist roster unreadable — bags left untouched this cycle",
                                   context_.project.channel_name));

    children_ = &children;
    for (const auto& [milestone, subs] : children) {
      for (const github::Issue& sub : subs) {
        auto [at, added] = parent_.try_emplace(sub.number, milestone);
        // A sub-issue listed by several Milestones takes the smallest number, so the result does
        // not depend on map order. For example, a sub-issue listed under 12 and 9 records 9.
        if (!added) at->second = std::min(at->second, milestone);
      }
    }
    // try_emplace keeps the first issue when a number repeats.
    for (const github::Issue& issue : issues) by_number_.try_emplace(issue.number, &issue);

    // The first issue that fails ends the run, and later issues are not handled.
    for (const github::Issue* issue : issues_in_creation_order(issues)) TRY(handle(*issue));

    note_posts_left_alone();
    // The Updates thread is unarchived once, before all its notes. Each note is then a separate
    // message, in the order it was queued.
    if (!updates_.empty()) {
      TRY(archived_->ensure_unarchived(ops_, context_.project.updates,
                                       thread_label(context_.project.channel_name, "Updates"), notes_));
      for (const std::string& note : updates_) TRY(ops_.send_text(context_.project.updates, note));
    }
    // Drop notices go to the Project channel itself, after the Updates notes.
    for (const std::string& notice : drop_notices_) TRY(ops_.send_text(context_.project.channel_id, notice));
    return std::move(notes_);
  }

 private:
  // Where an issue's card belongs: the thread's name, its id, and whether Bag rules apply there.
  struct Placement {
    std::string_view name;
    std::uint64_t id = 0;
    bool bag = false;  // a Request in Backlog or Eval
  };

  std::optional<std::uint64_t> thread_id_of(std::string_view name) const {
    // Milestone threads come from fixed project fields. Every other name goes through the
    // project's State thread lookup, which may find nothing.
    if (name == requests::kActiveMilestonesThread) return context_.project.active_milestones;
    if (name == requests::kInactiveMilestonesThread) return context_.project.inactive_milestones;
    return board::state_thread_id(context_.project, name);
  }

  std::string label_of(std::string_view thread_name) const {
    return thread_label(context_.project.channel_name, thread_name);
  }

  Status ensure_unarchived(std::uint64_t thread_id, std::string_view thread_name) {
    return archived_->ensure_unarchived(ops_, thread_id, label_of(thread_name), notes_);
  }

  board::Card compose(const github::Issue& issue, bool milestone) const {
    if (milestone) {
      // A Milestone card lists its sub-issues from children_, or none when the Milestone has no
      // entry there.
      const auto subs = children_->find(issue.number);
      return board::compose_milestone_card(
          context_.project.project.owner(), context_.project.project.repo(), issue,
          subs == children_->end() ? std::span<const github::Issue>{} : std::span<const github::Issue>(subs->second));
    }
    const github::Issue* parent = nullptr;
    // A Request card gets its parent only when that Milestone is also among this cycle's issues;
    // otherwise the parent is null.
    if (const auto p = parent_.find(issue.number); p != parent_.end()) {
      if (const auto found = by_number_.find(p->second); found != by_number_.end()) parent = found->second;
    }
    return board::compose_request_card(context_.project.project.owner(), context_.project.project.repo(), issue,
                                       parent);
  }

  Status handle(const github::Issue& issue) {
    const std::uint64_t number = issue.number;
    const bool milestone = requests::has_label(issue.labels, requests::kMilestoneLabel);
    // A non-Milestone issue carrying any label in the kind namespace is left off the board, with
    // no note.
    if (!milestone && has_label_in_namespace(issue.labels, requests::kKindPrefix)) return {};
    // Only the first State label counts; any later ones are ignored.
    const github::Label* state = requests::first_state_label(issue.labels);
    if (state == nullptr) {
      notes_.push_back(fmt::format("#{}: no state label — skipped", number));
      return {};
    }
    // A Request with no type label is still boarded; a note only points at the missing label.
    if (!milestone && !has_label_in_namespace(issue.labels, requests::kTypePrefix))
      notes_.push_back(fmt::format(
          "#{}: no type label — boarded, but Eval cannot choose what to do with it (fill with: type #{} <TYPE>)",
          number, number));
    const std::optional<std::string_view> thread =
        milestone ? resolve_milestone_thread(state->name) : resolve_request_thread(state->name);
    if (!thread) {
      notes_.push_back(fmt::format("#{}: unknown {} — skipped", number, state->name));
      return {};
    }
    const std::optional<std::uint64_t> thread_id = thread_id_of(*thread);
    // A State whose thread has no id in the project is skipped, with no note.
    if (!thread_id) return {};

    // Bag rules apply only to Requests, and only in a bag thread; Milestones never get them.
    const Placement target{*thread, *thread_id, !milestone && board::is_bag_thread(*thread)};
    board::Card composed = compose(issue, milestone);

    std::vector<board::BoardPost> posts;
    if (auto found = posts_.find(number); found != posts_.end()) {
      // The posts are moved out of posts_, so that note_posts_left_alone later sees only the
      // numbers no issue claimed.
      posts = std::move(found->second);
      posts_.erase(found);
    }

    // The keeper is the oldest post in the target thread; the last post takes its place.
    std::optional<std::size_t> keeper_at;
    for (std::size_t i = 0; i < posts.size(); ++i) {
      if (posts[i].thread_id != target.id) continue;
      if (!keeper_at || posts[i].message_id < posts[*keeper_at].message_id) keeper_at = i;
    }
    // With no post in the target thread, every post the issue has elsewhere counts as old and gets
    // replaced.
    if (!keeper_at) return place_anew(issue, target, std::move(composed), posts);
    board::BoardPost keeper = std::move(posts[*keeper_at]);
    // Swap-removal leaves the remaining posts as duplicates in no fixed order. For example, posts
    // [A, B, C] with keeper A leave duplicates [C, B].
    if (*keeper_at + 1 != posts.size()) posts[*keeper_at] = std::move(posts.back());
    posts.pop_back();
    return keep(issue, target, composed, keeper, posts);
  }

  Status keep(const github::Issue& issue, const Placement& target, const board::Card& composed,
              const board::BoardPost& keeper, const std::vector<board::BoardPost>& duplicates) {
    const std::uint64_t number = issue.number;
    KeeperBags plan;
    // Only a bag placement reads reactions. Elsewhere the desired card is the composed one as is,
    // and the plan's lists stay empty.
    if (target.bag) {
      TRY_ASSIGN(plan, plan_keeper_bags(ops_, keeper, composed, roster_, context_.bot_user_id));
    } else {
      plan.desired = composed;
    }

    // A keeper whose card parsed and already matches needs no edit, and its drift record is
    // cleared.
    if (keeper.card && board::cards_equal(*keeper.card, plan.desired)) {
      context_.drift.clear(context_.project.channel_id, number);
    } else {
      TRY(ensure_unarchived(target.id, target.name));
      TRY(ops_.edit_card(keeper.thread_id, keeper.message_id, plan.desired));
      // A keeper card that did not parse is reported as a shape change.
      const std::string parts =
          keeper.card ? refresh_parts_text(board::card_diff(plan.desired, *keeper.card)) : std::string("shape");
      notes_.push_back(fmt::format("#{} refreshed in {} ({})", number, target.name, parts));
      // record may hand back a warning line, which joins the notes.
      if (auto warning =
              context_.drift.record(context_.project.channel_id, number, issue.updated_at, parts, target.name))
        notes_.push_back(std::move(*warning));
    }

    for (const board::BoardPost& duplicate : duplicates) {
      // Each duplicate's thread is unarchived before its delete, and the duplicates go only after
      // the keeper is settled.
      TRY(ensure_unarchived(duplicate.thread_id, duplicate.thread_name));
      TRY(ops_.delete_message(duplicate.thread_id, duplicate.message_id));
      notes_.push_back(fmt::format("#{} duplicate cleared from {}", number, duplicate.thread_name));
    }

    // This runs for every keeper, not only bag ones: write_keeper_bags uses bag_thread to decide
    // which writes apply.
    return write_keeper_bags(ops_, keeper, number, target.bag, plan, label_of(target.name), *archived_, notes_);
  }

  // The card is posted in its thread before its old posts go, so that a
  // failed post leaves the old ones, and the Bags they show, for the next run.
  Status place_anew(const github::Issue& issue, const Placement& target, board::Card composed,
                    const std::vector<board::BoardPost>& old_posts) {
    const std::uint64_t number = issue.number;
    std::vector<std::uint64_t> carried;
    // Holders are taken from the first old post only. With no old posts, nobody is carried.
    if (!old_posts.empty()) {
      TRY_ASSIGN(carried, holders_to_carry(ops_, old_posts.front(), roster_, context_.bot_user_id));
    }
    // Carried holders are drawn into the card only in a bag thread. Moving to any other thread
    // drops them, and that drop is noticed further down.
    if (target.bag && !carried.empty()) composed = board::render_carried_post(std::move(composed), carried);

    TRY(ensure_unarchived(target.id, target.name));
    TRY_ASSIGN(const std::uint64_t message_id, ops_.send_card(target.id, composed));
    // A card that was just sent has no reactions, so passing empty reactions always places the
    // seed.
    if (target.bag) TRY(ensure_bag_seed(ops_, {}, target.id, message_id));

    for (const board::BoardPost& old : old_posts) {
      TRY(ensure_unarchived(old.thread_id, old.thread_name));
      // Old posts go only after the send and seed succeeded. A failure partway leaves the
      // remaining old posts for the next run.
      TRY(ops_.delete_message(old.thread_id, old.message_id));
    }

    const std::string card_link = board::message_link(context_.guild_id, target.id, message_id);
    // "[#{n}]({card link}) | {title}" and the move; a long title is shortened.
    const auto update_note = [&](std::string_view move) {
      // The link prefix, the escaped and shortened title, and the move text are fitted together
      // under Discord's message limit.
      return board::fit_text({fmt::format("[#{}]({}) | ", number, card_link),
                              board::shortened(board::escape_link_title(issue.title)), move},
                             board::kMessageLimit);
    };
    if (old_posts.empty()) {
      notes_.push_back(fmt::format("#{} posted in {}", number, target.name));
      updates_.push_back(update_note(fmt::format(" — now {}", target.name)));
      return {};
    }
    // Only the first old post's thread names the move, even when old posts sat in several threads.
    const std::string_view from = old_posts.front().thread_name;
    notes_.push_back(fmt::format("#{} relocated {} → {}", number, from, target.name));
    // The drop notice mentions every carried holder and is dated by the context's clock at the
    // time of the move.
    if (!target.bag && !carried.empty()) {
      notes_.push_back(fmt::format("#{} dropped from every bag leaving {}", number, from));
      drop_notices_.push_back(board::render_bag_drop_notice(
          number, card_link, issue.title, from, board::format_mentions(carried), unix_seconds(context_.clock.now())));
    }
    updates_.push_back(update_note(fmt::format(" — {} → {}", from, target.name)));
    return {};
  }

  // Posts whose number matched no handled issue stay where they are.
  void note_posts_left_alone() {
    std::vector<std::uint64_t> numbers;
    numbers.reserve(posts_.size());
    for (const auto& [number, posts] : posts_) numbers.push_back(number);
    // Sorting gives the notes a fixed order, whatever the hash map's order.
    std::sort(numbers.begin(), numbers.end());
    for (const std::uint64_t number : numbers) {
      for (const board::BoardPost& post : posts_.at(number))
        notes_.push_back(fmt::format("{}/{}: post for #{} has no matching issue — left alone",
                                     context_.project.channel_name, post.thread_name, number));
    }
  }

  const board::DiscordOps& ops_;
  const PhaseContext& context_;

  // Scanned posts by issue number. handle() removes the posts it claims, so at the end only
  // unclaimed ones remain.
  std::unordered_map<std::uint64_t, std::vector<board::BoardPost>> posts_;
  Lines notes_;
  // Empty until run() lists the threads; every unarchive goes through it.
  std::optional<ArchivedThreads> archived_;
  std::optional<std::vector<std::uint64_t>> roster_;
  // Set in run() before any issue is handled, and read by compose().
  const MilestoneChildren* children_ = nullptr;
  std::unordered_map<std::uint64_t, std::uint64_t> parent_;  // sub-issue -> smallest Milestone listing it
  std::unordered_map<std::uint64_t, const github::Issue*> by_number_;
  // Lines for the Updates thread, sent after every issue is handled.
  Lines updates_;
  // Notices for the Project channel, sent after the Updates notes.
  Lines drop_notices_;
};

}  // namespace

std::optional<std::string_view> resolve_request_thread(std::string_view state_label) {
  const requests::StateRow* row = state_thread_row(state_label);
  // Requests and Milestones share the row lookup but read different columns, so one State may send
  // them to different threads.
  return row ? std::optional(row->thread) : std::nullopt;
}

std::optional<std::string_view> resolve_milestone_thread(std::string_view state_label) {
  const requests::StateRow* row = state_thread_row(state_label);
  return row ? std::optional(row->milestone_thread) : std::nullopt;
}

Result<Lines> reconcile_project(const board::DiscordOps& ops, const PhaseContext& context) {
  // A fresh CardRun per call, so no state carries over from one cycle to the next.
  CardRun run(ops, context);
  return run.run(context.truth.issues, context.owner_user_id, context.truth.milestone_children);
}

}  // namespace tess::reconcile
