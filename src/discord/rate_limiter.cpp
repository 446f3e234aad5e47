#include "discord/rate_limiter.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <vector>

#include "core/json.hpp"

namespace tess::discord {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::optional<double> parse_seconds(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_count(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

SteadyTime::duration seconds(double s) {
  // Caps absurd values at a day so the deadline arithmetic cannot overflow.
  s = std::min(s, 86400.0);
  return std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(s));
}

// How long a 429 asks to wait: the body's retry_after, else Retry-After, else
// the bucket's reset, else one second.
double retry_after(const http::Response& response, bool& global) {
  std::optional<double> wait;
  auto body = json::parse(response.body);
  if (body && body->is_object()) {
    if (auto it = body->find("retry_after"); it != body->end() && it->is_number() && it->get<double>() >= 0)
      wait = it->get<double>();
    if (auto it = body->find("global"); it != body->end() && it->is_boolean() && it->get<bool>()) global = true;
  }
  if (!wait)
    if (auto h = response.headers.get("retry-after")) wait = parse_seconds(*h);
  if (!wait)
    if (auto h = response.headers.get("x-ratelimit-reset-after")) wait = parse_seconds(*h);
  if (auto h = response.headers.get("x-ratelimit-global"); h && *h == "true") global = true;
  if (auto h = response.headers.get("x-ratelimit-scope"); h && *h == "global") global = true;
  return wait.value_or(1.0);
}

}  // namespace

RouteKey route_key(std::string_view method, std::string_view path) {
  const auto parts = split_path(path);
  RouteKey key;
  key.route = std::string(method) + " ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view prev = i > 0 ? parts[i - 1] : std::string_view();
    const std::string_view before_prev = i > 1 ? parts[i - 2] : std::string_view();
    std::string segment(parts[i]);
    std::string shown(parts[i]);
    if (i == 1 && (prev == "channels" || prev == "guilds" || prev == "webhooks")) {
      key.major = segment;  // the major parameter stays in the bucket's identity
    } else if (i == 2 && (before_prev == "webhooks" || before_prev == "interactions")) {
      // The token of a webhook or an interaction: part of the major parameter,
      // kept only as a hash and never shown.
      key.major += "/" + std::to_string(std::hash<std::string>{}(segment));
      segment = "{token}";
      shown = "{token}";
    } else if (prev == "reactions") {
      segment = "{emoji}";
    } else if (before_prev == "reactions") {
      segment = "{user}";
    } else if (all_digits(segment)) {
      segment = "{id}";
    }
    key.route += "/" + segment;
    key.display += "/" + shown;
  }
  if (parts.empty()) key.route += "/", key.display = "/";
  return key;
}

std::string RateLimiter::bucket_name(const RouteKey& key) const {
  auto it = route_buckets_.find(key.route);
  if (it != route_buckets_.end()) return it->second + "|" + key.major;
  return "route " + key.route + "|" + key.major;
}

void RateLimiter::wait_unlocked(std::unique_lock<std::mutex>& lock, SteadyTime deadline) {
  lock.unlock();
  clock_.wait_until(deadline);
  lock.lock();
}

RateLimiter::Slot RateLimiter::acquire(const RouteKey& key) { return *acquire_until(key, std::nullopt); }

std::optional<RateLimiter::Slot> RateLimiter::acquire_by(const RouteKey& key, SteadyTime latest) {
  return acquire_until(key, latest);
}

std::optional<RateLimiter::Slot> RateLimiter::acquire_until(const RouteKey& key, std::optional<SteadyTime> latest) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const SteadyTime now = clock_.steady_now();
    if (now < global_until_) {
      if (latest && global_until_ >= *latest) return std::nullopt;
      wait_unlocked(lock, global_until_);
      continue;
    }
    const std::string name = bucket_name(key);
    Bucket& b = buckets_[name];
    if (!b.known) {
      // Nothing known yet: probe with one request, and let the rest wait for its answer.
      if (b.in_flight > 0 && !latest) {
        settled_.wait(lock);
        continue;
      }
      ++b.in_flight;
      return Slot{name};
    }
    if (b.remaining && *b.remaining <= 0) {
      if (now < b.reset_at) {
        if (latest && b.reset_at >= *latest) return std::nullopt;
        wait_unlocked(lock, b.reset_at);
        continue;
      }
      // The window has reset: the bucket is full again, or unknown when Discord
      // never said how large it is.
      if (b.limit > 0) {
        b.remaining = b.limit;
      } else {
        b.known = false;
        continue;
      }
    }
    if (b.remaining) --*b.remaining;
    ++b.in_flight;
    return Slot{name};
  }
}

void RateLimiter::complete(const RouteKey& key, const Slot& slot, const http::Response& response) {
  std::lock_guard lock(mutex_);
  const SteadyTime now = clock_.steady_now();
  if (Bucket& sent = buckets_[slot.bucket]; sent.in_flight > 0) --sent.in_flight;

  std::string name = slot.bucket;
  if (auto hash = response.headers.get("x-ratelimit-bucket"); hash && !hash->empty()) {
    route_buckets_[key.route] = *hash;
    name = *hash + "|" + key.major;
  }
  Bucket& b = buckets_[name];
  const auto remaining = response.headers.get("x-ratelimit-remaining");
  const auto reset_after = response.headers.get("x-ratelimit-reset-after");
  const auto left = remaining ? parse_count(*remaining) : std::nullopt;
  const auto reset = reset_after ? parse_seconds(*reset_after) : std::nullopt;
  if (left && reset) {
    b.known = true;
    if (auto limit = response.headers.get("x-ratelimit-limit"))
      if (auto n = parse_count(*limit); n && *n > 0) b.limit = *n;
    // Requests let through after this one was sent are not counted in its answer yet.
    b.remaining = std::max<std::int64_t>(0, *left - b.in_flight);
    b.reset_at = now + seconds(*reset);
  } else if (!b.known) {
    b.known = true;
    b.remaining.reset();
  }

  if (response.status == 429) {
    bool global = false;
    const SteadyTime until = now + seconds(retry_after(response, global));
    if (global) {
      global_until_ = std::max(global_until_, until);
    } else {
      // The answer's retry_after rules, even when the bucket headers still
      // show requests left (a shared or per-user limit was hit); a bucket the
      // same answer shows spent stays closed until its own reset if that is
      // later, or the resend would only meet the bucket's limit.
      const bool spent = left && reset && *left <= 0;
      b.known = true;
      b.remaining = 0;
      b.reset_at = spent ? std::max(until, now + seconds(*reset)) : until;
    }
  }
  settled_.notify_all();
}

void RateLimiter::abandon(const Slot& slot) {
  std::lock_guard lock(mutex_);
  if (Bucket& b = buckets_[slot.bucket]; b.in_flight > 0) --b.in_flight;
  settled_.notify_all();
}

}  // namespace tess::discord
