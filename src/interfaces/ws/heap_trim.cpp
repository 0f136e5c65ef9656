/*
 * Races an endless sleep-and-trim loop against the stop listener; the first trim comes one full
 * period after the start.
 */
#include "interfaces/ws/heap_trim.hpp"

#include <malloc.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace radu::ws {

namespace {
boost::asio::awaitable<void> trim_every(async::TimerSource& timers, std::chrono::nanoseconds period) {
  for (;;) {
    co_await timers.sleep_for(period);
    ::malloc_trim(0);
  }
}
}  // namespace

boost::asio::awaitable<void> trim_heap_until(async::TimerSource& timers, std::chrono::nanoseconds period,
                                             async::ShutdownListener stop) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The loop has no exit of its own: the listener's completion ends the pair, and the operator
  // cancels the sleep.
  co_await (std::move(stop).wait() || trim_every(timers, period));
}

}  // namespace radu::ws
