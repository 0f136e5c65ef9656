/*
 * Pins down what awaiting a job on the blocking pool guarantees. The callable runs on a pool
 * thread, its result or exception travels back to the awaiting coroutine, and that coroutine
 * resumes on the executor it was using before, strand included. The log span of the awaiting step
 * follows the job to the pool thread and back. Other tests hold a job blocked to show that the I/O
 * thread stays free meanwhile.
 */
#include "shared/async/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "shared/log/capture.hpp"
#include "shared/log/span_executor.hpp"
#include "support/async_util.hpp"

namespace radu::async {
namespace {

namespace asio = boost::asio;

// A job logs inside the span of the step that awaited it (a request's, a station
// message's), though it runs on a pool thread; a job awaited outside any span logs in none.
TEST(BlockingPool, JobLogsInTheAwaitingStepsSpan) {
  asio::io_context io;
  BlockingPool pool(2);
  log::Capture capture;
  const log::Span request("request", {{"request_id", "r-1"}});
  // The closure is a named local because the coroutine reaches `pool` through it after each
  // suspension, so it has to outlive the run below.
  auto task = [&]() -> asio::awaitable<void> {
    co_await pool.run([] { log::info("kovalta_radu::test", "in the job"); });
    log::info("kovalta_radu::test", "after the job");
  };
  // The wrapped executor is what puts the coroutine in the span; creating `request` does not enter
  // it, as the "outside" line shows while `request` is still alive.
  radu::test::run(io, asio::co_spawn(log::SpanExecutor(io.get_executor(), request), task(), asio::use_awaitable));
  // Uses the same pool after a job that ran in the span, so a span left behind on a pool thread
  // could show up in this line.
  radu::test::run(io, pool.run([] { log::info("kovalta_radu::test", "outside"); }));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"INFO request{request_id=r-1}: kovalta_radu::test: in the job",
                                      "INFO request{request_id=r-1}: kovalta_radu::test: after the job",
                                      "INFO kovalta_radu::test: outside"}));
}

TEST(BlockingPool, RunsOnPoolThreadAndResumesOnOriginalExecutor) {
  asio::io_context io;  // outlives the pool: a pool thread may still be leaving its post
  BlockingPool pool(2);
  auto io_thread = std::this_thread::get_id();
  // Filled in partly by the job and partly by the coroutine. No lock is needed, since the
  // coroutine touches it again only after the job has finished.
  struct Seen {
    std::thread::id job_thread;
    bool job_in_pool = false;
    std::thread::id resumed_thread;
    bool resumed_in_io = false;
    int value = 0;
  };
  auto seen = radu::test::run(io, [&]() -> asio::awaitable<Seen> {
    Seen s;
    s.value = co_await pool.run([&] {
      s.job_thread = std::this_thread::get_id();
      s.job_in_pool = pool.running_in_pool();
      return 41 + 1;
    });
    s.resumed_thread = std::this_thread::get_id();
    s.resumed_in_io = io.get_executor().running_in_this_thread();
    co_return s;
  }());
  EXPECT_EQ(seen.value, 42);
  EXPECT_NE(seen.job_thread, io_thread);
  EXPECT_TRUE(seen.job_in_pool);
  EXPECT_EQ(seen.resumed_thread, io_thread);
  EXPECT_TRUE(seen.resumed_in_io);
  // The answer depends on the calling thread: true inside the job, false here on the test's
  // thread.
  EXPECT_FALSE(pool.running_in_pool());
}

TEST(BlockingPool, ResumesOnTheCoroutinesStrand) {
  radu::test::IoThreads threads(4);
  BlockingPool pool(2);
  // The executor underneath has four threads, so resuming on it directly would not be enough; the
  // check inside the coroutine asks for the strand itself.
  auto strand = asio::make_strand(threads.executor());
  std::vector<std::future<bool>> futures;
  for (int i = 0; i < 20; ++i) {
    futures.push_back(radu::test::spawn(strand, [&, strand]() -> asio::awaitable<bool> {
      co_await pool.run([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
      co_return strand.running_in_this_thread() && !pool.running_in_pool();
    }));
  }
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
}

TEST(BlockingPool, ExceptionIsRethrownInTheCoroutine) {
  asio::io_context io;
  BlockingPool pool(1);
  auto message = radu::test::run(io, [&]() -> asio::awaitable<std::string> {
    try {
      // The explicit return type makes this a job with a result. A lambda that only throws would
      // deduce void.
      co_await pool.run([]() -> int { throw std::runtime_error("disk on fire"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  }());
  EXPECT_EQ(message, "disk on fire");
}

TEST(BlockingPool, MoveOnlyResultsAndVoidJobs) {
  asio::io_context io;
  BlockingPool pool(1);
  bool ran = false;
  auto ptr = radu::test::run(io, [&]() -> asio::awaitable<std::unique_ptr<int>> {
    co_await pool.run([&] { ran = true; });
    // A unique_ptr cannot be copied, so this compiles only if the result is moved all the way from
    // the job to the caller.
    co_return co_await pool.run([] { return std::make_unique<int>(7); });
  }());
  EXPECT_TRUE(ran);
  ASSERT_TRUE(ptr);
  EXPECT_EQ(*ptr, 7);
}

TEST(BlockingPool, BlockingJobsDoNotStallTheIoThread) {
  radu::test::IoThreads io(1);
  BlockingPool pool(2);
  // Keeps the job blocked until the test lets go, so `quick` cannot succeed merely because the
  // slow job finished early.
  std::latch release(1);
  auto slow = radu::test::spawn(io.executor(), [&]() -> asio::awaitable<int> {
    co_return co_await pool.run([&] {
      release.wait();
      return 1;
    });
  });
  // The single I/O thread still runs other work while the job blocks.
  auto quick = radu::test::spawn(io.executor(), []() -> asio::awaitable<int> { co_return 2; });
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(quick.get(), 2);
  // Has to come before the wait on `slow`, whose job cannot return until the latch reaches zero.
  release.count_down();
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(slow.get(), 1);
}

TEST(BlockingPool, DefaultThreadCountIsAtLeastTwo) {
  BlockingPool pool;
  EXPECT_GE(pool.thread_count(), 2u);
}

}  // namespace
}  // namespace radu::async
