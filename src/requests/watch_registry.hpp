#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "github/records.hpp"
#include "requests/refs.hpp"

namespace tess::github {
class GitHubClient;
}

// The Watch registry: the Watches on a repository's Requests live on GitHub,
// one comment per Watch on the repository's tracking issue. The shell's
// `watch` and `unwatch` verbs add and remove them; the daemon's Watch engine
// reads them, fires them, and rewrites or deletes them.
namespace tess::requests {

inline constexpr std::string_view kWatchMagic = "TESSARY-WATCH v1";

// The label that marks the tracking issue. It lies in the "kind:" namespace,
// so `list` never shows the tracking issue and `watch` refuses to watch it.
inline constexpr std::string_view kTrackingLabelName = "kind: ORV-TRACKING (DO NOT DELETE)";
inline constexpr std::string_view kTrackingLabelColor = "b60205";
inline constexpr std::string_view kTrackingLabelDescription =
    "Tessary Watch registry — one machine-parseable comment per Watch (ADR-0009)";

// One registered Watch.
struct Watch {
  std::string owner;  // the endpoint that receives the fire messages
  std::string target_owner;
  std::string target_repo;
  std::uint64_t number = 0;
  std::vector<std::string> states;  // lower-case State words; empty: every State change
  bool persistent = false;          // false: deleted after its first delivered fire
  std::string last;                 // the State last reported (at registration: the State then)
  std::string registered_by;
  // The watched Request.
  QualifiedRef target() const { return QualifiedRef{target_owner, target_repo, number}; }
  bool operator==(const Watch&) const = default;
};

struct WatchEntry {
  std::uint64_t comment_id = 0;
  Watch watch;
  bool operator==(const WatchEntry&) const = default;
};

// One repository's registry: the tracking issue and its Watches in comment order.
struct WatchRegistry {
  std::uint64_t issue_number = 0;
  std::vector<WatchEntry> entries;
};

// The seven-line comment text, no line end after the last line.
std::string format_watch_comment(const Watch& watch);

// None for any text that is not a complete Watch: the magic first line, then
// "key: value" lines in any order (unknown keys and lines without ':' are
// skipped, the last of a repeated key wins); the target is read by
// parse_watch_target.
std::optional<Watch> parse_watch_comment(std::string_view body);

// The body of a new tracking issue titled `title`.
std::string tracking_issue_body(std::string_view title);

// The lowest-numbered issue (open or closed) carrying the tracking label
// exactly; none when there is none. Client errors pass through unchanged.
Result<std::optional<github::Issue>> find_tracking_issue(github::GitHubClient& client, std::string_view owner,
                                                         std::string_view repo);

// The registry issue, created (with the label when missing) when there is none.
// Two first registrations racing may each create one; after creating, the
// issues are looked up again and the lowest-numbered one is returned, since
// only that one is ever read. A failed creation carries "create masterlist issue".
Result<github::Issue> ensure_tracking_issue(github::GitHubClient& client, std::string_view owner, std::string_view repo,
                                            std::string_view title);

// Whether GitHub's `author_association` of a comment shows write access to
// the repository (OWNER, MEMBER or COLLABORATOR).
bool trusted_watch_author(const github::Comment& comment);

// The registry of owner/repo; none when the repository has no tracking issue.
// A comment counts as a Watch only when its author has write access, it
// parses, and it targets this same repository (names compared ignoring ASCII
// case); anyone can comment on a public repository, and a Watch steers what
// the daemon reads and whom it messages. Everything else is skipped silently.
Result<std::optional<WatchRegistry>> load_watch_registry(github::GitHubClient& client, std::string_view owner,
                                                         std::string_view repo);

// Whether a Watch on `states` that last reported `previous` fires now that the
// Request is in `current`: on an exact match, on passing a watched State on the
// way forward, on leaving the path for cut or shelved when an on-path State is
// watched, on any change when the list is empty, and on a move from a word
// that is not a State into a State.
bool watch_fires(const std::vector<std::string>& states, std::string_view previous, std::string_view current);

}  // namespace tess::requests
