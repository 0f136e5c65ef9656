// Asynchronous mutex: a coroutine waits for it without blocking its thread, and may hold
// it across `co_await` (that is its purpose: the desktop holds one through a whole server
// start-up or shutdown). Waiters are served first come, first served; `unlock` hands the
// lock straight to the next waiter.
//
//   AsyncMutex mutex;
//   {
//     auto guard = co_await mutex.lock();      // AsyncMutex::Guard, unlocks when destroyed
//     co_await long_operation();
//   }
//   if (auto guard = mutex.try_lock()) { … }   // std::optional<Guard>: empty when busy
//
// Cancellation: a `lock` cancelled while waiting throws boost::system::system_error with
// operation_aborted and takes nothing. A lock handed over to a waiter that can no longer
// resume (its executor was destroyed) stays taken: destroy executors only after every
// coroutine using the mutex has ended.
//
// Thread safety: all members may be called from any thread at once. A guard is owned by
// one task; it may be moved to another task or thread. A guard shares the lock's state,
// so it may outlive the `AsyncMutex` object itself.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "shared/async/detail/wait_queue.hpp"

namespace radu::async {

namespace detail {
struct AsyncMutexState {
  std::mutex mutex;
  WaitQueue waiters;
  bool locked = false;

  void unlock() noexcept {
    WaitQueue::Ptr next;
    {
      std::lock_guard lock(mutex);
      next = waiters.pop_front();
      if (!next) locked = false;  // otherwise the lock passes to `next`
    }
    if (next) next->complete(true);
  }
};
}  // namespace detail

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const noexcept { return state_ != nullptr; }
    // Releases the lock early; the guard then owns nothing.
    void unlock() noexcept {
      if (auto s = std::move(state_)) s->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<detail::AsyncMutexState> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<detail::AsyncMutexState> state_;
  };

  AsyncMutex() : state_(std::make_shared<detail::AsyncMutexState>()) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits until the lock is free and takes it.
  boost::asio::awaitable<Guard> lock() {
    if (auto guard = try_lock()) co_return std::move(*guard);
    auto state = state_;
    bool granted = co_await detail::park(state, [&] {
      if (state->locked) return false;
      state->locked = true;
      return true;
    });
    if (!granted) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    co_return Guard(std::move(state));
  }

  // Takes the lock when it is free; empty when another holder has it.
  std::optional<Guard> try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
  }

  bool is_locked() const {
    std::lock_guard lock(state_->mutex);
    return state_->locked;
  }

 private:
  std::shared_ptr<detail::AsyncMutexState> state_;
};

}  // namespace radu::async
