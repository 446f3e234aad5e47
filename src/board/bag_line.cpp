#include "board/bag_line.hpp"

#include <algorithm>

#include "board/card.hpp"
#include "board/mentions.hpp"
#include "core/decimal.hpp"
#include "requests/lines.hpp"

namespace tess::board {
namespace {

// Where the first blank line's break begins: the line break ("\n" or
// "\r\n") before the first line that is empty once its one trailing "\r" is
// dropped, which is how the lines are split. Both forms count alike, so a
// description written with "\r\n" has its paragraphs where one written with
// "\n" has them. The text's last line counts too when it is a lone "\r":
// written back before a carried line, it would be a blank line. npos when
// there is none.
std::size_t paragraph_break(std::string_view description) {
  for (std::size_t at = description.find('\n'); at != std::string_view::npos; at = description.find('\n', at + 1)) {
    const std::string_view next = description.substr(at + 1);
    if (next.starts_with('\n') || next.starts_with("\r\n") || next == "\r")
      return at > 0 && description[at - 1] == '\r' ? at - 1 : at;
  }
  return std::string_view::npos;
}

// The lines of the text before `split` (a paragraph_break() result), split
// as the whole text is: at "\n", with one trailing "\r" off every line and no
// empty line after a final "\n". A paragraph that ends at a blank line has
// already left its last line's break, "\r" included, to the text after it, so
// only one that runs to the end of the text still has a "\r" to take off its
// last line (taking another would make a line of "\r\r" blank).
std::vector<std::string_view> paragraph_lines(std::string_view description, std::size_t split) {
  const std::string_view paragraph = description.substr(0, split);
  auto lines = requests::split_lines(paragraph);
  if (split == std::string_view::npos && !lines.empty() && !paragraph.ends_with('\n') && lines.back().ends_with('\r'))
    lines.back().remove_suffix(1);
  return lines;
}

// The line break to write after `written`: "\n", or "\r\n" when its last line
// itself ends in "\r", which a bare "\n" would take off again when the text is
// read back (a line of one "\r" would come back blank and end the paragraph).
std::string_view line_break_after(std::string_view written) { return written.ends_with('\r') ? "\r\n" : "\n"; }

bool is_carried_line(std::string_view line) { return line.starts_with(kCarriedPrefix); }

std::vector<std::uint64_t> sorted_unique(std::vector<std::uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool holds(std::span<const std::uint64_t> ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The ids of `ids` not in `other`, keeping their order.
std::vector<std::uint64_t> without(std::span<const std::uint64_t> ids, std::span<const std::uint64_t> other) {
  std::vector<std::uint64_t> out;
  for (const std::uint64_t id : ids)
    if (!holds(other, id)) out.push_back(id);
  return out;
}

std::vector<std::uint64_t> roster_set(std::span<const std::uint64_t> ids, std::span<const std::uint64_t> roster) {
  return sorted_unique(retain_roster_ids(ids, roster));
}

}  // namespace

std::vector<std::uint64_t> parse_carried(std::string_view description) {
  std::vector<std::uint64_t> ids;
  for (const std::string_view line : paragraph_lines(description, paragraph_break(description))) {
    if (!is_carried_line(line)) continue;
    std::size_t pos = 0;
    while (true) {
      const std::size_t open = line.find("<@", pos);
      if (open == std::string_view::npos) break;
      const std::size_t close = line.find('>', open + 2);
      if (close == std::string_view::npos) break;
      if (const auto id = parse_u64_decimal(line.substr(open + 2, close - open - 2))) ids.push_back(*id);
      pos = close + 1;
    }
    break;  // only the first carried line counts
  }
  return sorted_unique(std::move(ids));
}

std::string render_carried_line(std::span<const std::uint64_t> ids) {
  const auto unique = sorted_unique({ids.begin(), ids.end()});
  std::string line(kCarriedPrefix);
  line += ' ';
  bool first = true;
  for (const auto& mention : format_mentions(unique)) {
    if (!first) line += ' ';
    line += mention;
    first = false;
  }
  return line;
}

std::string render_carried_description(std::string_view description, std::span<const std::uint64_t> ids) {
  const std::size_t split = paragraph_break(description);

  std::string others;  // the first paragraph's other lines
  bool first = true;
  for (const std::string_view line : paragraph_lines(description, split)) {
    if (is_carried_line(line)) continue;
    if (!first) others += line_break_after(others);
    others += line;
    first = false;
  }
  const std::string carried =
      ids.empty() ? std::string() : std::string(first ? "" : line_break_after(others)) + render_carried_line(ids);
  const std::string_view rest = split != std::string_view::npos ? description.substr(split) : std::string_view();
  // A card already at its limit: the other texts give way, the carried line stays whole.
  return fit_text({shortened(others), carried, shortened(rest)}, kDescriptionLimit);
}

std::vector<std::uint64_t> retain_roster_ids(std::span<const std::uint64_t> ids,
                                             std::span<const std::uint64_t> roster) {
  std::vector<std::uint64_t> kept;
  for (const std::uint64_t id : ids)
    if (holds(roster, id)) kept.push_back(id);
  return kept;
}

BagDiff diff_bag_carriers(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                          std::span<const std::uint64_t> roster) {
  auto current = roster_set(first, roster);
  auto added = without(current, roster_set(second, roster));
  return BagDiff{std::move(added), std::move(current)};
}

BagMerge merge_bag_carriers(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                            std::span<const std::uint64_t> roster) {
  const auto x = roster_set(first, roster);
  const auto y = roster_set(second, roster);
  BagMerge merge;
  for (const std::uint64_t id : x)
    if (holds(y, id)) merge.both.push_back(id);
  merge.second_only = without(y, merge.both);
  merge.either = without(x, merge.both);
  merge.either.insert(merge.either.end(), merge.second_only.begin(), merge.second_only.end());
  merge.either = sorted_unique(std::move(merge.either));
  return merge;
}

}  // namespace tess::board
