#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files stored in a repository's attachments release, and the Markdown block
// that lists them in an issue or comment body. Both the shell's verbs and the
// daemon's Seed mint write that block.
namespace tess::requests {

// A file stored in the repository's attachments release.
struct AttachmentLink {
  std::string name;
  std::string url;
  bool operator==(const AttachmentLink&) const = default;
};

// "Attachments:" and one Markdown line per link (an image for image names); none for no links.
std::optional<std::string> render_attachments_block(const std::vector<AttachmentLink>& links);

// The text after the last "." is png, jpg, jpeg, gif, webp or bmp in any ASCII case.
bool is_image_name(std::string_view name);

}  // namespace tess::requests
