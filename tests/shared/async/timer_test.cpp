/*
 * Tests two timer sources: the real one, based on the steady clock, and a manual one whose time
 * moves only under the test's control. The manual source either advances by itself on each sleep,
 * recording it, or holds sleeps pending until advance() passes their deadlines.
 */
#include "shared/async/timer.hpp"

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

TEST(SteadyTimers, SleepsForTheDuration) {
  asio::io_context io;
  auto start = std::chrono::steady_clock::now();
  radu::test::run(io, steady_timers().sleep_for(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(SteadyTimers, CancelledSleepEndsEarly) {
  asio::io_context io;
  // The sleep is an hour: the run ends only because the other timer won and cancelled it.
  const auto winner = radu::test::run(io, []() -> asio::awaitable<std::size_t> {
    asio::steady_timer other(co_await asio::this_coro::executor, 5ms);
    const auto first = co_await (steady_timers().sleep_for(1h) || other.async_wait(asio::use_awaitable));
    co_return first.index();
  }());
  EXPECT_EQ(winner, 1u);
}

TEST(ManualTimers, AutoAdvanceRecordsAndEndsAtOnce) {
  asio::io_context io;
  radu::test::ManualTimerSource timers;
  radu::test::run(io, timers.sleep_for(3s));
  radu::test::run(io, timers.sleep_for(1s));
  EXPECT_EQ(timers.elapsed(), 4s);
  EXPECT_EQ(timers.sleeps(), (std::vector<TimerSource::duration>{3s, 1s}));
}

TEST(ManualTimers, ManualModeEndsSleepsWhenAdvancedPastDeadline) {
  asio::io_context io;
  radu::test::ManualTimerSource timers(radu::test::ManualTimerSource::Mode::manual);
  int done = 0;
  for (auto d : {1s, 2s}) {
    // The lambda is handed over uncalled, so co_spawn keeps it, with its captured d, alive while
    // the coroutine runs.
    asio::co_spawn(
        io,
        [&, d]() -> asio::awaitable<void> {
          co_await timers.sleep_for(d);
          ++done;
        },
        asio::detached);
  }
  // Both coroutines must reach their sleep before time is advanced, or their deadlines would count
  // from a later moment.
  io.poll();
  EXPECT_EQ(timers.pending(), 2u);
  timers.advance(1500ms);
  io.restart();
  io.poll();
  EXPECT_EQ(done, 1);
  // Total time is now 1500 + 500 = 2000 ms, exactly the second deadline, so reaching a deadline is
  // enough to end a sleep.
  timers.advance(500ms);
  io.restart();
  io.poll();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace radu::async
