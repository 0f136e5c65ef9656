// Internal building block of the async primitives: a queue of parked coroutines.
//
// A primitive keeps its shared state in a `std::shared_ptr<State>`, where State has a
// `std::mutex mutex` and a `WaitQueue waiters` guarded by it. A coroutine parks with
// `park(state, try_now)`: under the mutex `try_now()` runs first, and when it returns
// true the wait ends at once; otherwise the coroutine is queued without holding any lock.
// A waker removes waiters from the queue under the mutex and completes them after
// releasing it. Each waiter resumes on its own executor (never inside the waker's call).
//
// Cancellation: a parked wait connected to a cancellation slot (for example the loser of
// an `awaitable_operators ||` race) is removed from the queue and ends with "cancelled".
// A waiter is completed exactly once: by whoever removes it from the queue.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace radu::async::detail {

class WaitOp {
 public:
  virtual ~WaitOp() = default;
  // Resumes the waiter on its executor; `ok` false means cancelled. Call without locks.
  virtual void complete(bool ok) = 0;

 private:
  friend class WaitQueue;
  bool queued_ = false;
  std::list<std::shared_ptr<WaitOp>>::iterator position_;
};

// Not synchronised: every call happens under the owning state's mutex.
class WaitQueue {
 public:
  using Ptr = std::shared_ptr<WaitOp>;

  void push(Ptr op) {
    auto* raw = op.get();
    ops_.push_back(std::move(op));
    raw->position_ = std::prev(ops_.end());
    raw->queued_ = true;
  }
  Ptr pop_front() {
    if (ops_.empty()) return nullptr;
    Ptr op = std::move(ops_.front());
    ops_.pop_front();
    op->queued_ = false;
    return op;
  }
  std::vector<Ptr> take_all() {
    std::vector<Ptr> all;
    all.reserve(ops_.size());
    while (auto op = pop_front()) all.push_back(std::move(op));
    return all;
  }
  // Removes `op` when it is still queued; true when it was.
  bool remove(WaitOp* op) {
    if (!op->queued_) return false;
    op->queued_ = false;
    ops_.erase(op->position_);
    return true;
  }
  bool empty() const noexcept { return ops_.empty(); }
  std::size_t size() const noexcept { return ops_.size(); }

 private:
  std::list<Ptr> ops_;
};

inline void complete_all(std::vector<WaitQueue::Ptr> ops, bool ok = true) {
  for (auto& op : ops) op->complete(ok);
}

template <typename Handler>
class WaitOpImpl final : public WaitOp {
 public:
  explicit WaitOpImpl(Handler handler)
      : handler_(std::move(handler)),
        work_(boost::asio::prefer(boost::asio::get_associated_executor(handler_, boost::asio::system_executor()),
                                  boost::asio::execution::outstanding_work.tracked)) {}

  void complete(bool ok) override {
    // The posted function carries the work guard, so this thread keeps no reference to
    // the executor's context once the waiter may have resumed.
    auto target = boost::asio::prefer(work_, boost::asio::execution::outstanding_work.untracked);
    boost::asio::post(target, [handler = std::move(handler_), work = std::move(work_), ok]() mutable {
      auto keep = std::move(work);
      std::move(handler)(ok ? boost::system::error_code()
                            : boost::system::error_code(boost::asio::error::operation_aborted));
    });
  }

 private:
  Handler handler_;
  std::decay_t<decltype(boost::asio::prefer(
      std::declval<boost::asio::associated_executor_t<Handler, boost::asio::system_executor>>(),
      boost::asio::execution::outstanding_work.tracked))>
      work_;
};

template <typename State>
struct CancelWait {
  std::weak_ptr<State> state;
  std::weak_ptr<WaitOp> op;

  void operator()(boost::asio::cancellation_type_t) {
    auto s = state.lock();
    auto o = op.lock();
    if (!s || !o) return;
    {
      std::lock_guard lock(s->mutex);
      if (!s->waiters.remove(o.get())) return;
    }
    o->complete(false);
  }
};

// Parks the calling coroutine on `state->waiters` unless `try_now()` (run under
// `state->mutex`) returns true. Completes with true when ready or woken, false when the
// wait was cancelled.
template <typename State, typename TryNow>
boost::asio::awaitable<bool> park(std::shared_ptr<State> state, TryNow try_now) {
  constexpr auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
  auto [ec] = co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [&state, &try_now](auto handler) {
        using Handler = decltype(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto op = std::make_shared<WaitOpImpl<Handler>>(std::move(handler));
        {
          std::unique_lock lock(state->mutex);
          if (!try_now()) {
            state->waiters.push(op);
            if (slot.is_connected()) {
              slot.template emplace<CancelWait<State>>(CancelWait<State>{state, op});
            }
            return;
          }
        }
        op->complete(true);
      },
      token);
  co_return !ec;
}

}  // namespace radu::async::detail
