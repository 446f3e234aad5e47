#include "shell/verbs/bags.hpp"

#include <fmt/format.h>

#include "board/bag_index.hpp"
#include "core/text.hpp"
#include "shell/context.hpp"

namespace tess::shell {

std::string run_bags_verb(ShellContext& context, std::string_view rest) {
  bool json = false;
  for (const auto word : text::split_tokens(rest)) json = json || word == "--json";
  if (!context.binding) return "bags needs a bound repo — confirm one with: bind-repo <owner/repo>";

  auto index = board::read_bag_index(context.config_dir);
  if (!index) return "bags: the index on this node is unreadable: " + index.error().full();
  if (!*index)
    return "bags: the Hub Daemon has not written a Bag index on this node yet — it writes one each reconcile cycle. "
           "Check `daemon status`; if the daemon is down, that is the answer.";
  const std::string project = fmt::format("{}/{}", context.binding->repo_owner, context.binding->repo_name);
  return board::render_bag_index(**index, project, json);
}

}  // namespace tess::shell
