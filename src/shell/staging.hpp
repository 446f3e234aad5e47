#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "requests/attachments.hpp"
#include "shell/verb.hpp"

namespace tess::shell {

struct ShellContext;

using requests::AttachmentLink;
using requests::is_image_name;
using requests::render_attachments_block;

// A file staged for a sender's next payload: pending (its bytes), or already
// uploaded (its link), so it is never uploaded twice.
struct StagedFile {
  std::string xfer_id;
  std::string name;
  std::string bytes;
  std::optional<AttachmentLink> uploaded;
};

// Reads the file a `shell_file` frame names under the perch directory and
// stages it for `sender`. Answers with what happened.
std::string stage_attachment(ShellContext& context, std::string_view path, const std::string& xfer_id,
                             const std::string& name, const std::string& sender);

// Stores the bytes as an asset of the attachments release under `asset_name`.
Result<AttachmentLink> upload_staged_attachment(BoundClient& client, const std::string& asset_name,
                                                const std::string& name, const std::string& bytes);

}  // namespace tess::shell
