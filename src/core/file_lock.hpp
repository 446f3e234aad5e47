#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "core/error.hpp"
#include "core/unique_fd.hpp"

namespace tess {

// An open lock file and the exclusive lock it may carry.
//
// The lock is an open-file-description lock (fcntl F_OFD_*), a write lock over
// the whole file. It belongs to this object's own open of the file: every other
// open conflicts with it, in another process or in this one, closing another
// descriptor of the same file does not drop it, and it ends when this object
// is destroyed or the process ends however it ends. The descriptor is
// close-on-exec, so child programs never inherit (and keep alive) the lock.
class LockFile {
 public:
  enum class OpenMode {
    CreateIfMissing,  // create the file when it does not exist (never truncated)
    ExistingOnly,     // a missing file is not an error: `open` gives none
  };

  // Opens `path` for writing only. With ExistingOnly a missing file (or a
  // missing directory on its path) gives none. Errors carry the system's message.
  static Result<std::optional<LockFile>> open(const std::filesystem::path& path, OpenMode mode);

  enum class Attempt { Taken, Refused };

  // Takes the exclusive lock without waiting; Refused when another open of the
  // file holds a lock on it. Other failures carry the system's message.
  Result<Attempt> try_lock();

  // Whether another open of the file holds a lock that would refuse `try_lock`.
  // Only asks: never takes a lock, not even for a moment, so it can never make
  // a concurrent `try_lock` elsewhere see the file as locked.
  Result<bool> locked_elsewhere() const;

 private:
  explicit LockFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Waits until the open file description of `fd` holds the exclusive lock over
// the whole file (the lock `LockFile::try_lock` takes); it is released when
// the last descriptor of that description is closed. False, with nothing
// held, when the file system keeps no locks. Other failures carry the
// system's message.
Result<bool> lock_whole_file(int fd);

}  // namespace tess
