#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Whole-file writes, in the two styles the node's files use.
namespace tess {

// Creates or truncates `path` and writes `bytes` to it. A reader at the same
// moment can see an empty or partial file. The error is the system's message.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// The temporary file beside `path`: its name followed by ".tmp".
std::filesystem::path temporary_path(const std::filesystem::path& path);

// Writes `bytes` to the temporary file (flushed to disk), then renames it over
// `path`, so a reader sees either the old or the new file, never a partial one,
// and a failed write (a full disk) leaves the old file whole. Writers of the
// same path, in any thread or process, take turns, so of overlapping calls
// each leaves one whole version and the last one's stays. Errors:
// "write {temporary}: {cause}" and "replace {path}: {cause}"; after a failed
// rename the temporary file is left where it is.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// The context phrases of a failed replacement: one for a failure before the
// rename, one for a failed rename; an empty phrase leaves the system's
// message alone. And whether a failed rename removes the temporary file
// rather than leaving it behind.
struct ReplacePhrases {
  std::string write;
  std::string rename;
  bool remove_temporary_after_failed_rename = false;
};

// As `replace_file`, with the caller's own phrases.
Status replace_file(const std::filesystem::path& path, std::string_view bytes, const ReplacePhrases& phrases);

}  // namespace tess
