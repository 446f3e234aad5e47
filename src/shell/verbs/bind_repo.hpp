#pragma once

#include <string>
#include <string_view>

namespace tess::shell {

struct ShellContext;

// Confirms the instance's repository: validates token and repository,
// bootstraps the reserved labels, saves the binding and replaces the client.
std::string run_bind_repo_verb(ShellContext& context, std::string_view target, const std::string& sender);

}  // namespace tess::shell
