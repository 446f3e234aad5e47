/*
 * Splits an "owner/repo" text at its only slash. `split_owner_repo` checks the rule and is the
 * only caller of the private constructor, which keeps the whole text and both parts.
 */
#include "config/owner_repo.hpp"

namespace tess::config {

OwnerRepo::OwnerRepo(std::string_view text, std::size_t slash)
    : text_(text), owner_(text.substr(0, slash)), repo_(text.substr(slash + 1)) {}

std::optional<OwnerRepo> split_owner_repo(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view rest = text.substr(slash + 1);
  // "a/b/c" fails here because its rest "b/c" holds a slash; "a/" fails because its rest is empty.
  if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  return OwnerRepo(text, slash);
}

}  // namespace tess::config
