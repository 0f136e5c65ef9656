// Test helpers for coroutine code on Boost.Asio.
//
//   boost::asio::io_context io;
//   int v = radu::test::run(io, some_coroutine());   // runs io until the coroutine ends
//
//   ASSERT_TRUE(radu::test::run_until(io, [&] { return seen; }));  // runs io until seen
//
//   auto fut = radu::test::park(io, rx.recv());       // runs io until the recv is parked
//   ASSERT_TRUE(radu::test::run_until(io, [&] { return radu::test::ready(fut); }));
//
//   radu::test::IoThreads threads(4);                 // an io_context on 4 threads
//   auto fut = radu::test::spawn(threads.context(), some_coroutine());
//
// The limits bound only a coroutine or a condition that never comes (a broken test or
// a broken server); they are not how long the work may take, and a loaded machine must
// never reach them. Pass a limit only where a time-out is what the test looks at.
//
// Header-only, so that linking the helpers does not pull in the whole server library.
// Thread safety: `run` drives the io_context on the calling thread; `IoThreads` owns its
// threads and joins them on destruction.
#pragma once

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace radu::test {

// The default limit of `run` and `run_until`.
inline constexpr std::chrono::milliseconds kTestPatience = std::chrono::minutes(1);

// Runs `task` on `io` (on this thread) until it completes and returns its result;
// rethrows what it threw. Throws std::runtime_error when it does not finish in `limit`.
template <typename T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task, std::chrono::milliseconds limit = kTestPatience) {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
      error = e;
      result.emplace(true);
      done = true;
    });
  } else {
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result.emplace(std::move(value));
      done = true;
    });
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  io.restart();
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (io.run_one_for(std::chrono::milliseconds(10)) == 0 && io.stopped()) io.restart();
  }
  if (!done) throw std::runtime_error("coroutine did not finish in time");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs `io` on this thread in short slices until `done()` holds or `limit` passes;
// returns whether it holds. For code that never ends by itself (a service's loop).
template <typename Done>
bool run_until(boost::asio::io_context& io, Done&& done, std::chrono::milliseconds limit = kTestPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Whether `future` holds its result now.
template <typename T>
bool ready(const std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Starts `task` on `io` and runs, on this thread, everything `io` has ready. When it
// returns, a task that waits for something (a value, a lock, a wake-up) is parked on it:
// the test can then provide that thing, from any thread, knowing the task already waits.
// The result comes once `io` runs again (`run_until`, or threads calling `io.run()`).
template <typename T>
std::future<T> park(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.restart();
  io.poll();
  return future;
}

// Checks `done` every few milliseconds until it holds or `limit` passes; returns whether it
// holds. Only for a state that offers nothing to wait on (a count inside a pool, a file
// another process writes); anything that signals its change is waited on instead.
template <typename Done>
bool poll_until(Done&& done, std::chrono::milliseconds limit = kTestPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// An io_context run by `n` threads until destruction.
class IoThreads {
 public:
  explicit IoThreads(unsigned n = 2) : work_(boost::asio::make_work_guard(io_)) {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // Stops the context and joins the threads. Every coroutine parked on a primitive must
  // have ended before (its pending wait keeps a reference to the context).
  ~IoThreads() { stop(); }
  // Stops the context and joins the threads now, as a program stops its runtime before it
  // lets go of what the runtime's tasks use: a step running meanwhile ends first, nothing
  // queued runs after. The context itself lives on until destruction.
  void stop() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  boost::asio::io_context& context() noexcept { return io_; }
  boost::asio::io_context::executor_type executor() noexcept { return io_.get_executor(); }
  // Whether the calling thread is one of this pool's threads.
  bool owns_current_thread() const {
    auto id = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Starts `task` on `executor` and returns a future of its result.
template <typename Executor, typename T>
std::future<T> spawn(Executor&& executor, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(std::forward<Executor>(executor), std::move(task), boost::asio::use_future);
}

// Starts the coroutine function `make` (e.g. a capturing lambda returning an awaitable) on
// `executor`; the function object is kept alive until its coroutine ends. Prefer this to
// `spawn(ex, lambda())`, whose lambda (and its captures) would die at once.
template <typename Executor, typename F>
requires std::is_invocable_v<F&>
auto spawn(Executor&& executor, F&& make) {
  return boost::asio::co_spawn(std::forward<Executor>(executor), std::forward<F>(make), boost::asio::use_future);
}

// Waits until `executor` (one thread or a strand: it runs its work in order) has run all that
// was spawned on it before this call: each of those coroutines has then run up to its first
// wait, e.g. is parked on a lock another holds.
template <typename Executor>
void drain(Executor&& executor) {
  auto noop = []() -> boost::asio::awaitable<void> { co_return; };
  spawn(std::forward<Executor>(executor), noop).get();
}

}  // namespace radu::test
