// Discord's rate limits as the fake applies them: one bucket per route (or per
// rule) and major parameter, a window that opens with its first request, the
// bucket headers on every answer, scripted 429s and the global lock-out.
#include <fmt/format.h>

#include <cmath>

#include "fakes/fake_discord_state.hpp"

namespace tess::fakes::discord_detail {
namespace {

// A stable opaque bucket name, shaped like Discord's 32 hex digits.
std::string bucket_hash(const std::string& key) {
  // Two multiply-and-xor hashes with different starting values run over the key bytes. The result
  // depends only on the key, so a route keeps the same bucket name across runs, and every major
  // parameter of that route shares it.
  std::uint64_t a = 14695981039346656037ULL;
  std::uint64_t b = 1099511628211ULL * 31;
  for (const char ch : key) {
    a = (a ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    b = (b ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL + 7;
  }
  return fmt::format("{:016x}{:016x}", a, b);
}

// Rounds to milliseconds for the headers; zero or negative durations become 0. For example,
// 1.23456 s gives 1.235.
double seconds(SteadyTime::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  return s > 0 ? std::round(s * 1000.0) / 1000.0 : 0.0;
}

Bucket& bucket_for(FakeDiscord::State& s, const std::string& method, const std::string& path, const std::string& route,
                   const std::string& major) {
  // The first rule whose method (empty matches any) and route match wins. Its index is part of the
  // key, so separate rules never share a bucket.
  const RateLimitRule* rule = nullptr;
  std::string key;
  for (std::size_t i = 0; i < s.rules.size(); ++i) {
    const auto& r = s.rules[i];
    if ((r.method.empty() || r.method == method) && path_matches(r.route, path, route)) {
      rule = &r;
      key = "rule " + std::to_string(i) + " " + r.method + " " + r.route;
      break;
    }
  }
  if (rule == nullptr) key = method + " " + route;
  // The major parameter splits buckets by key but not by hash. Limit and window are read only when
  // a bucket is created, so later changes to rules or defaults leave existing buckets alone.
  auto [it, created] = s.buckets.try_emplace(key + "|" + major);
  Bucket& b = it->second;
  if (created) {
    b.hash = rule != nullptr && !rule->bucket.empty() ? rule->bucket : bucket_hash(key);
    b.limit = rule != nullptr ? rule->limit : s.default_limit;
    b.window = rule != nullptr ? rule->window : s.default_window;
  }
  return b;
}

void answer_429(FakeDiscord::State& s, httplib::Response& res, const Bucket* b, double retry_after, bool global,
                const std::string& scope, bool rate_limit_headers, bool retry_after_header) {
  res.status = 429;
  const Json body = {{"message", "You are being rate limited."}, {"retry_after", retry_after}, {"global", global}};
  res.set_content(body.dump(), "application/json");
  // Retry-After is whole seconds rounded up; for example, 0.2 gives "1".
  if (retry_after_header) res.set_header("Retry-After", std::to_string(static_cast<long>(std::ceil(retry_after))));
  if (!rate_limit_headers) return;
  if (global) res.set_header("X-RateLimit-Global", "true");
  res.set_header("X-RateLimit-Scope", scope.empty() ? (global ? "global" : "user") : scope);
  if (b != nullptr) set_bucket_headers(s, *b, res);
}

}  // namespace

void set_bucket_headers(FakeDiscord::State& s, const Bucket& b, httplib::Response& res) {
  const SteadyTime now = s.steady();
  // A bucket whose reset has passed reports zero time left. Reset is the wall clock plus that
  // remainder.
  const auto left = b.reset_at > now ? b.reset_at - now : SteadyTime::duration::zero();
  const double reset_at_wall =
      std::chrono::duration<double>(s.now().time_since_epoch()).count() + std::chrono::duration<double>(left).count();
  res.set_header("X-RateLimit-Limit", std::to_string(b.limit));
  res.set_header("X-RateLimit-Remaining", std::to_string(b.remaining));
  res.set_header("X-RateLimit-Reset", fmt::format("{:.3f}", reset_at_wall));
  res.set_header("X-RateLimit-Reset-After", fmt::format("{:.3f}", seconds(left)));
  res.set_header("X-RateLimit-Bucket", b.hash);
}

LimitDecision apply_rate_limit(FakeDiscord::State& s, const std::string& method, const std::string& path,
                               const std::string& route, const std::string& major, httplib::Response& res) {
  const SteadyTime now = s.steady();
  Bucket& b = bucket_for(s, method, path, route, major);
  // A window opens with the first request after the previous window expired, not on a fixed
  // schedule.
  if (!b.open || now >= b.reset_at) {
    b.open = true;
    b.remaining = b.limit;
    b.reset_at = now + std::chrono::duration_cast<SteadyTime::duration>(b.window);
  }

  // The checks run in this order: global lock-out, scripted 429s, the bucket's own block, then its
  // count. None of these refusals spends a request.
  if (now < s.global_blocked_until) {
    answer_429(s, res, &b, seconds(s.global_blocked_until - now), true, "", true, true);
    return {&b, true};
  }
  for (auto it = s.scripts_429.begin(); it != s.scripts_429.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!path_matches(it->path, path, route)) continue;
    // The script is copied first because erase invalidates the iterator. A times value of zero or
    // less never runs out.
    const Scripted429 script = *it;
    if (script.times > 0 && --it->times == 0) s.scripts_429.erase(it);
    const auto hold =
        std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(script.retry_after));
    if (script.global)
      s.global_blocked_until = now + hold;
    else
      b.blocked_until = now + hold;
    answer_429(s, res, &b, script.retry_after, script.global, script.scope, script.rate_limit_headers,
               script.retry_after_header);
    return {&b, true};
  }
  if (now < b.blocked_until) {
    answer_429(s, res, &b, seconds(b.blocked_until - now), false, "", true, true);
    return {&b, true};
  }
  // For example, with limit 5 the sixth request in a window is refused, with retry_after equal to
  // the time left until reset_at.
  if (b.remaining <= 0) {
    answer_429(s, res, &b, seconds(b.reset_at - now), false, "", true, true);
    return {&b, true};
  }
  --b.remaining;
  return {&b, false};
}

}  // namespace tess::fakes::discord_detail
