#include "discord/clock_wait.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <memory>

namespace tess::discord {
namespace {

namespace asio = boost::asio;

// One wait on a clock moved by hand, which tells the waiter from whichever
// thread moves it. The news travels through a channel that is safe to use
// from any thread, with room for it, so it is kept when it comes before the
// task waits. The wait is an operation of the task's own executor: nothing
// is spawned elsewhere, and a cancellation of the task reaches it directly.
struct ChannelWaiter final : ClockWaiter {
  explicit ChannelWaiter(const asio::any_io_executor& executor) : told(executor, 1) {}
  void deadline_reached() override { told.try_send(boost::system::error_code{}); }

  asio::experimental::concurrent_channel<void(boost::system::error_code)> told;
};

}  // namespace

asio::awaitable<bool> wait_until(Clock& clock, SteadyTime deadline) {
  // A task already cancelled does not start a wait: in a cancelled task,
  // starting an asynchronous operation throws.
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return false;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const auto waiter = std::make_shared<ChannelWaiter>(executor);
  if (clock.notify_at(deadline, waiter)) {
    const auto [ec] = co_await waiter->told.async_receive(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
  asio::steady_timer timer(executor, deadline);
  const auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<bool> wait_for(Clock& clock, std::chrono::nanoseconds duration) {
  const SteadyTime deadline = clock.steady_now() + std::chrono::duration_cast<SteadyTime::duration>(duration);
  co_return co_await wait_until(clock, deadline);
}

}  // namespace tess::discord
