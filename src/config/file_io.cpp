/*
 * Provides the file steps shared by the node's readers and writers, each failure prefixed by a
 * "{verb} {path}" phrase from path_context. Reads use raw open and read calls that retry when
 * interrupted, and a missing file yields none instead of an error. Writes are delegated to
 * write_file or replace_file, and both report a failure as "write {path}".
 */
#include "config/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/atomic_file.hpp"
#include "core/os_error.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace tess::config {
namespace {

std::string_view verb(FileStep step) {
  switch (step) {
    case FileStep::Open:
      return "open";
    case FileStep::Read:
      return "read";
    case FileStep::Parse:
      return "parse";
    case FileStep::Create:
      return "create";
    case FileStep::Write:
      return "write";
    case FileStep::Replace:
      return "replace";
  }
  // This is reached only for a value outside the listed enumerators.
  return "access";
}

}  // namespace

std::string path_context(FileStep step, const std::filesystem::path& path) {
  std::string out(verb(step));
  out += ' ';
  out += path.string();
  return out;
}

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path) {
  const std::string phrase = path_context(FileStep::Read, path);
  UniqueFd fd;
  // The open is repeated while it is interrupted by a signal, so EINTR never surfaces as a
  // failure.
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!fd && errno == EINTR);
  if (!fd) {
    // A missing file, or a missing directory on its path, is not an error: it gives an empty
    // optional.
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(os_error(errno).wrap(phrase));
  }
  std::string bytes;
  std::array<char, 8192> buffer{};
  // Reads 8192-byte chunks until read returns 0 at end of file, appending each chunk. Interrupted
  // reads are retried.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno).wrap(phrase));
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return std::optional<std::string>{std::move(bytes)};
}

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  TRY_ASSIGN(auto text, read_file_bytes(path));
  // UTF-8 is checked only after the whole file is read. A missing file passes through as none
  // without this check.
  if (text && !text::is_valid_utf8(*text))
    return fail(Error("stream did not contain valid UTF-8").wrap(path_context(FileStep::Read, path)));
  return text;
}

Status create_dir_all(const std::filesystem::path& dir) {
  // An empty path names the working directory, so there is nothing to create.
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(Error(error_code_text(ec)).wrap(path_context(FileStep::Create, dir)));
  // An existing file where the directory should be is reported by the write
  // that follows; make it fail here, where the phrase names the directory.
  if (!std::filesystem::is_directory(dir, ec))
    return fail(Error(ec ? error_code_text(ec) : errno_text(ENOTDIR)).wrap(path_context(FileStep::Create, dir)));
  return {};
}

Status write_in_place(const std::filesystem::path& path, const std::string& text) {
  return context(write_file(path, text), path_context(FileStep::Write, path));
}

Status write_whole(const std::filesystem::path& path, const std::string& text) {
  const std::string phrase = path_context(FileStep::Write, path);
  // The same phrase is used for both of replace_file's steps, so a failure reads "write {path}"
  // whichever step failed.
  return replace_file(path, text, ReplacePhrases{phrase, phrase});
}

}  // namespace tess::config
