#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tess {
namespace {

std::string os_message(int err) { return std::generic_category().message(err); }

Status write_all(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_message(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(os_message(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(os_message(err));
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0) return fail(os_message(errno));
  return {};
}

}  // namespace

Status write_file(const std::filesystem::path& path, std::string_view bytes) { return write_all(path, bytes, false); }

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  return std::filesystem::path(path.native() + ".tmp");
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_path(path);
  TRY(context(write_all(temporary, bytes, true), "write " + temporary.string()));
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    return fail(Error(os_message(errno)).wrap("replace " + path.string()));
  return {};
}

}  // namespace tess
