/*
 * Closes descriptors for UniqueFd: reset closes silently, close returns the result.
 */
#include "core/unique_fd.hpp"

#include <unistd.h>

namespace tess {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}

}  // namespace tess
