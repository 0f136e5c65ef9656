/*
 * Implements the real-time sleep: as_tuple makes a cancelled wait yield an error code, which is
 * dropped, instead of throwing; `steady_timers` allocates its source once and never deletes it.
 */
#include "shared/async/timer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace radu::async {

boost::asio::awaitable<void> SteadyTimerSource::sleep_for(duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

TimerSource& steady_timers() noexcept {
  static SteadyTimerSource* source = new SteadyTimerSource();
  return *source;
}

}  // namespace radu::async
