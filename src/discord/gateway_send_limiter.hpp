#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "core/clock.hpp"

namespace tess::discord {

// Discord closes a gateway connection that sends more than 120 frames in 60
// seconds. This keeps one connection's sends under such a limit over every
// sliding window: each send is given the earliest moment at which it keeps
// the count of the window that ends with it within `limit`. Not thread-safe:
// one connection's writer owns it.
class GatewaySendLimiter {
 public:
  static constexpr std::size_t kLimit = 120;
  static constexpr std::chrono::seconds kWindow{60};

  explicit GatewaySendLimiter(Clock& clock, std::size_t limit = kLimit, std::chrono::nanoseconds window = kWindow);

  // Books the next send and says how long its sender waits before sending
  // (zero: at once). The send counts from the moment it was booked for.
  std::chrono::nanoseconds reserve();

 private:
  Clock& clock_;
  std::size_t limit_;
  std::chrono::nanoseconds window_;
  std::deque<SteadyTime> booked_;  // the last `limit_` sends, in order
};

}  // namespace tess::discord
