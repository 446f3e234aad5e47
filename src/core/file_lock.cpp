#include "core/file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tess {
namespace {

std::string os_message(int err) { return std::generic_category().message(err); }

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
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && mode == OpenMode::ExistingOnly) return std::optional<LockFile>{};
    return fail(os_message(errno));
  }
  return std::optional<LockFile>{LockFile(fd)};
}

Result<LockFile::Attempt> LockFile::try_lock() {
  struct flock lock = whole_file_write_lock();
  if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return Attempt::Taken;
  if (errno == EAGAIN || errno == EACCES) return Attempt::Refused;
  return fail(os_message(errno));
}

Result<bool> LockFile::locked_elsewhere() const {
  struct flock lock = whole_file_write_lock();
  if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return fail(os_message(errno));
  return lock.l_type != F_UNLCK;
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tess
