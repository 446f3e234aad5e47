#include "discord/gateway_send_limiter.hpp"

#include <algorithm>

namespace tess::discord {

GatewaySendLimiter::GatewaySendLimiter(Clock& clock, std::size_t limit, std::chrono::nanoseconds window)
    : clock_(clock), limit_(std::max<std::size_t>(limit, 1)), window_(window) {}

std::chrono::nanoseconds GatewaySendLimiter::reserve() {
  const SteadyTime now = clock_.steady_now();
  SteadyTime at = now;
  // With `limit_` sends booked, the oldest of them must have left the window.
  if (booked_.size() >= limit_) at = std::max(now, booked_[booked_.size() - limit_] + window_);
  booked_.push_back(at);
  while (booked_.size() > limit_) booked_.pop_front();
  return at - now;
}

}  // namespace tess::discord
