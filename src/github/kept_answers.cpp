#include "github/kept_answers.hpp"

#include <openssl/rand.h>
#include <zlib.h>

#include <iterator>
#include <random>
#include <utility>

#include "core/crypto.hpp"

namespace tess::github {
namespace {

// Bodies shorter than this are kept as they came: zlib's framing would eat the gain.
constexpr std::size_t kCompressFrom = 256;
// What an entry takes besides its texts: list node, index node and bookkeeping.
constexpr std::size_t kEntryOverhead = 160;

std::string random_key() {
  std::string key(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
    // No entropy from OpenSSL: the system's own source still keeps the key unguessable.
    std::random_device device;
    for (char& c : key) c = static_cast<char>(device());
  }
  return key;
}

// The body deflated, or none when that is not smaller or zlib refuses.
std::optional<std::string> deflated(const std::string& body) {
  if (body.size() < kCompressFrom) return std::nullopt;
  uLongf size = compressBound(static_cast<uLong>(body.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                static_cast<uLong>(body.size()), Z_BEST_SPEED) != Z_OK ||
      size >= body.size())
    return std::nullopt;
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

std::optional<std::string> inflated(const std::string& stored, std::size_t size) {
  std::string out(size, '\0');
  uLongf got = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &got, reinterpret_cast<const Bytef*>(stored.data()),
                 static_cast<uLong>(stored.size())) != Z_OK ||
      got != size)
    return std::nullopt;
  return out;
}

}  // namespace

KeptAnswers::KeptAnswers(std::size_t capacity_bytes) : capacity_(capacity_bytes), scope_key_(random_key()) {}

std::string KeptAnswers::scope_of(std::string_view token) const {
  return crypto::hex_lower(crypto::hmac_sha256(scope_key_, token));
}

std::string KeptAnswers::key_of(std::string_view scope, std::string_view url) {
  std::string key;
  key.reserve(scope.size() + 1 + url.size());
  key.append(scope);
  key += ' ';
  key.append(url);
  return key;
}

void KeptAnswers::drop(Entries::iterator at) {
  bytes_ -= at->cost;
  index_.erase(at->key);
  entries_.erase(at);
}

std::optional<KeptAnswer> KeptAnswers::find(std::string_view scope, std::string_view url) {
  const std::string key = key_of(scope, url);
  KeptAnswer answer;
  std::string packed;
  std::size_t body_size = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    const Entries::iterator at = found->second;
    entries_.splice(entries_.begin(), entries_, at);
    answer = KeptAnswer{at->etag, at->last_modified, at->status, at->headers, {}};
    if (!at->compressed) {
      answer.body = at->stored;
      return answer;
    }
    packed = at->stored;
    body_size = at->body_size;
  }
  // Inflated outside the lock, as keep deflates: it is the one slow step.
  std::optional<std::string> body = inflated(packed, body_size);
  if (!body) {
    // Never hand back an answer that is not the one kept: the read goes out in full.
    forget(scope, url);
    return std::nullopt;
  }
  answer.body = std::move(*body);
  return answer;
}

void KeptAnswers::keep(std::string_view scope, std::string_view url, KeptAnswer answer) {
  Entry entry;
  entry.key = key_of(scope, url);
  entry.etag = std::move(answer.etag);
  entry.last_modified = std::move(answer.last_modified);
  entry.status = answer.status;
  entry.headers = std::move(answer.headers);
  entry.body_size = answer.body.size();
  // Compressed outside the lock: it is the one slow step.
  if (std::optional<std::string> packed = deflated(answer.body)) {
    entry.stored = std::move(*packed);
    entry.compressed = true;
  } else {
    entry.stored = std::move(answer.body);
  }
  entry.cost =
      kEntryOverhead + 2 * entry.key.size() + entry.etag.size() + entry.last_modified.size() + entry.stored.size();
  for (const auto& [name, value] : entry.headers) entry.cost += name.size() + value.size();

  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(entry.key); found != index_.end()) drop(found->second);
  if (entry.cost > capacity_) return;
  while (bytes_ + entry.cost > capacity_ && !entries_.empty()) drop(std::prev(entries_.end()));
  bytes_ += entry.cost;
  entries_.push_front(std::move(entry));
  index_.emplace(entries_.front().key, entries_.begin());
}

void KeptAnswers::forget(std::string_view scope, std::string_view url) {
  const std::string key = key_of(scope, url);
  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) drop(found->second);
}

std::size_t KeptAnswers::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t KeptAnswers::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tess::github
