#pragma once

#include <filesystem>
#include <optional>

#include "config/records.hpp"
#include "core/error.hpp"
#include "core/file_lock.hpp"

// The node lock: at most one Hub Daemon per configuration directory. The lock
// is an exclusive open-file-description lock over the whole of `daemon.lock`
// (see LockFile), held for the daemon process's life; the holder records its
// identity in `daemon.info`.
namespace tess::config {

std::filesystem::path daemon_lock_path(const std::filesystem::path& config_dir);
std::filesystem::path daemon_info_path(const std::filesystem::path& config_dir);

// The outcome of taking the node lock.
struct NodeLock {
  enum class Kind {
    Held,      // another open of `daemon.lock` holds the lock; nothing was written
    Acquired,  // taken, and `daemon.info` written; `file` keeps the lock
  };
  Kind kind;
  std::optional<LockFile> file;  // set when Acquired; keep it for the rest of the process
};

// Creates the directory, opens (creating, never truncating) `daemon.lock`,
// tries the lock without waiting and, once it is taken, writes this process's
// id and version to `daemon.info` in place. Errors: "create {dir}: ...",
// "open {lock}: ...", "try_lock daemon.lock: ...", "serialize daemon.info: ...",
// "write {info}: ..."; no error ever leaves the lock taken.
Result<NodeLock> acquire_daemon_lock(const std::filesystem::path& config_dir);

// Whether a live daemon holds the node lock, and which: none when
// `daemon.lock` does not exist or nobody holds its lock (then `daemon.info` is
// not read); else the holder's identity read from `daemon.info`.
// It only tests the lock, never takes it, so a probe can never make a
// starting daemon find the lock held. Nothing is created and no handle is
// left open. Errors: "open {lock}: ...", "probe daemon.lock: ...",
// "read {info}: ..." (a missing `daemon.info` included), "parse daemon.info: ...".
Result<std::optional<DaemonInfo>> probe_daemon_lock(const std::filesystem::path& config_dir);

}  // namespace tess::config
