#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

// The file steps shared by every reader and writer of the node's files, and
// the context phrases a failed step puts in front of its cause.
namespace tess::config {

enum class FileStep { Open, Read, Parse, Create, Write, Replace };

// "open {}", "read {}", "parse {}", "create {}", "write {}" or "replace {}"
// with the path as given (relative paths stay relative).
std::string path_context(FileStep step, const std::filesystem::path& path);

// The whole file as UTF-8 text. None when the file, or a directory on its
// path, does not exist. Any other failure, text that is not valid UTF-8
// included, is "read {path}: {cause}".
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path);
// The file's bytes as they are; a missing file gives none, any other failure "read {}".
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path);

// Creates `dir` with every missing parent; an existing directory (or an empty
// path, the working directory) is fine. Failure: "create {dir}: {cause}".
Status create_dir_all(const std::filesystem::path& dir);

// Creates or truncates `path` and writes `text`. Failure: "write {path}: {cause}".
Status write_in_place(const std::filesystem::path& path, const std::string& text);

// Replaces `path` whole through a temporary file beside it and a rename (see
// `replace_file`): a failed write leaves the old file as it was, and
// overlapping writers each leave one whole version. Failure, whichever step
// failed: "write {path}: {cause}".
Status write_whole(const std::filesystem::path& path, const std::string& text);

}  // namespace tess::config
