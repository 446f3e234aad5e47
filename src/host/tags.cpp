/*
 * Carries the tag shortform from a parsed session digest to shell replies. scan_digest_tags is the
 * entry point: it expires old confirms, parses the digest from the saved cursor, and arms on its
 * first look at an owner. On later looks it passes each tag to handle_tag, which drops tags aimed
 * at another instance, resolves confirm tokens, parks destructive tags or runs the rest. The
 * pending map and seq are in-memory state shared by parking, taking and expiry. Owner, cursor and
 * armed are the persisted part, saved through persist_tag_state only when they change.
 */
#include "host/tags.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "config/instance_files.hpp"
#include "core/text.hpp"
#include "host/digest.hpp"
#include "requests/vocabulary.hpp"
#include "shell/context.hpp"

namespace tess::host {
namespace {

// Four hex digits give 16^4 = 65,536 distinct tokens, so a map this full has no token left to hand
// out.
constexpr std::size_t kTokenSpace = 65'536;

// A created time later than now, as after a clock stepped back, counts as age 0 instead of
// wrapping to a huge unsigned age, so the entry is kept.
std::uint64_t age(std::uint64_t now, std::uint64_t created) { return now > created ? now - created : 0; }

// FNV-1a, 64 bits.
class Fnv1a {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001b3ULL;
    }
  }
  // Feeds the value one byte at a time, lowest byte first, so the hash does not depend on the
  // host's byte order.
  void add_le(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (value >> (8 * i)) & 0xFF;
      hash_ *= 0x100000001b3ULL;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Falls back to standard error for a scanner not built by open_tag_scanner, whose err stays null.
std::ostream& err_of(const TagScanner& scanner) { return scanner.err != nullptr ? *scanner.err : std::cerr; }

// The expired tokens, removed from the map, with their entries.
std::vector<std::pair<std::string, PendingConfirm>> remove_expired(PendingConfirms& pending, std::uint64_t now) {
  std::vector<std::pair<std::string, PendingConfirm>> removed;
  for (auto it = pending.begin(); it != pending.end();) {
    // An entry exactly kConfirmLifetimeSecs old already counts as expired.
    if (age(now, it->second.created) >= kConfirmLifetimeSecs) {
      // The entry is moved out before erase invalidates the iterator, and erase's return value
      // keeps the loop going.
      removed.emplace_back(it->first, std::move(it->second));
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

// The reply to one tag; none for a tag addressed to another shell of the same agent.
std::optional<std::string> handle_tag(TagScanner& scanner, const std::string& tag, std::uint64_t now,
                                      shell::ShellContext& context, const std::string& owner) {
  const TagTarget split = split_tag_target(tag);
  // Untargeted tags and tags naming this id pass, so instance "a" ignores "@b unwatch x" and each
  // instance of one agent answers only its own tags.
  if (split.target && *split.target != scanner.id) return std::nullopt;
  const std::string& rest = split.rest;

  // The match is case-sensitive and needs the trailing space; substr(8) skips exactly "confirm ".
  if (rest.starts_with("confirm ")) {
    const std::string token(text::trim(std::string_view(rest).substr(8)));
    auto parked = take_pending_confirm(scanner.pending, token, now);
    if (!parked)
      return fmt::format("[tag] confirm {}: no such pending confirm (already run, expired, or mistyped)", token);
    // The parked text runs directly without another is_destructive_tag check, so a confirmed tag
    // is not parked a second time.
    const std::string answer = shell::run_payload(context, parked->tag, owner);
    return fmt::format("[tag] confirmed {}: {}", token, answer);
  }
  // Tested on rest after the address is stripped, so "@a unwatch x" parks just "unwatch x".
  if (is_destructive_tag(rest)) {
    const auto token = park_destructive_tag(scanner.pending, scanner.seq, rest, now);
    if (!token)
      return fmt::format(
          "[tag] `{}` is destructive, but all {} confirm tokens are pending — confirm or let some expire, then "
          "re-issue it",
          rest, kTokenSpace);
    return fmt::format("[tag] `{}` is destructive — parked. Reply #< @{} confirm {} #> within 24h to run it", rest,
                       scanner.id, *token);
  }
  return "[tag] " + shell::run_payload(context, rest, owner);
}

}  // namespace

TagScanner open_tag_scanner(const std::filesystem::path& dir, const std::string& id, std::ostream& err) {
  TagScanner scanner;
  scanner.dir = dir;
  scanner.id = id;
  scanner.err = &err;
  // On a load error the scanner keeps the default-constructed state.
  if (auto loaded = config::load_tag_state(dir, id))
    scanner.state = std::move(*loaded);
  else
    err << "tessary: tag state load failed (starting fresh): " << loaded.error().full() << '\n' << std::flush;
  return scanner;
}

void persist_tag_state(TagScanner& scanner) {
  config::persist_tag_state(scanner.dir, scanner.id, scanner.state, err_of(scanner));
}

void note_owner(TagScanner& scanner, const std::string& sender) {
  // A repeated sender returns before any save, so it costs no write.
  if (scanner.state.owner == sender) return;
  scanner.state.owner = sender;
  // Clearing the cursor and disarming make the next scan arm at the new owner's newest turn
  // instead of replaying that owner's history.
  scanner.state.cursor.reset();
  scanner.state.armed = false;
  persist_tag_state(scanner);
}

std::vector<std::string> expire_pending_confirms(TagScanner& scanner, std::uint64_t now) {
  std::vector<std::string> notices;
  for (const auto& [token, entry] : remove_expired(scanner.pending, now))
    notices.push_back(fmt::format(
        "[tag] confirm {} expired unconfirmed after 24h — `{}` was NOT run; re-issue the tag if you still mean it",
        token, entry.tag));
  return notices;
}

std::vector<TagReply> scan_digest_tags(TagScanner& scanner, std::string_view digest, std::uint64_t now,
                                       shell::ShellContext& context, const std::string& owner) {
  std::vector<TagReply> replies;
  // Expiry runs before parsing, so its notices are returned even when the digest fails to parse or
  // the scan only arms.
  for (auto& notice : expire_pending_confirms(scanner, now)) replies.push_back({std::move(notice), false});

  auto parsed = parse_session_digest(digest, scanner.state.cursor);
  if (!parsed) {
    err_of(scanner) << "tessary: digest scan failed: " << parsed.error().full() << '\n' << std::flush;
    return replies;
  }

  if (!scanner.state.armed) {
    // The first look at this owner's digest: what is already there was never meant for us.
    scanner.state.cursor = parsed->cursor;
    scanner.state.armed = true;
    persist_tag_state(scanner);
    return replies;
  }

  if (parsed->after_predates_window)
    replies.push_back(
        {"[tag] digest window slid past my cursor — tags issued in the gap may have been missed; "
         "re-issue anything unanswered",
         false});
  // Gap notices are the only replies flagged active_only.
  for (const auto& gap : parsed->gaps) replies.push_back({describe_sealed_gap(gap), true});
  for (const auto& tag : parsed->tags) {
    if (auto reply = handle_tag(scanner, tag, now, context, owner)) replies.push_back({std::move(*reply), false});
  }

  // Saves only when the cursor moved, so a digest with nothing new causes no write.
  if (parsed->cursor != scanner.state.cursor) {
    scanner.state.cursor = parsed->cursor;
    persist_tag_state(scanner);
  }
  return replies;
}

TagTarget split_tag_target(std::string_view tag) {
  const std::string_view t = text::trim_start(tag);
  // Text without a leading "@", or a lone "@", is all rest with no target.
  if (t.size() < 2 || t.front() != '@') return {std::nullopt, std::string(t)};
  const std::string_view after = t.substr(1);
  std::size_t end = 0;
  std::size_t next = after.size();
  char32_t c = 0;
  // Walks code points up to the first white space; a position that decode_at reports as 0 bytes
  // advances one byte and never ends the address. For example, "@sh2  run x" gives target "sh2"
  // and rest "run x", while "@sh2" gives target "sh2" and an empty rest because next stays at the
  // end.
  for (end = 0; end < after.size();) {
    const std::size_t n = text::decode_at(after, end, c);
    if (n != 0 && text::is_white_space(c)) {
      next = end + n;
      break;
    }
    end += n == 0 ? 1 : n;
  }
  if (end == 0) return {std::nullopt, std::string(t)};  // "@" followed by white space
  return {std::string(after.substr(0, end)), std::string(text::trim_start(after.substr(std::min(next, after.size()))))};
}

bool is_destructive_tag(std::string_view tag) {
  const auto words = text::split_tokens(tag);
  if (words.empty()) return false;
  // Only the checked words are lowercased, so "STATE 4 Cut" matches like "state 4 cut".
  const std::string verb = text::to_lower(words[0]);
  if (verb == "state") {
    // The state name is the third word, after the ref; a state tag with fewer words is not
    // destructive.
    if (words.size() < 3) return false;
    // The States the card's Change State also asks to confirm: cut and shelved.
    const requests::StateRow* row = requests::find_state(text::to_lower(words[2]));
    return row != nullptr && row->confirms;
  }
  if (verb == "milestone") return words.size() >= 2 && text::to_lower(words[1]) == "remove";
  return verb == "unwatch";
}

std::optional<std::string> park_destructive_tag(PendingConfirms& pending, std::uint64_t& seq, const std::string& tag,
                                                std::uint64_t now) {
  // Refuses before any hashing when all 65,536 tokens are in use.
  if (pending.size() >= kTokenSpace) return std::nullopt;
  for (;;) {
    // seq advances on every attempt, so a collision re-hashes with a new input, and the same tag
    // parked twice in one second gets different hash inputs.
    ++seq;
    Fnv1a hash;
    hash.add(tag);
    hash.add_le(now);
    hash.add_le(seq);
    // The low 16 bits become the token, zero-padded; a hash ending in 0x0a3f gives "0a3f".
    std::string token = fmt::format("{:04x}", hash.value() & 0xFFFF);
    if (pending.contains(token)) continue;
    pending.emplace(token, PendingConfirm{tag, now});
    return token;
  }
}

std::optional<PendingConfirm> take_pending_confirm(PendingConfirms& pending, std::string_view token,
                                                   std::uint64_t now) {
  // Purges expired entries first, so an expired token is not found even if expire_pending_confirms
  // has not yet run.
  remove_expired(pending, now);
  // The token is trimmed again here, so surrounding spaces still match.
  const auto it = pending.find(std::string(text::trim(token)));
  if (it == pending.end()) return std::nullopt;
  PendingConfirm entry = std::move(it->second);
  pending.erase(it);
  return entry;
}

}  // namespace tess::host
