#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_lock.hpp"
#include "core/os_error.hpp"
#include "core/unique_fd.hpp"

namespace tess {
namespace {

Result<UniqueFd> open_for_writing(const std::filesystem::path& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error(errno));
  return UniqueFd(fd);
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Opens the temporary file `temporary` and takes its lock. Writers of the same
// file, in this process or another, hold the lock from before they empty the
// temporary file until after they rename it, so one at a time fills it and no
// rename ever publishes two writers' bytes spliced together. A writer that
// waited may find that the file it locked was renamed away meanwhile (or
// replaced by a newer temporary file); it opens the name afresh.
Result<UniqueFd> take_temporary(const std::filesystem::path& temporary) {
  for (;;) {
    TRY_ASSIGN(UniqueFd fd, open_for_writing(temporary, 0));
    TRY_ASSIGN(const bool locked, lock_whole_file(fd.get()));
    if (!locked) return fd;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) return fail(os_error(errno));
    if (::stat(temporary.c_str(), &named) == 0) {
      if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    } else if (errno != ENOENT) {
      return fail(os_error(errno));
    }
  }
}

}  // namespace

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  TRY_ASSIGN(UniqueFd fd, open_for_writing(path, O_TRUNC));
  TRY(write_all(fd.get(), bytes));
  // Some file systems report a failed write only when the file is closed.
  if (fd.close() != 0) return fail(os_error(errno));
  return {};
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  return std::filesystem::path(path.native() + ".tmp");
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return replace_file(path, bytes,
                      ReplacePhrases{"write " + temporary_path(path).string(), "replace " + path.string()});
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes, const ReplacePhrases& phrases) {
  const std::filesystem::path temporary = temporary_path(path);
  TRY_ASSIGN(UniqueFd fd, context(take_temporary(temporary), phrases.write));
  if (::ftruncate(fd.get(), 0) != 0) return fail(os_error(errno).wrap(phrases.write));
  TRY(context(write_all(fd.get(), bytes), phrases.write));
  // Flushed before the rename, so that after a crash the name holds the old
  // bytes or the new ones, never an empty file; a failed write shows up here
  // at the latest.
  if (::fsync(fd.get()) != 0) return fail(os_error(errno).wrap(phrases.write));
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    Error error = os_error(errno);
    // Still under the lock: a writer waiting for it finds the name gone and
    // opens a fresh temporary file.
    if (phrases.remove_temporary_after_failed_rename) (void)::unlink(temporary.c_str());
    if (!phrases.rename.empty()) error.wrap(phrases.rename);
    return fail(std::move(error));
  }
  return {};  // closing `fd` now lets the next writer take the name
}

}  // namespace tess
