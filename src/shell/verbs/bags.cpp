/*
 * Answers the `bags` verb from the Bag index stored under the config dir, without querying GitHub.
 * run_bags_verb checks the binding, reads the index and passes it to render_bags_answer with
 * "owner/repo" as the project key. The answer is either a pretty JSON object or a text report
 * whose grouping depends on whether all holdings share one holder and one State. format_as_of
 * renders the index time as a UTC timestamp.
 */
#include "shell/verbs/bags.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/civil_date.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "shell/context.hpp"

namespace tess::shell {
namespace {

using board::IndexEntry;
using board::Tessarist;

// The Project's list as the JSON answer shows it; keys in byte order.
json::Value entries_value(const std::vector<IndexEntry>& entries) {
  // Each entry becomes one object carrying its holders as an array of id/name objects.
  json::Value list = json::Value::array();
  for (const auto& e : entries) {
    json::Value holders = json::Value::array();
    for (const auto& t : e.tessarists) holders.push_back({{"id", t.id}, {"name", t.name}});
    list.push_back({{"number", e.number},
                    {"title", e.title},
                    {"state", e.state},
                    {"issue_url", e.issue_url},
                    {"tessarists", std::move(holders)}});
  }
  return list;
}

std::string entry_line(std::string_view indent, const IndexEntry& e) {
  return fmt::format("\n{}#{} {} — {}", indent, e.number, e.title, e.issue_url);
}

}  // namespace

std::string run_bags_verb(ShellContext& context, std::string_view rest) {
  bool json = false;
  // "--json" may appear anywhere among the words; every other word is ignored.
  for (const auto word : text::split_tokens(rest)) json = json || word == "--json";
  if (!context.binding) return "bags needs a bound repo — confirm one with: bind-repo <owner/repo>";

  // An error means the index exists but cannot be read. An empty value means no index has been
  // written yet.
  auto index = board::read_bag_index(context.config_dir);
  if (!index) return "bags: the index on this node is unreadable: " + index.error().full();
  if (!*index)
    return "bags: the Hub Daemon has not written a Bag index on this node yet — it writes one each reconcile cycle. "
           "Check `daemon status`; if the daemon is down, that is the answer.";
  const std::string project = fmt::format("{}/{}", context.binding->repo_owner, context.binding->repo_name);
  return render_bags_answer(**index, project, json);
}

// Milliseconds are truncated. For example, 90061000 ms is 90061 s, which is day 1 with 3661 s into
// it, giving "1970-01-02T01:01:01Z".
std::string format_as_of(std::uint64_t as_of_ms) {
  const std::uint64_t seconds = as_of_ms / 1000;
  const std::uint64_t of_day = seconds % 86400;
  const CivilDate date = civil_from_days(static_cast<std::int64_t>(seconds / 86400));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

std::string render_bags_answer(const board::BagIndex& index, std::string_view project, bool json) {
  // A static empty list lets a project missing from the index be handled by the same code as an
  // empty one.
  static const std::vector<IndexEntry> kNone;
  const auto found = index.projects.find(std::string(project));
  const std::vector<IndexEntry>& entries = found == index.projects.end() ? kNone : found->second;
  const std::string as_of = format_as_of(index.as_of_ms);

  if (json) {
    // "live" is always false, because the index is a snapshot.
    const json::Value value = {{"as_of", as_of},
                               {"as_of_ms", index.as_of_ms},
                               {"bagged", entries_value(entries)},
                               {"live", false},
                               {"project", std::string(project)}};
    auto text = json::dump_pretty_strict(value);
    // If serialisation fails, the error text itself becomes the answer.
    return text ? std::move(*text) : text.error().full();
  }

  if (entries.empty())
    return fmt::format("Bagged Requests in {} — none, as of {} (the daemon's last cycle; not live)", project, as_of);

  // A Holding pairs one holder with one entry. An entry held by two Tessarists yields two
  // holdings, so the count printed below counts holder–entry pairs.
  struct Holding {
    const Tessarist* holder;
    const IndexEntry* entry;
  };
  std::vector<Holding> holdings;
  for (const auto& e : entries)
    for (const auto& t : e.tessarists) holdings.push_back({&t, &e});

  std::string out = fmt::format("Bagged Requests in {}\n{} bagged, as of {} (the daemon's last cycle; not live)",
                                project, holdings.size(), as_of);
  // Entries exist here, but none has a holder.
  if (holdings.empty()) return out + "\nno entry names a holder";

  bool one_holder = true;
  bool one_state = true;
  // Holders are compared by id, not by name.
  for (const auto& h : holdings) {
    one_holder = one_holder && h.holder->id == holdings.front().holder->id;
    one_state = one_state && h.entry->state == holdings.front().entry->state;
  }
  if (one_holder) out += "\nall bagged by " + holdings.front().holder->name;
  if (one_state) out += "\nall in " + holdings.front().entry->state;
  if (one_holder && one_state) {
    // With one holder and one State, both are named above, so a flat list of entries follows.
    for (const auto& h : holdings) out += entry_line("  ", *h.entry);
    return out;
  }

  // Holders in order of first appearance, each shown with its first name.
  std::vector<const Tessarist*> holders;
  for (const auto& h : holdings) {
    bool known = false;
    for (const auto* seen : holders) known = known || seen->id == h.holder->id;
    if (!known) holders.push_back(h.holder);
  }
  for (const auto* holder : holders) {
    // With a single holder, its name was already printed above, so no per-holder heading is added.
    if (!one_holder) out += "\n" + holder->name;
    std::vector<const IndexEntry*> held;
    for (const auto& h : holdings)
      if (h.holder->id == holder->id) held.push_back(h.entry);
    if (one_state) {
      for (const auto* e : held) out += entry_line("  ", *e);
      continue;
    }
    // States appear in the order they are first seen for this holder. For example, #1 wip, #2 eval
    // and #3 wip give "wip" with #1 and #3, then "eval" with #2.
    std::vector<const std::string*> states;
    for (const auto* e : held) {
      bool known = false;
      for (const auto* s : states) known = known || *s == e->state;
      if (!known) states.push_back(&e->state);
    }
    for (const auto* state : states) {
      out += "\n  " + *state;
      for (const auto* e : held)
        if (e->state == *state) out += entry_line("    ", *e);
    }
  }
  return out;
}

}  // namespace tess::shell
