/*
 * Reads an agent's session digest, a JSON document of turns, and collects the `#< ... #>` tags
 * written in turns newer than a cursor, raising the cursor as it goes. Turns that carry input but
 * no sequence number are kept as gaps, so their tags can be reported as unrun. Tags are searched
 * in a copy with code fences and inline code blanked out, and their text is read from the unmasked
 * input at the same offsets.
 */
#include "host/digest.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/json.hpp"
#include "core/text.hpp"

namespace tess::host {
namespace {

using json::Value;

// A member of an object, or null when the value is no object or lacks it.
const Value& member(const Value& object, const char* name) {
  // One shared null stands in for every absent member, so callers can test types without checking
  // for absence first.
  static const Value kAbsent;
  if (!object.is_object()) return kAbsent;
  const auto it = object.find(name);
  return it == object.end() ? kAbsent : *it;
}

std::optional<std::uint64_t> non_negative_integer(const Value& v) {
  // Only an unsigned JSON integer counts: a negative or fractional input_seq reads as none, and
  // the turn is then handled as if it had no sequence.
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}

// An entry's kind (the name of its first member in byte order) and that member's value.
const Value* entry_kind(const Value& entry, std::string_view* kind) {
  if (!entry.is_object() || entry.empty()) return nullptr;
  const auto first = entry.begin();  // members are kept in byte order of their names
  *kind = first.key();
  return &first.value();
}

void mask_fences(std::string& masked) {
  bool inside = false;
  std::size_t start = 0;
  while (start < masked.size()) {
    std::size_t end = masked.find('\n', start);
    // Each line's range includes its newline, so a masked line is blanked through its line break;
    // a fence left open blanks everything to the end.
    end = end == std::string::npos ? masked.size() : end + 1;
    const std::string_view line(masked.data() + start, end - start);
    const bool fence = text::trim_start(line).starts_with("```");
    if (fence || inside)
      std::fill(masked.begin() + static_cast<std::ptrdiff_t>(start), masked.begin() + static_cast<std::ptrdiff_t>(end),
                ' ');
    if (fence) inside = !inside;
    start = end;
  }
}

void mask_inline_code(std::string& masked) {
  std::size_t pos = 0;
  while ((pos = masked.find('`', pos)) != std::string::npos) {
    const std::size_t close = masked.find('`', pos + 1);
    if (close == std::string::npos) {
      ++pos;  // an unpaired backtick stays; later ones cannot pair either
      continue;
    }
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(pos),
              masked.begin() + static_cast<std::ptrdiff_t>(close) + 1, ' ');
    pos = close + 1;
  }
}

}  // namespace

std::vector<std::string> extract_tags(std::string_view input) {
  // Masking replaces bytes one for one, so every offset in `masked` is the same offset in `input`.
  std::string masked(input);
  mask_fences(masked);
  mask_inline_code(masked);

  std::vector<std::string> tags;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = masked.find("#<", pos);
    if (open == std::string::npos) break;
    const std::size_t close = masked.find("#>", open + 2);
    if (close == std::string::npos) break;
    // A tag runs to the first `#>` after its opener, so "#< a #< b #>" yields "a #< b", while "#<
    // #>" yields nothing.
    const std::string_view tag = text::trim(input.substr(open + 2, close - open - 2));
    if (!tag.empty()) tags.emplace_back(tag);
    pos = close + 2;
  }
  return tags;
}

Result<DigestScan> parse_session_digest(std::string_view digest, std::optional<std::uint64_t> cursor) {
  TRY_ASSIGN(const Value root, context(json::parse(digest), "parse digest json"));

  DigestScan scan;
  scan.cursor = cursor;
  const Value& predates = member(root, "after_predates_window");
  scan.after_predates_window = predates.is_boolean() && predates.get<bool>();

  const Value& turns = member(root, "turns");
  if (turns.is_array()) {
    for (std::size_t i = 0; i < turns.size(); ++i) {
      const Value& turn = turns[i];
      // A partial turn neither moves the cursor nor becomes a gap.
      if (const Value& partial = member(turn, "partial"); partial.is_boolean() && partial.get<bool>()) continue;
      const Value& entries = member(turn, "entries");

      if (const auto seq = non_negative_integer(member(turn, "input_seq"))) {
        if (cursor && *seq <= *cursor) {
          scan.gaps.clear();  // a turn seen before: earlier gaps lie behind the cursor
          continue;
        }
        scan.cursor = scan.cursor ? std::max(*scan.cursor, *seq) : *seq;
        if (!entries.is_array()) continue;
        for (const Value& entry : entries) {
          std::string_view kind;
          const Value* value = entry_kind(entry, &kind);
          if (value == nullptr || kind != "Agent") continue;
          const Value& text = member(*value, "text");
          if (!text.is_string()) continue;
          for (auto& tag : extract_tags(text.get_ref<const std::string&>())) scan.tags.push_back(std::move(tag));
        }
        continue;
      }

      // A turn with no input_seq and a null or missing input is passed over; one with input
      // becomes a gap, with the seq range and Agent count taken over its entries.
      const Value& input = member(turn, "input");
      if (input.is_null()) continue;
      SealedTurnGap gap;
      gap.turn = i;
      if (entries.is_array()) {
        for (const Value& entry : entries) {
          std::string_view kind;
          const Value* value = entry_kind(entry, &kind);
          if (value == nullptr) continue;
          if (kind == "Agent") ++gap.agent_entries;
          const auto seq = non_negative_integer(member(*value, "seq"));
          if (!seq) continue;
          gap.min_seq = gap.has_seqs ? std::min(gap.min_seq, *seq) : *seq;
          gap.max_seq = gap.has_seqs ? std::max(gap.max_seq, *seq) : *seq;
          gap.has_seqs = true;
        }
      }
      scan.gaps.push_back(gap);
    }
  }

  // Gaps are kept only when the cursor rose. With cursor 5 and turns [input_seq 4, sealed turn,
  // input_seq 7], the sealed turn stays a gap and the cursor becomes 7; with [sealed turn,
  // input_seq 4], the seen turn clears it.
  const bool moved = scan.cursor && (!cursor || *scan.cursor > *cursor);
  if (!moved) scan.gaps.clear();
  return scan;
}

std::string describe_sealed_gap(const SealedTurnGap& gap) {
  std::string where;
  if (!gap.has_seqs)
    where = fmt::format("turn {}", gap.turn);
  else if (gap.min_seq == gap.max_seq)
    where = fmt::format("turn {} (entry seq {})", gap.turn, gap.min_seq);
  else
    where = fmt::format("turn {} (entry seqs {}\u2013{})", gap.turn, gap.min_seq, gap.max_seq);
  // With turn 3, entry seqs 10 to 12 and two Agent entries, the text reads "turn 3 (entry seqs
  // 10–12) ... holding 2 entries of mine".
  const std::string holding =
      gap.agent_entries == 1 ? std::string("1 entry of mine") : fmt::format("{} entries of mine", gap.agent_entries);
  return fmt::format(
      "[tag] cursor advanced past {} — sealed but carrying no input_seq, holding {}; any tag written there did NOT "
      "fire, so re-issue it",
      where, holding);
}

}  // namespace tess::host
