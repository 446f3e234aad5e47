#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.hpp"

namespace tess::shell {
struct ShellContext;
}

// The tag shortform: an agent that cannot send payloads writes `#< verb args #>`
// in its own output, and the shell runs it from the agent's session digest.
// Destructive tags wait for a confirm token that lives 24 hours.
namespace tess::host {

inline constexpr std::uint64_t kConfirmLifetimeSecs = 86'400;

struct PendingConfirm {
  std::string tag;  // the tag text without its `@` address
  std::uint64_t created = 0;
  bool operator==(const PendingConfirm&) const = default;
};

// Pending confirms by token: four lowercase hexadecimal digits.
using PendingConfirms = std::map<std::string, PendingConfirm>;

struct TagReply {
  std::string text;
  bool active_only = false;  // sent with `--active-only`
  bool operator==(const TagReply&) const = default;
};

// One per shell instance. The state is saved in `{id}.tags.toml` whenever the
// scanner arms or its owner or cursor changes; pending confirms live in
// memory only, so a restart forgets them.
struct TagScanner {
  config::TagState state;
  std::filesystem::path dir;
  std::string id;
  PendingConfirms pending;
  std::uint64_t seq = 0;        // mixed into confirm tokens
  std::ostream* err = nullptr;  // where troubles are reported
};

// Loads the saved state; an unreadable or invalid file is reported on `err` as
// "tessary: tag state load failed (starting fresh): {chain}" and the scanner
// starts from the default state, leaving the file as it is until the next save.
TagScanner open_tag_scanner(const std::filesystem::path& dir, const std::string& id, std::ostream& err);

// Saves the state; a failure is reported on the scanner's `err` and otherwise ignored.
void persist_tag_state(TagScanner& scanner);

// A new owner (or the first) resets the cursor and disarms, and is saved; the
// same owner again costs nothing.
void note_owner(TagScanner& scanner, const std::string& sender);

// Removes every confirm parked `kConfirmLifetimeSecs` or more before `now` and
// returns one expiry notice for each.
std::vector<std::string> expire_pending_confirms(TagScanner& scanner, std::uint64_t now);

// One scan of the owner's digest. The first scan for an owner only arms the
// scanner at the digest's newest turn; later scans run the new tags through
// the shell (destructive ones are parked) and return the replies, in order.
std::vector<TagReply> scan_digest_tags(TagScanner& scanner, std::string_view digest, std::uint64_t now,
                                       shell::ShellContext& context, const std::string& owner);

struct TagTarget {
  std::optional<std::string> target;  // the instance id after a leading `@`
  std::string rest;
  bool operator==(const TagTarget&) const = default;
};
TagTarget split_tag_target(std::string_view tag);

// `state <ref> shelved|cut ...`, `milestone remove ...` and `unwatch ...`, in any case.
bool is_destructive_tag(std::string_view tag);

// Parks `tag` and returns its token, unique among the pending ones; none when
// every token is taken.
std::optional<std::string> park_destructive_tag(PendingConfirms& pending, std::uint64_t& seq, const std::string& tag,
                                                std::uint64_t now);

// Drops expired confirms silently, then removes and returns the one under the
// trimmed token (matched exactly), if any.
std::optional<PendingConfirm> take_pending_confirm(PendingConfirms& pending, std::string_view token, std::uint64_t now);

}  // namespace tess::host
