#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The node's bag index `bag.json` in the configuration directory: which
// Requests people hold in their Bags on the Discord board, one list per
// Project. The daemon's reconcile cycle writes it; shell instances in other
// processes read it for the `bags` verb.
namespace tess::board {

inline constexpr std::string_view kBagIndexFile = "bag.json";

// One person holding a Request.
struct Tessarist {
  std::uint64_t id = 0;  // Discord user id
  std::string name;      // display name, as the cycle gives it
  bool operator==(const Tessarist&) const = default;
};

// One bagged Request of a Project.
struct IndexEntry {
  std::uint64_t number = 0;
  std::string title;
  std::string state;  // the board thread holding the Request's card
  std::string issue_url;
  std::vector<Tessarist> tessarists;  // in the order the cycle gives
  bool operator==(const IndexEntry&) const = default;
};

// The whole file.
struct BagIndex {
  std::uint64_t as_of_ms = 0;                               // milliseconds since 1970-01-01T00:00:00Z of the write
  std::map<std::string, std::vector<IndexEntry>> projects;  // "owner/repo" -> entries, keys in byte order
  bool operator==(const BagIndex&) const = default;
};

std::filesystem::path bag_index_path(const std::filesystem::path& config_dir);

// The file text: pretty JSON, two spaces per level, members in field order,
// non-ASCII text as UTF-8, no newline at the end. Fails ("serialize bag
// index: ...") only for text that is not valid UTF-8.
Result<std::string> bag_index_text(const BagIndex& index);

// Reads a file text strictly: every field required, a repeated field refused,
// unknown members skipped, records also accepted as arrays of their values.
// The message ends with the line and column where reading stopped.
Result<BagIndex> parse_bag_index(std::string_view text);

// None when no index has been written on this node. Errors: "read {path}: ..."
// and "parse bag index: ...".
Result<std::optional<BagIndex>> read_bag_index(const std::filesystem::path& config_dir);

// Writes `bag.json`, one write at a time: the daemon may run two cycles at
// once, and without the lock both could read the same old file and the later
// rename would drop the other Project's list, or one could rename the
// temporary file while the other is still writing it. The daemon keeps one
// for its life; writes made through different writers are not serialised.
class BagIndexWriter {
 public:
  // Replaces one Project's list and stamps the file with `as_of_ms`; every
  // other Project's list stays. An unreadable old file is dropped silently.
  // The new text goes to "bag.json.tmp" and is renamed over the file, so
  // readers see a whole file. Errors: "serialize bag index: ...", "write
  // {temporary}: ..." (the directory is never created), and the system's
  // message alone for a failed rename, after which the temporary file is
  // removed.
  Status write(const std::filesystem::path& config_dir, std::string project, std::vector<IndexEntry> entries,
               std::uint64_t as_of_ms);

 private:
  std::mutex mutex_;
};

}  // namespace tess::board
