#include "discord/clock_wait.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>

namespace tess::discord {
namespace {

namespace asio = boost::asio;

// One wait: a timer on a strand of its own. A clock moved by hand tells the
// waiter from whichever thread moves it; the strand keeps that call from
// touching the timer while the waiting task does.
struct TimerWaiter final : ClockWaiter, std::enable_shared_from_this<TimerWaiter> {
  explicit TimerWaiter(const asio::any_io_executor& executor)
      : strand(asio::make_strand(executor)), timer(strand, asio::steady_timer::time_point::max()) {}

  void deadline_reached() override {
    asio::post(strand, [self = shared_from_this()] {
      self->reached = true;
      self->timer.cancel();
    });
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  bool reached = false;  // touched on the strand only
};

// Runs on the waiter's strand.
asio::awaitable<bool> wait_on_strand(std::shared_ptr<TimerWaiter> waiter) {
  // A clock moved past the deadline before this started has already told.
  if (waiter->reached) co_return true;
  auto [ec] = co_await waiter->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec || waiter->reached;
}

}  // namespace

asio::awaitable<bool> wait_until(Clock& clock, SteadyTime deadline) {
  // A task already cancelled does not start a wait: in a cancelled task,
  // starting an asynchronous operation throws.
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return false;
  const auto waiter = std::make_shared<TimerWaiter>(co_await asio::this_coro::executor);
  if (!clock.notify_at(deadline, waiter)) waiter->timer.expires_at(deadline);
  // The wait runs as a task of its own on the strand; a cancellation of this
  // task reaches it there.
  auto waiting = asio::co_spawn(waiter->strand, wait_on_strand(waiter), asio::use_awaitable);
  co_return co_await std::move(waiting);
}

asio::awaitable<bool> wait_for(Clock& clock, std::chrono::nanoseconds duration) {
  const SteadyTime deadline = clock.steady_now() + std::chrono::duration_cast<SteadyTime::duration>(duration);
  co_return co_await wait_until(clock, deadline);
}

}  // namespace tess::discord
