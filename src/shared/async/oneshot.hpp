// One-shot channel: one value, sent at most once, awaited by one receiver.
//
//   auto [tx, rx] = make_oneshot<Reply>();
//   std::move(tx).send(reply);                      // false when the receiver is gone
//   std::expected<Reply, OneshotError> r = co_await rx.recv();
//
// - `send` consumes the sender. A sender destroyed without sending closes the channel:
//   a waiting (or later) `recv` gets `OneshotError::closed`.
// - `recv` returns the value once; after that the channel counts as closed.
// - A `recv` cancelled while waiting (e.g. the loser of an `||` race with a timer) ends with
//   `cancelled` and leaves a value sent later in the channel for the next `recv`.
// - `OneshotSender::is_closed` tells the sending side that the receiver is gone.
//
// Thread safety: the sender and the receiver may be used from different threads at once;
// each of them is owned by one party. Ownership: both share the channel state, freed with
// the second of them; a moved-from receiver reports `closed`. One mutex guards the shared state, held only for a
// check or a hand-over; no lock is held while the receiver waits.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "shared/async/detail/wait_queue.hpp"

namespace radu::async {

enum class OneshotError {
  empty,      // try_recv only: nothing sent yet
  closed,     // the sender is gone without sending, or the value was already received
  cancelled,  // the waiting recv was cancelled
};

namespace detail {
template <typename T>
struct OneshotState {
  std::mutex mutex;
  WaitQueue waiters;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class OneshotSender;
template <typename T>
class OneshotReceiver;
template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot();

template <typename T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  ~OneshotSender() { release(); }

  // Hands `value` to the receiver; false (and the value is dropped) when it is gone.
  bool send(T value) && {
    auto state = std::move(state_);
    if (!state) return false;
    std::vector<detail::WaitQueue::Ptr> woken;
    {
      std::lock_guard lock(state->mutex);
      state->sender_alive = false;
      if (!state->receiver_alive) return false;
      state->value.emplace(std::move(value));
      woken = state->waiters.take_all();
    }
    detail::complete_all(std::move(woken));
    return true;
  }

  // Whether the receiver has been destroyed.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  void release() noexcept {
    if (!state_) return;
    std::vector<detail::WaitQueue::Ptr> woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      woken = state_->waiters.take_all();
    }
    detail::complete_all(std::move(woken));
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class OneshotReceiver {
 public:
  using Result = std::expected<T, OneshotError>;

  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  OneshotReceiver& operator=(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { release(); }

  Result try_recv() {
    if (!state_) return std::unexpected(OneshotError::closed);
    std::lock_guard lock(state_->mutex);
    if (state_->value) {
      T value = std::move(*state_->value);
      state_->value.reset();
      return value;
    }
    return std::unexpected(state_->sender_alive ? OneshotError::empty : OneshotError::closed);
  }

  // Waits for the value. Cancellation-safe (see the file comment).
  boost::asio::awaitable<Result> recv() {
    for (;;) {
      auto result = try_recv();
      if (result || result.error() != OneshotError::empty) co_return result;
      auto state = state_;
      bool woken = co_await detail::park(state, [&] { return state->value.has_value() || !state->sender_alive; });
      auto cs = co_await boost::asio::this_coro::cancellation_state;
      if (!woken || cs.cancelled() != boost::asio::cancellation_type::none) {
        co_return std::unexpected(OneshotError::cancelled);
      }
    }
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot<T>();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  void release() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->value.reset();
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace radu::async
