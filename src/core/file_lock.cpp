/*
 * Opens lock files and sets or queries fcntl open-file-description write locks over the whole
 * file; try_lock and locked_elsewhere act on the description that open created, and
 * lock_whole_file waits for the same lock on a descriptor the caller owns.
 */
#include "core/file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"

namespace tess {
namespace {

// A write lock from offset 0 with length 0, which covers every byte the file
// has or could ever have.
struct flock whole_file_write_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;  // must be 0 for open-file-description locks
  return lock;
}

}  // namespace

Result<std::optional<LockFile>> LockFile::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = O_WRONLY | O_CLOEXEC;
  if (mode == OpenMode::CreateIfMissing) flags |= O_CREAT;
  int fd = -1;
  // Retries an open that a signal interrupted.
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && mode == OpenMode::ExistingOnly) return std::optional<LockFile>{};
    return fail(errno_text(errno));
  }
  return std::optional<LockFile>{LockFile(UniqueFd(fd))};
}

Result<LockFile::Attempt> LockFile::try_lock() {
  struct flock lock = whole_file_write_lock();
  if (::fcntl(fd_.get(), F_OFD_SETLK, &lock) == 0) return Attempt::Taken;
  // fcntl may report a conflicting lock with either errno.
  if (errno == EAGAIN || errno == EACCES) return Attempt::Refused;
  return fail(errno_text(errno));
}

Result<bool> LockFile::locked_elsewhere() const {
  struct flock lock = whole_file_write_lock();
  if (::fcntl(fd_.get(), F_OFD_GETLK, &lock) != 0) return fail(errno_text(errno));
  // F_OFD_GETLK overwrites the request with a lock that would block it, or sets l_type to F_UNLCK
  // when none would.
  return lock.l_type != F_UNLCK;
}

Result<bool> lock_whole_file(int fd) {
  struct flock lock = whole_file_write_lock();
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    // These errnos give false with nothing held, not an error.
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return false;
    return fail(errno_text(errno));
  }
  return true;
}

}  // namespace tess
