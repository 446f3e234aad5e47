#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "http/transport.hpp"

// Discord's rate limits, waited out before a request goes rather than learnt
// from refusals: per-route buckets (X-RateLimit-Bucket, -Limit, -Remaining,
// -Reset-After in fractional seconds), the global limit, and the pause a 429
// asks for (its body's retry_after, else the Retry-After header).
namespace tess::discord {

// Which limits a request falls under: its route (method and path with every
// id but the major parameter replaced) and that major parameter (the channel,
// guild or webhook it acts on). `display` is the path with interaction and
// webhook tokens left out, fit for error texts.
struct RouteKey {
  std::string route;
  std::string major;
  std::string display;
};

RouteKey route_key(std::string_view method, std::string_view path);

// One limit state for everyone who sends through it; safe to use from any
// number of threads. Every wait goes through the clock.
class RateLimiter {
 public:
  explicit RateLimiter(Clock& clock) : clock_(clock) {}

  // The bucket a request was let through on; hand it back to complete() or abandon().
  struct Slot {
    std::string bucket;
  };

  // Blocks until a request on `key` may go: the global pause is over, and its
  // bucket has a request left in this window or its window has reset. Until a
  // bucket's limits are known from an answer, one request of it is in flight at a time.
  Slot acquire(const RouteKey& key);
  // As acquire, for a request that is no use after `latest`: none, at once,
  // when a limit would hold it until `latest` or later. It does not wait for
  // the answer that makes an unknown bucket known either (that answer may be
  // long in coming) but goes alongside it.
  std::optional<Slot> acquire_by(const RouteKey& key, SteadyTime latest);
  // Learns the bucket's state from the answer to a request let through on `slot`.
  // A 429 closes the bucket (or, when global, every route) for its retry_after.
  void complete(const RouteKey& key, const Slot& slot, const http::Response& response);
  // The request got no answer at all.
  void abandon(const Slot& slot);

 private:
  struct Bucket {
    bool known = false;                     // limits learnt from an answer
    std::optional<std::int64_t> remaining;  // none: no limit reported
    std::int64_t limit = 0;                 // 0: not reported
    SteadyTime reset_at{};
    int in_flight = 0;
  };

  std::string bucket_name(const RouteKey& key) const;
  std::optional<Slot> acquire_until(const RouteKey& key, std::optional<SteadyTime> latest);
  void wait_unlocked(std::unique_lock<std::mutex>& lock, SteadyTime deadline);

  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::map<std::string, std::string> route_buckets_;  // route -> Discord's bucket name
  std::map<std::string, Bucket> buckets_;             // bucket name (or route) + major -> state
  SteadyTime global_until_{};
};

}  // namespace tess::discord
