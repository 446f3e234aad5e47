/*
 * Takes and inspects the node lock over `daemon.lock` and publishes or reads the holder's identity
 * in `daemon.info`. `acquire_daemon_lock` creates the directory, opens the lock file and tries the
 * lock, and writes `daemon.info` only once the lock is taken. The returned NodeLock owns the open
 * LockFile, so the lock lasts as long as the caller keeps it. `probe_daemon_lock` opens without
 * creating, asks whether some other open holds the lock, and reads and parses `daemon.info` only
 * in that case.
 */
#include "config/node_lock.hpp"

#include <unistd.h>

#include "config/config_dir.hpp"
#include "config/file_io.hpp"

namespace tess::config {

std::filesystem::path daemon_lock_path(const std::filesystem::path& config_dir) {
  return file_in(config_dir, kDaemonLock);
}

std::filesystem::path daemon_info_path(const std::filesystem::path& config_dir) {
  return file_in(config_dir, kDaemonInfo);
}

Result<NodeLock> acquire_daemon_lock(const std::filesystem::path& config_dir) {
  // Created first so that the CreateIfMissing open below can succeed on a node whose directory
  // does not exist yet.
  TRY(create_dir_all(config_dir));
  const std::filesystem::path lock_path = daemon_lock_path(config_dir);
  TRY_ASSIGN(std::optional<LockFile> file, context(LockFile::open(lock_path, LockFile::OpenMode::CreateIfMissing),
                                                   path_context(FileStep::Open, lock_path)));
  TRY_ASSIGN(const LockFile::Attempt attempt, context(file->try_lock(), "try_lock daemon.lock"));
  // Every early return below destroys `file`, which closes it and so drops the lock.
  if (attempt == LockFile::Attempt::Refused) return NodeLock{NodeLock::Kind::Held, std::nullopt};

  // The process id is narrowed to the 32-bit field DaemonInfo keeps.
  const DaemonInfo info{static_cast<std::uint32_t>(::getpid()), TESSARY_VERSION};
  TRY_ASSIGN(const std::string text, context(write_daemon_info(info, ListStyle::Inline), "serialize daemon.info"));
  // Written only while the lock is held, so a probe that finds the lock held reads this holder's
  // identity; if writing fails, `file` is destroyed on return and the lock goes with it.
  TRY(write_in_place(daemon_info_path(config_dir), text));
  // Moving `file` into the result hands the lock to the caller; dropping the NodeLock releases it.
  return NodeLock{NodeLock::Kind::Acquired, std::move(file)};
}

Result<std::optional<DaemonInfo>> probe_daemon_lock(const std::filesystem::path& config_dir) {
  const std::filesystem::path lock_path = daemon_lock_path(config_dir);
  TRY_ASSIGN(const std::optional<LockFile> file, context(LockFile::open(lock_path, LockFile::OpenMode::ExistingOnly),
                                                         path_context(FileStep::Open, lock_path)));
  // ExistingOnly yields no file when `daemon.lock` is absent, so nothing is created on the probe
  // path.
  if (!file) return std::optional<DaemonInfo>{};
  TRY_ASSIGN(const bool held, context(file->locked_elsewhere(), "probe daemon.lock"));
  // With no holder, `daemon.info` is left unread, so identity data from an earlier holder is never
  // reported.
  if (!held) return std::optional<DaemonInfo>{};

  const std::filesystem::path info_path = daemon_info_path(config_dir);
  TRY_ASSIGN(const std::optional<std::string> text, read_text_file(info_path));
  // A held lock with no `daemon.info` is an error, framed as a failed read of the info path.
  if (!text) return fail(Error("No such file or directory").wrap(path_context(FileStep::Read, info_path)));
  TRY_ASSIGN(DaemonInfo info, context(read_daemon_info(*text), "parse daemon.info"));
  return std::optional<DaemonInfo>{std::move(info)};
}

}  // namespace tess::config
