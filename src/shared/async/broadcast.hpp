// Multi-producer, multi-consumer broadcast channel with a fixed capacity.
//
//   BroadcastSender<Event> tx(1024);          // no receiver yet
//   auto rx = tx.subscribe();                 // sees what is sent from now on
//   tx.send(event);                           // never waits
//   auto got = co_await rx.recv();            // std::expected<Event, BroadcastError>
//
// Behaviour:
// - The channel keeps the last `capacity` values sent in a ring; sending into a full ring
//   overwrites the oldest value. `send` never waits and returns the number of receivers
//   at that moment; with none the value is dropped (not kept for later subscribers).
// - A new receiver starts after the newest value: it sees only values sent after it
//   subscribed. Every receiver reads every retained value in send order and gets its own
//   copy (values are stored once and copied out by each receiver).
// - A receiver whose next value has been overwritten gets `BroadcastError::lagged` with
//   the number it missed, and then continues with the oldest value still retained.
// - When every sender is gone, a receiver first drains what is retained, then gets
//   `closed`.
// - A `recv` that is cancelled while waiting (e.g. the loser of an `||` race) ends with
//   `cancelled` and loses nothing: the next `recv` returns the value.
//
// Thread safety: senders may be copied and used from any thread at once. A receiver is
// owned by one consumer; its `recv`/`try_recv` must not run concurrently with each other.
// One internal mutex per channel is held only for one send, subscribe or read; no lock is
// held while a receiver waits.
//
// Ownership: all senders and receivers share the channel state; it is freed with the last
// of them. `T` must be copyable. A moved-from sender or receiver must not be used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "shared/async/detail/wait_queue.hpp"

namespace radu::async {

struct BroadcastError {
  enum class Kind {
    empty,      // try_recv only: nothing new yet
    lagged,     // `missed` values were overwritten before this receiver read them
    closed,     // every sender is gone and everything retained has been read
    cancelled,  // the waiting recv was cancelled
  };
  Kind kind;
  std::uint64_t missed = 0;

  bool operator==(const BroadcastError&) const = default;
};

namespace detail {

template <typename T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap == 0 ? 1 : cap), ring(capacity) {}

  std::mutex mutex;
  WaitQueue waiters;  // parked receivers
  const std::size_t capacity;
  std::vector<std::shared_ptr<const T>> ring;
  std::uint64_t head = 0;  // sequence number of the next value sent
  std::size_t senders = 1;
  std::size_t receivers = 0;

  std::uint64_t oldest() const noexcept { return head > capacity ? head - capacity : 0; }
  // Under the mutex: whether a receiver at `next` has something to report.
  bool ready(std::uint64_t next) const noexcept { return next < head || senders == 0; }
};

}  // namespace detail

template <typename T>
class BroadcastReceiver;

template <typename T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::size_t capacity)
      : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {}

  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  BroadcastSender(BroadcastSender&& other) noexcept = default;
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BroadcastSender() { release(); }

  // Sends `value` to every current receiver; returns how many there are (0: dropped).
  std::size_t send(T value) const {
    std::vector<detail::WaitQueue::Ptr> woken;
    std::shared_ptr<const T> overwritten;  // released after the lock
    std::size_t receivers;
    {
      std::lock_guard lock(state_->mutex);
      receivers = state_->receivers;
      if (receivers == 0) return 0;
      auto& slot = state_->ring[state_->head % state_->capacity];
      overwritten = std::move(slot);
      slot = std::make_shared<const T>(std::move(value));
      ++state_->head;
      woken = state_->waiters.take_all();
    }
    detail::complete_all(std::move(woken));
    return receivers;
  }

  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }
  std::size_t capacity() const noexcept { return state_->capacity; }

 private:
  void release() noexcept {
    if (!state_) return;
    std::vector<detail::WaitQueue::Ptr> woken;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) woken = state_->waiters.take_all();
    }
    detail::complete_all(std::move(woken));
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <typename T>
class BroadcastReceiver {
 public:
  using Result = std::expected<T, BroadcastError>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  // The next value, a lag report, `closed`, or `empty` when nothing is there yet.
  Result try_recv() {
    std::shared_ptr<const T> item;
    BroadcastError error{BroadcastError::Kind::empty};
    {
      std::lock_guard lock(state_->mutex);
      if (!take(item, error)) return std::unexpected(error);
    }
    return T(*item);
  }

  // Waits for the next value (or a lag report, or `closed`). Cancellation-safe.
  boost::asio::awaitable<Result> recv() {
    for (;;) {
      auto result = try_recv();
      if (result || result.error().kind != BroadcastError::Kind::empty) co_return result;
      auto state = state_;
      const auto next = next_;
      bool woken = co_await detail::park(state, [&] { return state->ready(next); });
      auto cs = co_await boost::asio::this_coro::cancellation_state;
      if (!woken || cs.cancelled() != boost::asio::cancellation_type::none) {
        co_return std::unexpected(BroadcastError{BroadcastError::Kind::cancelled});
      }
    }
  }

 private:
  friend class BroadcastSender<T>;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->head;
  }

  // Under the mutex. True with `item` set, or false with `error` set.
  bool take(std::shared_ptr<const T>& item, BroadcastError& error) {
    auto& s = *state_;
    if (next_ < s.oldest()) {
      error = BroadcastError{BroadcastError::Kind::lagged, s.oldest() - next_};
      next_ = s.oldest();
      return false;
    }
    if (next_ < s.head) {
      item = s.ring[next_ % s.capacity];
      ++next_;
      return true;
    }
    error = BroadcastError{s.senders == 0 ? BroadcastError::Kind::closed
                                          : BroadcastError::Kind::empty};
    return false;
  }

  void release() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->receivers == 0) {
        // Nobody can read the retained values any more; free them now.
        for (auto& slot : state_->ring) slot.reset();
      }
    }
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

}  // namespace radu::async
