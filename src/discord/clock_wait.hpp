#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "core/clock.hpp"

// Waiting on the Clock seam from a task: the gateway's timers and the
// daemon's poll loop.
namespace tess::discord {

// Suspends the calling task until `clock.steady_now()` has reached
// `deadline`, holding no thread meanwhile: on a clock that follows real time
// an Asio timer waits; a clock moved by hand resumes the task once it is moved
// there. True once the deadline is reached (at once when it already was);
// false when the task's wait was cancelled first, as awaitable operators
// cancel the operand that lost. A task destroyed while it waits (its
// io_context gone) leaves nothing behind in the clock.
boost::asio::awaitable<bool> wait_until(Clock& clock, SteadyTime deadline);

// The same for `duration` from the clock's present time.
boost::asio::awaitable<bool> wait_for(Clock& clock, std::chrono::nanoseconds duration);

}  // namespace tess::discord
