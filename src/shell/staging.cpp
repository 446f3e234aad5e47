/*
 * Stages files for a sender's next payload by reading them from the perch directory, and uploads
 * staged bytes as release assets. stage_attachment joins the frame's path to the perch and reads
 * it through read_inside, which refuses lexical escapes first and then compares canonical paths.
 * It then appends a StagedFile without a link to context.staged[sender]. upload_staged_attachment
 * is used by the runtime when a payload consumes the staged files.
 */
#include "shell/staging.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/os_error.hpp"
#include "core/text.hpp"
#include "shell/context.hpp"

namespace tess::shell {
namespace {

namespace fs = std::filesystem;

// The frame's path comes from outside: it must name a file inside the perch
// directory. An absolute path, a ".." component or a symlink leading out is
// refused, so no other file this instance can read (keys, configuration) can
// be staged and published.
Result<std::string> read_inside(const fs::path& perch, const fs::path& relative, const fs::path& joined) {
  // These checks look only at the path as sent, before the filesystem is touched.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    return fail("absolute paths are refused; the path must lie inside the perch directory");
  for (const auto& part : relative)
    if (part == "..") return fail("'..' is refused; the path must lie inside the perch directory");

  std::error_code ec;
  // canonical resolves symlinks, so a link inside the perch that points outside it yields a target
  // outside the root. A missing file fails here and is reported with its error text.
  const fs::path root = fs::canonical(perch, ec);
  if (ec) return fail(error_code_text(ec));
  const fs::path target = fs::canonical(joined, ec);
  if (ec) return fail(error_code_text(ec));
  // The comparison is by path component, not by string prefix. For example, root /a/perch and
  // target /a/perch2/x differ at "perch" versus "perch2", so the path is refused.
  const auto [root_end, target_it] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (root_end != root.end()) return fail("the path leads outside the perch directory");

  // The perch directory itself, a subdirectory or a device is no file to stage.
  if (!fs::is_regular_file(target, ec)) return fail("not a regular file");
  std::ifstream in(target, std::ios::binary);
  if (!in) return fail(errno_text(errno));
  std::ostringstream content;
  // The whole file is read in binary mode into one string.
  content << in.rdbuf();
  if (in.bad()) return fail("read failed");
  return content.str();
}

}  // namespace

std::string stage_attachment(ShellContext& context, std::string_view path, const std::string& xfer_id,
                             const std::string& name, const std::string& sender) {
  // This answer carries no "error: " prefix.
  if (!context.perch) {
    return fmt::format(
        "attachment '{}' received but attachments pending — this orv build predates the {{perch_dir}} spawn key, so "
        "the shell cannot reach the blob; send the content as text for now",
        name);
  }
  const fs::path relative{std::string(path)};
  const fs::path joined = *context.perch / relative;
  auto bytes = read_inside(*context.perch, relative, joined);
  if (!bytes)
    return fmt::format("error: attachment '{}' unreadable at {}: {}", name, joined.string(), bytes.error().full());
  const std::size_t size = bytes->size();
  // Files accumulate per sender, and a second file with the same name is kept alongside the first.
  context.staged[sender].push_back(StagedFile{xfer_id, name, std::move(*bytes), std::nullopt});
  return fmt::format(
      "file '{}' staged ({} bytes) — your next create reads its text as the request body; add --attach on line 1 to "
      "link it as an attachment instead (a comment, or a file that is not text, always attaches)",
      name, size);
}

Result<AttachmentLink> upload_staged_attachment(BoundClient& client, const std::string& asset_name,
                                                const std::string& name, const std::string& bytes) {
  // The attachments release is looked up or created on every upload. A failure at either step
  // returns that error unchanged.
  TRY_ASSIGN(auto release, client.client.ensure_attachments_release(client.owner, client.repo));
  TRY_ASSIGN(auto asset, client.client.upload_release_asset(client.owner, client.repo, release.id, asset_name, bytes));
  return AttachmentLink{name, asset.browser_download_url};
}

}  // namespace tess::shell
