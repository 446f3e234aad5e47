#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "github/records.hpp"
#include "shell/verb.hpp"

// The `+add -remove` arguments of the tag and flag verbs and the label list
// they leave behind.
namespace tess::shell {

struct LabelEdits {
  std::vector<std::string> additions;  // in argument order, each once
  std::vector<std::string> removals;   // in argument order, each once
};

// Reads one argument with its sign already taken off (`arg` is the whole
// argument as written) into the word it adds or removes, or refuses it.
using EditWordReader = std::function<Result<std::string>(std::string_view word, std::string_view arg)>;

// What one call that both adds and removes the same word means.
enum class AddAndRemove {
  Refused,    // "'{}' is both added and removed in one call — pick one"
  AddedLast,  // removals apply first, so the word ends up present
};

// Reads `args` from the second on: "-x" removes x, "+x" and a bare "x" add
// it. Every argument is read, in order, before anything is written, and the
// first refusal is the error.
Result<LabelEdits> parse_label_edits(const std::vector<std::string>& args, const EditWordReader& read,
                                     AddAndRemove both);

// The label names less the removals, then each addition not already among them.
std::vector<std::string> edited_label_names(std::span<const github::Label> labels, const LabelEdits& edits);

// "{ref} {what}: a, b", or "{ref} {what}: (none)" for no items.
VerbOutcome label_list_answer(std::string_view ref, std::string_view what, const std::vector<std::string>& items);

}  // namespace tess::shell
