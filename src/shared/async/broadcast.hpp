// Multi-producer, multi-consumer broadcast channel with a fixed capacity.
//
//   BroadcastSender<Event> tx(1024);          // no receiver yet
//   auto rx = tx.subscribe();                 // sees what is sent from now on
//   tx.send(event);                           // never waits
//   auto got = co_await rx.recv();            // std::expected<Event, BroadcastError>
//   while (co_await rx.wait())                // or: wait once, then take all there is
//     while (auto v = rx.try_recv_shared()) use(**v);
//
// Behaviour:
// - The channel keeps the last `capacity` values sent in a ring; sending into a full ring
//   overwrites the oldest value. `send` never waits and returns the number of receivers
//   at that moment; with none the value is dropped (not kept for later subscribers).
// - A new receiver starts after the newest value: it sees only values sent after it
//   subscribed. Every receiver reads every retained value in send order and gets its own
//   copy (values are stored once and copied out by each receiver), or, through
//   try_recv_shared, the stored value itself (immutable, shared by every receiver).
// - A receiver whose next value has been overwritten gets `BroadcastError::lagged` with
//   the number it missed, and then continues with the oldest value still retained.
// - When every sender is gone, a receiver first drains what is retained, then gets
//   `closed`.
// - A `recv` that is cancelled while waiting (e.g. the loser of an `||` race) ends with
//   `cancelled` and loses nothing: the next `recv` returns the value.
//
// Thread safety: senders may be copied and used from any thread at once. A receiver is
// owned by one consumer; its `recv`/`try_recv` must not run concurrently with each other.
// Senders, subscribe and release share one mutex, held for one such step. A read takes
// only the lock of the one ring slot it copies from, so receivers neither wait on the
// senders nor on each other (except two reading the same slot at the same moment), and
// a receiver parks under the mutex only when it has caught up. A send touches the
// parked receivers' queue only when one is parked. No lock is held while a receiver waits.
//
// Ownership: all senders and receivers share the channel state; it is freed with the last
// of them. `T` must be copyable. A moved-from sender or receiver must not be used again.
#pragma once

#include <cstddef>
#include <atomic>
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

  // One ring slot: the value and the sequence number it was sent with.
  struct Slot {
    std::mutex mutex;
    std::uint64_t seq = 0;
    std::shared_ptr<const T> value;
  };

  std::mutex mutex;   // senders, subscribe, release, and the parked receivers' queue
  WaitQueue waiters;  // parked receivers (under `mutex`)
  const std::size_t capacity;
  std::vector<Slot> ring;
  std::atomic<std::uint64_t> head{0};  // sequence number of the next value sent
  std::atomic<bool> closed{false};     // every sender is gone
  std::atomic<std::size_t> parked{0};  // receivers in `waiters` (or about to check before parking)
  std::size_t senders = 1;             // under `mutex`
  std::atomic<std::size_t> receivers{0};

  static std::uint64_t oldest(std::uint64_t head, std::size_t capacity) noexcept {
    return head > capacity ? head - capacity : 0;
  }
  // Whether a receiver at `next` has something to report.
  bool ready(std::uint64_t next) const noexcept {
    return next < head.load(std::memory_order_seq_cst) || closed.load(std::memory_order_seq_cst);
  }
  // After `head` or `closed` moved: the parked receivers, when there are any. The
  // seq_cst pair with park's check means a receiver either sees the new value or is
  // counted here.
  std::vector<WaitQueue::Ptr> take_parked() {
    if (parked.load(std::memory_order_seq_cst) == 0) return {};
    std::lock_guard lock(mutex);
    parked.store(0, std::memory_order_relaxed);
    return waiters.take_all();
  }
};

}  // namespace detail

template <typename T>
class BroadcastReceiver;

