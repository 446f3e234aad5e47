// Placeholders for the words answered before the dispatcher that are not built yet.
#include <string>

#include "shell/context.hpp"
#include "shell/verbs/bags.hpp"
#include "shell/verbs/bind_repo.hpp"

namespace tess::shell {

std::string run_bags_verb(ShellContext&, std::string_view) { return "error: bags is not available in this build"; }

std::string run_bind_repo_verb(ShellContext&, std::string_view, const std::string&) {
  return "error: bind-repo is not available in this build";
}

}  // namespace tess::shell
