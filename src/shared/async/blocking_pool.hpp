// A pool of threads for blocking work (SQLite calls, bcrypt), so that it never runs on
// the I/O threads:
//
//   BlockingPool pool(4);
//   auto rows = co_await pool.run([&] { return db.query(sql); });
//
// `run(fn)` queues `fn` on the pool's threads and suspends the calling coroutine; when
// `fn` has returned, the coroutine resumes on its own executor (the one it was running
// on, never a pool thread) with `fn`'s result. An exception thrown by `fn` is rethrown in
// the coroutine. A running `fn` cannot be cancelled: the coroutine resumes when it ends.
// `fn` runs inside the log span that is ambient where `run` is awaited (log/span_scope.hpp:
// a request's, a station message's), so what it logs carries that span's fields.
//
// Thread safety: `run` may be called from any thread or coroutine at once. `fn` runs on
// one pool thread; it must not block on the I/O threads' work.
// Ownership: the pool owns its threads. Destroying it (or `join`) waits for every queued
// job to finish; `stop` drops the jobs not yet started, and their coroutines never
// resume (their frames are destroyed). Every job's captures must outlive the job; a
// coroutine awaiting `run` keeps its own locals alive, so capturing them by reference is
// fine. Destroy (or join) the pool before the executors its callers resume on: a pool
// thread hands each result back by posting to the caller's executor.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shared/log/span_scope.hpp"

namespace radu::async {

class BlockingPool {
 public:
  // `threads` 0 means one per hardware thread (at least 2).
  explicit BlockingPool(std::size_t threads = 0);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <typename F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(F fn) {
    using R = std::invoke_result_t<F&>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::optional<Stored> result;
    std::exception_ptr error;
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this, &fn, &result, &error](auto handler) {
          auto work = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                          boost::asio::execution::outstanding_work.tracked);
          const log::Span* ambient = log::ambient_span();
          boost::asio::post(pool_, [&fn, &result, &error, handler = std::move(handler), work = std::move(work),
                                    span = ambient ? *ambient : log::Span()]() mutable {
            try {
              const log::SpanScope in_span(span);
              if constexpr (std::is_void_v<R>) {
                fn();
                result.emplace(true);
              } else {
                result.emplace(fn());
              }
            } catch (...) {
              error = std::current_exception();
            }
            // The posted function carries the work guard: once the coroutine may have
            // resumed, this pool thread holds no reference to its executor's context.
            auto target = boost::asio::prefer(work, boost::asio::execution::outstanding_work.untracked);
            boost::asio::post(target, [h = std::move(handler), w = std::move(work)]() mutable {
              auto keep = std::move(w);
              std::move(h)();
            });
          });
        },
        boost::asio::use_awaitable);
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*result);
  }

  // Queues `fn` (void()) on the pool's threads without waiting for it. Jobs dropped by
  // `stop` are destroyed without running.
  template <typename F>
  void post(F fn) {
    boost::asio::post(pool_, std::move(fn));
  }

  // Whether the calling thread is one of this pool's threads.
  bool running_in_pool() const noexcept;
  std::size_t thread_count() const noexcept { return threads_; }

  // Drops queued jobs not yet started and ends the threads after their current job.
  void stop();
  // Waits for every queued job, then ends the threads.
  void join();

 private:
  std::size_t threads_;
  mutable boost::asio::thread_pool pool_;  // get_executor() is not const
};

}  // namespace radu::async
