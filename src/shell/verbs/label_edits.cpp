/*
 * Turns `+x`/`-x` arguments into LabelEdits, applies them to a label list and formats the
 * resulting list as an answer. parse_label_edits passes each word through the caller's reader, so
 * the tag and flag verbs share sign handling but keep their own vocabularies; edited_label_names
 * then drops the removals before appending the additions.
 */
#include "shell/verbs/label_edits.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "requests/reserved_labels.hpp"
#include "requests/vocabulary.hpp"

namespace tess::shell {

Result<LabelEdits> parse_label_edits(const std::vector<std::string>& args, const EditWordReader& read,
                                     AddAndRemove both) {
  LabelEdits edits;
  // Starts at 1 because args[0] is the Request ref.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool remove = text::starts_with(arg, "-");
    // Only one leading sign is taken off: "-+x" removes the word "+x" as the reader sees it.
    const std::string_view word = (remove || text::starts_with(arg, "+")) ? arg.substr(1) : arg;
    TRY_ASSIGN(std::string value, read(word, arg));
    auto& own = remove ? edits.removals : edits.additions;
    const auto& other = remove ? edits.additions : edits.removals;
    // Under AddedLast both lists may hold the word; edited_label_names drops it and then appends
    // it again, so it ends up present.
    if (both == AddAndRemove::Refused && requests::contains(other, value))
      return failf("'{}' is both added and removed in one call — pick one", value);
    // Repeats collapse: "+a a -b" gives additions [a] and removals [b].
    if (!requests::contains(own, value)) own.push_back(std::move(value));
  }
  return edits;
}

std::vector<std::string> edited_label_names(std::span<const github::Label> labels, const LabelEdits& edits) {
  std::vector<std::string> names;
  // Removal matches exact label names; the additions keep argument order after the surviving
  // names.
  for (auto& name : github::label_names(labels))
    if (!requests::contains(edits.removals, name)) names.push_back(std::move(name));
  for (const auto& name : edits.additions)
    if (!requests::contains(names, name)) names.push_back(name);
  return names;
}

VerbOutcome label_list_answer(std::string_view ref, std::string_view what, const std::vector<std::string>& items) {
  if (items.empty()) return answer(fmt::format("{} {}: (none)", ref, what));
  return answer(fmt::format("{} {}: {}", ref, what, fmt::join(items, ", ")));
}

}  // namespace tess::shell