template <typename T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::size_t capacity) : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {}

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
    auto item = std::make_shared<const T>(std::move(value));
    std::shared_ptr<const T> overwritten;  // released after the locks
    std::size_t receivers;
    {
      std::lock_guard lock(state_->mutex);
      receivers = state_->receivers.load(std::memory_order_relaxed);
      if (receivers == 0) return 0;
      const std::uint64_t seq = state_->head.load(std::memory_order_relaxed);
      auto& slot = state_->ring[seq % state_->capacity];
      {
        std::lock_guard slot_lock(slot.mutex);
        overwritten = std::move(slot.value);
        slot.value = std::move(item);
        slot.seq = seq;
      }
      state_->head.store(seq + 1, std::memory_order_seq_cst);
    }
    detail::complete_all(state_->take_parked());
    return receivers;
  }

  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const { return state_->receivers.load(std::memory_order_acquire); }
  std::size_t capacity() const noexcept { return state_->capacity; }

 private:
  void release() noexcept {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) state_->closed.store(true, std::memory_order_seq_cst);
    }
    if (last) detail::complete_all(state_->take_parked());
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <typename T>
class BroadcastReceiver {
 public:
  using Result = std::expected<T, BroadcastError>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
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
    if (!take(item, error)) return std::unexpected(error);
    return T(*item);
  }

  // The next value as the ring holds it, shared with the other receivers instead of
  // copied; otherwise as try_recv.
  std::expected<std::shared_ptr<const T>, BroadcastError> try_recv_shared() {
    std::shared_ptr<const T> item;
    BroadcastError error{BroadcastError::Kind::empty};
    if (!take(item, error)) return std::unexpected(error);
    return item;
  }

  // Whether try_recv would report something now (a value, a lag, or `closed`).
  [[nodiscard]] bool ready() const noexcept { return state_->ready(next_); }

  // Waits until `ready()`; false when the wait was cancelled. Takes nothing, so a
  // consumer can wait once and then take everything retained with try_recv_shared.
  boost::asio::awaitable<bool> wait() {
    if (ready()) co_return true;
    auto state = state_;
    const auto next = next_;
    // Counted before the check, so that a send after the check finds this receiver.
    bool woken = co_await detail::park(state, [&] {
      state->parked.fetch_add(1, std::memory_order_seq_cst);
      if (!state->ready(next)) return false;
      state->parked.fetch_sub(1, std::memory_order_relaxed);
      return true;
    });
    auto cs = co_await boost::asio::this_coro::cancellation_state;
    co_return woken&& cs.cancelled() == boost::asio::cancellation_type::none;
  }

  // Waits for the next value (or a lag report, or `closed`). Cancellation-safe.
  boost::asio::awaitable<Result> recv() {
    for (;;) {
      auto result = try_recv();
      if (result || result.error().kind != BroadcastError::Kind::empty) co_return result;
      if (!co_await wait()) co_return std::unexpected(BroadcastError{BroadcastError::Kind::cancelled});
    }
  }

 private:
  friend class BroadcastSender<T>;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    state_->receivers.fetch_add(1, std::memory_order_acq_rel);
    next_ = state_->head.load(std::memory_order_relaxed);
  }

  // True with `item` set, or false with `error` set. Locks only the slot it reads.
  bool take(std::shared_ptr<const T>& item, BroadcastError& error) {
    auto& s = *state_;
    for (;;) {
      const std::uint64_t head = s.head.load(std::memory_order_acquire);
      const std::uint64_t oldest = detail::BroadcastState<T>::oldest(head, s.capacity);
      if (next_ < oldest) {
        error = BroadcastError{BroadcastError::Kind::lagged, oldest - next_};
        next_ = oldest;
        return false;
      }
      if (next_ < head) {
        auto& slot = s.ring[next_ % s.capacity];
        {
          std::lock_guard lock(slot.mutex);
          if (slot.seq == next_ && slot.value) item = slot.value;
        }
        if (!item) continue;  // overwritten since `head` was read: report the lag
        ++next_;
        return true;
      }
      error = BroadcastError{s.closed.load(std::memory_order_acquire) ? BroadcastError::Kind::closed
                                                                      : BroadcastError::Kind::empty};
      // A value sent just before the last sender left is still to be read.
      if (error.kind == BroadcastError::Kind::closed && next_ < s.head.load(std::memory_order_acquire)) continue;
      return false;
    }
  }

  void release() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Nobody can read the retained values any more; free them now.
        for (auto& slot : state_->ring) {
          std::lock_guard slot_lock(slot.mutex);
          slot.value.reset();
        }
      }
    }
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

}  // namespace radu::async
