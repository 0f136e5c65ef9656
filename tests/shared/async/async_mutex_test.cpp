/*
 * Checks that a coroutine mutex admits one holder at a time, whether it is taken at once with
 * try_lock or awaited with lock. Most tests drive an io_context on the test's own thread, which
 * fixes when a waiter queues, is handed the lock and resumes; the last one repeats the exclusion
 * check on four threads. Ownership sits in the guard, so the lock is released by an explicit
 * unlock or by the guard's destruction.
 */
#include "shared/async/async_mutex.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/async_util.hpp"

namespace radu::async {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

// Posting to the coroutine's own executor suspends it behind work already queued there, so other
// coroutines get to run in the middle of a critical section.
asio::awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfterRelease) {
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->owns_lock());
  EXPECT_TRUE(mutex.is_locked());
  EXPECT_FALSE(mutex.try_lock());
  first->unlock();
  EXPECT_FALSE(first->owns_lock());
  EXPECT_FALSE(mutex.is_locked());
  auto second = mutex.try_lock();
  EXPECT_TRUE(second);
}

TEST(AsyncMutex, GuardReleasesOnDestructionAndMove) {
  AsyncMutex mutex;
  {
    auto guard = mutex.try_lock();
    // The move empties the source guard, so `moved` alone releases the lock when the block ends.
    auto moved = std::move(*guard);
    EXPECT_FALSE(guard->owns_lock());
    EXPECT_TRUE(mutex.is_locked());
  }
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, HeldAcrossAwaitAndHandedToWaitersInArrivalOrder) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<std::string> trace;
  auto worker = [&](std::string name) -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    trace.push_back(name + " in");
    co_await yield();
    co_await yield();
    trace.push_back(name + " out");
  };
  // "a" takes the lock and yields inside it, so "b" and "c" start and queue up before "a" leaves.
  for (auto name : {"a", "b", "c"}) asio::co_spawn(io, worker(name), asio::detached);
  io.run();
  EXPECT_THAT(trace, ::testing::ElementsAre("a in", "a out", "b in", "b out", "c in", "c out"));
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, TryLockDoesNotJumpAWaiterThatWasHandedTheLock) {
  asio::io_context io;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  bool waiter_got_it = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        waiter_got_it = true;
      },
      asio::detached);
  io.poll();
  held->unlock();  // hands the lock to the waiter before it runs
  EXPECT_FALSE(mutex.try_lock());
  // A poll that runs out of work can leave the io_context stopped, and a stopped context runs no
  // handlers until it is restarted.
  io.restart();
  io.poll();
  EXPECT_TRUE(waiter_got_it);
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, CancelledLockTakesNothing) {
  asio::io_context io;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  auto index = radu::test::run(io, [&]() -> asio::awaitable<std::size_t> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
    // The operator cancels whichever side loses. The mutex stays held throughout, so the timer
    // wins and the index is 1.
    auto r = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
    co_return r.index();
  }());
  EXPECT_EQ(index, 1u);
  held->unlock();
  EXPECT_FALSE(mutex.is_locked());  // nobody was waiting any more
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, SerialisesCoroutinesOnManyThreads) {
  radu::test::IoThreads threads(4);
  AsyncMutex mutex;
  int counter = 0;  // guarded by `mutex`
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::future<void>> futures;
  for (int i = 0; i < 200; ++i) {
    futures.push_back(radu::test::spawn(threads.executor(), [&]() -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
      if (inside.fetch_add(1) != 0) overlap = true;
      // The suspension between this read and the write below makes broken exclusion visible: two
      // holders could both read 5 and both write 6, leaving the total under 200.
      int seen = counter;
      co_await yield();
      counter = seen + 1;
      inside.fetch_sub(1);
    }));
  }
  for (auto& f : futures) ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(counter, 200);
  EXPECT_FALSE(overlap);
}

}  // namespace
}  // namespace radu::async
