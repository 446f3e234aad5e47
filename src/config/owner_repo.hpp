#pragma once

#include <fmt/core.h>

#include <optional>
#include <string>
#include <string_view>

// A repository named "owner/repo", split once where the name is read: the
// Projects of the registry, and the repository `bind-repo` is given.
namespace tess::config {

// The owner and repository parts of an "owner/repo" text, and the text as it
// was written. Only `split_owner_repo` makes one with parts, so a value made
// from a text always has a non-empty owner and a non-empty repository without
// a "/"; `text()` is the owner, "/" and the repository, byte for byte the text
// it was split from. A default-made value is empty and names no repository.
class OwnerRepo {
 public:
  OwnerRepo() = default;

  const std::string& owner() const { return owner_; }
  const std::string& repo() const { return repo_; }
  const std::string& text() const { return text_; }

  bool operator==(const OwnerRepo& other) const { return text_ == other.text_; }

 private:
  friend std::optional<OwnerRepo> split_owner_repo(std::string_view text);
  OwnerRepo(std::string_view text, std::size_t slash);

  std::string text_;
  std::string owner_;
  std::string repo_;
};

// The owner/repo rule: exactly one "/", with at least one byte before and one
// after it. Nothing is trimmed or otherwise tested. None when the rule is broken.
std::optional<OwnerRepo> split_owner_repo(std::string_view text);

}  // namespace tess::config

// Formats as `text()`, so a Project reads in a line as it was written.
template <>
struct fmt::formatter<tess::config::OwnerRepo> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const tess::config::OwnerRepo& value, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(value.text(), ctx);
  }
};
