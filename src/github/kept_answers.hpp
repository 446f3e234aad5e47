#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/transport.hpp"

namespace tess::github {

// The answers a daemon keeps for conditional reads: 32 MiB of them at most.
inline constexpr std::size_t kKeptAnswerBytes = 32u * 1024u * 1024u;

// One successful read as it came, with the validators to ask again with.
struct KeptAnswer {
  std::string etag;           // empty when the answer carried none
  std::string last_modified;  // empty when the answer carried none
  long status = 200;
  http::HeaderList headers;  // those a caller reads from a fresh answer (`Link`)
  std::string body;
};

// Answers of GitHub reads kept by address and token, so that the next read of
// the same address with the same token can ask whether anything changed.
//
// Keys never hold a token: each token is known by its scope, a keyed digest
// under a key drawn at random when the store is made, so one token's answers
// are never found under another's scope and nothing kept can be turned back
// into a token. Bounded in bytes (keys, validators, headers and bodies): the
// least recently used answers go first; an answer larger than the bound is
// not kept. Bodies are stored compressed where that makes them smaller. Safe
// to use from any number of threads; a lookup hands back a copy.
class KeptAnswers {
 public:
  explicit KeptAnswers(std::size_t capacity_bytes = kKeptAnswerBytes);

  // The opaque scope of `token` in this store.
  std::string scope_of(std::string_view token) const;

  std::optional<KeptAnswer> find(std::string_view scope, std::string_view url);
  // Keeps `answer` for the address under the scope, replacing what was kept.
  void keep(std::string_view scope, std::string_view url, KeptAnswer answer);
  // Drops what is kept for the address under the scope, if anything.
  void forget(std::string_view scope, std::string_view url);

  // What the kept answers take now, as the bound counts it, and how many there are.
  std::size_t bytes() const;
  std::size_t size() const;

 private:
  struct Entry {
    std::string key;
    std::string etag;
    std::string last_modified;
    long status = 200;
    http::HeaderList headers;
    std::string stored;         // the body, compressed when `compressed`
    std::size_t body_size = 0;  // the body's size as it came
    bool compressed = false;
    std::size_t cost = 0;
  };
  using Entries = std::list<Entry>;

  static std::string key_of(std::string_view scope, std::string_view url);
  void drop(Entries::iterator at);

  const std::size_t capacity_;
  std::string scope_key_;  // drawn once; never leaves the store
  mutable std::mutex mutex_;
  Entries entries_;  // most recently used first
  std::unordered_map<std::string, Entries::iterator> index_;
  std::size_t bytes_ = 0;
};

}  // namespace tess::github
