/*
 * Renders attachment links as a Markdown list, turning a link into an image embed when its file
 * extension names an image.
 */
#include "requests/attachments.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tess::requests {

bool is_image_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Only the text after the last dot counts, so "a.png.txt" is not an image, while "shot.PNG" is,
  // after lower-casing.
  const std::string ext = text::ascii_lower(name.substr(dot + 1));
  for (const char* image : {"png", "jpg", "jpeg", "gif", "webp", "bmp"})
    if (ext == image) return true;
  return false;
}

std::optional<std::string> render_attachments_block(const std::vector<AttachmentLink>& links) {
  if (links.empty()) return std::nullopt;
  std::string block = "Attachments:";
  for (const auto& link : links)
    block += fmt::format("\n- {}[{}]({})", is_image_name(link.name) ? "!" : "", link.name, link.url);
  return block;
}

}  // namespace tess::requests
