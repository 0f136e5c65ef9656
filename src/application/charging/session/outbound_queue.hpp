#pragma once
// The outbound queue of one charge point connection: any task appends texts through the
// sending end (owned by the connection's session in the registry), and the connection's
// writer task, the only reader, takes them in order.
//
//   auto [tx, rx] = make_outbound_queue(4 * 1024 * 1024);
//   rx.on_overflow([](std::size_t bytes) { /* close the connection */ });
//   tx.send("[3,\"1\",{}]");                  // never waits; fails once rx is gone
//   auto item = co_await rx.recv();           // a text, or the close of the queue
//
// Backlog limit: the texts waiting in the queue may hold at most `limit_bytes` in all (a
// single text is always taken into an empty queue). A text beyond that means the peer
// does not read what it is sent: the queue drops what it holds, closes without a frame,
// refuses the text with "outbound backlog full" and calls the overflow callback once, so
// a peer that never reads cannot grow the server's memory.
//
// Closing: the sending end closes the queue when it is destroyed, or explicitly with
// `close(frame)`, which also tells the writer which WebSocket Close frame to send (for
// example 1001 at server shutdown). Texts queued before the close are still delivered;
// after the last one `recv` reports the close with its frame (none when the sender was
// simply dropped).
//
// Waking a writer without a waiting coroutine: `try_recv_or_arm` either gives the next
// item or arms the queue's waker, which the next `send` or `close` calls once (on its own
// thread, outside the lock). The connection writer uses it to sleep on its ping timer
// alone and be woken early, so an idle connection keeps no waiting task for its queue.
//
// Thread safety: the sending end may be used from any thread; `send` takes one mutex for
// an append. The receiving end belongs to one task. `recv` is cancellation-safe: a recv
// cancelled while waiting (the loser of a race with a timer) loses nothing.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "application/charging/session/send_error.hpp"
#include "shared/async/detail/wait_queue.hpp"

namespace radu::application::charging::session {

// The queue's error text when its receiving end is gone.
inline constexpr std::string_view kChannelClosedText = "channel closed";
// The refusal of a text that would take the queue beyond its backlog limit.
inline constexpr std::string_view kBacklogFullText = "outbound backlog full";
inline constexpr std::size_t kDefaultOutboundBacklogBytes = 4 * 1024 * 1024;

// The Close frame the writer sends when the queue closes for a known reason.
struct CloseFrame {
  std::uint16_t code = 1000;
  std::string reason;
  bool operator==(const CloseFrame&) const = default;
};

// What `recv` gives: a queued text, the queue's close (with its optional frame), or
// `cancelled` when the wait was cancelled.
struct QueueClosed {
  std::optional<CloseFrame> frame;
};
struct QueueCancelled {};
// A struct, not a bare variant, so that racing `recv` with `||` keeps it one alternative.
struct QueueItem {
  std::variant<std::string, QueueClosed, QueueCancelled> value;
};

namespace detail {
struct OutboundState {
  std::mutex mutex;
  async::detail::WaitQueue waiters;
  std::vector<std::string> items;  // items[head..] are waiting
  std::size_t head = 0;
  std::size_t queued_bytes = 0;
  std::size_t limit_bytes = kDefaultOutboundBacklogBytes;
  bool sender_alive = true;
  bool receiver_alive = true;
  std::optional<CloseFrame> close_frame;
  std::function<void(std::size_t)> on_overflow;  // called once, outside the lock
  std::function<void()> waker;                   // called when armed and an item or close comes
  bool armed = false;

  bool has_items() const { return head < items.size(); }
  // The waker to call after the lock is released, when the receiver armed it.
  std::function<void()>* take_armed() {
    if (!armed) return nullptr;
    armed = false;
    return &waker;
  }
};
}  // namespace detail

class OutboundSender {
 public:
  OutboundSender(OutboundSender&&) noexcept = default;
  OutboundSender& operator=(OutboundSender&& other) noexcept {
    if (this != &other) {
      close(std::nullopt);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OutboundSender(const OutboundSender&) = delete;
  OutboundSender& operator=(const OutboundSender&) = delete;
  ~OutboundSender() { close(std::nullopt); }

  // Appends `text`; fails with Closed "channel closed" when the receiving end is gone or
  // the queue was closed, and with BacklogFull "outbound backlog full" when the text
  // overflows the queue (which closes it).
  std::expected<void, SendError> send(std::string text) const {
    std::vector<async::detail::WaitQueue::Ptr> woken;
    std::function<void(std::size_t)> overflow;
    std::function<void()> wake;
    std::size_t backlog = 0;
    {
      if (!state_) return std::unexpected(closed_error());
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || !state_->sender_alive) return std::unexpected(closed_error());
      if (state_->has_items() && state_->queued_bytes + text.size() > state_->limit_bytes) {
        backlog = state_->queued_bytes + text.size();
        state_->sender_alive = false;
        state_->close_frame.reset();
        state_->items.clear();
        state_->head = 0;
        state_->queued_bytes = 0;
        overflow = std::move(state_->on_overflow);
      } else {
        state_->queued_bytes += text.size();
        state_->items.push_back(std::move(text));
      }
      woken = state_->waiters.take_all();
      if (auto* w = state_->take_armed()) wake = *w;
    }
    async::detail::complete_all(std::move(woken));
    if (wake) wake();
    if (backlog != 0) {
      if (overflow) overflow(backlog);
      return std::unexpected(SendError{SendError::Kind::BacklogFull, std::string(kBacklogFullText)});
    }
    return {};
  }

  // Closes the queue; the writer sends `frame` (when given) after the queued texts.
  void close(std::optional<CloseFrame> frame) noexcept {
    if (!state_) return;
    std::vector<async::detail::WaitQueue::Ptr> woken;
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sender_alive) {
        state_->sender_alive = false;
        state_->close_frame = std::move(frame);
      }
      woken = state_->waiters.take_all();
      if (auto* w = state_->take_armed()) wake = *w;
    }
    async::detail::complete_all(std::move(woken));
    if (wake) wake();
    state_.reset();
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  static SendError closed_error() { return SendError{SendError::Kind::Closed, std::string(kChannelClosedText)}; }

  friend std::pair<OutboundSender, class OutboundReceiver> make_outbound_queue(std::size_t);
  explicit OutboundSender(std::shared_ptr<detail::OutboundState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::OutboundState> state_;
};

class OutboundReceiver {
 public:
  OutboundReceiver(OutboundReceiver&&) noexcept = default;
  OutboundReceiver& operator=(OutboundReceiver&&) = delete;
  OutboundReceiver(const OutboundReceiver&) = delete;
  OutboundReceiver& operator=(const OutboundReceiver&) = delete;
  ~OutboundReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
    state_->head = 0;
    state_->queued_bytes = 0;
    state_->on_overflow = nullptr;
    state_->waker = nullptr;
    state_->armed = false;
  }

  // Sets the waker that `try_recv_or_arm` arms (called from any thread).
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(state_->mutex);
    state_->waker = std::move(waker);
  }

  // The next text or the close; when there is neither, arms the waker and gives nullopt.
  std::optional<QueueItem> try_recv_or_arm() {
    std::lock_guard lock(state_->mutex);
    if (auto item = take_locked()) return item;
    state_->armed = true;
    return std::nullopt;
  }

  // Sets what runs (once, on the sending thread) when a text overflows the backlog limit.
  void on_overflow(std::function<void(std::size_t)> callback) {
    std::lock_guard lock(state_->mutex);
    state_->on_overflow = std::move(callback);
  }

  // The next text, or the close; nullopt when nothing is there yet.
  std::optional<QueueItem> try_recv() {
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  boost::asio::awaitable<QueueItem> recv() {
    for (;;) {
      if (auto item = try_recv()) co_return std::move(*item);
      auto state = state_;
      bool woken = co_await async::detail::park(state, [&] { return state->has_items() || !state->sender_alive; });
      auto cs = co_await boost::asio::this_coro::cancellation_state;
      if (!woken || cs.cancelled() != boost::asio::cancellation_type::none) {
        co_return QueueItem{QueueCancelled{}};
      }
    }
  }

 private:
  std::optional<QueueItem> take_locked() {
    auto& st = *state_;
    if (st.has_items()) {
      std::string text = std::move(st.items[st.head++]);
      st.queued_bytes -= text.size();
      if (st.head == st.items.size()) {  // drained: reuse the storage from the start
        st.items.clear();
        st.head = 0;
        if (st.items.capacity() > 64) st.items.shrink_to_fit();
      }
      return QueueItem{std::move(text)};
    }
    if (!st.sender_alive) return QueueItem{QueueClosed{st.close_frame}};
    return std::nullopt;
  }

  friend std::pair<OutboundSender, OutboundReceiver> make_outbound_queue(std::size_t);
  explicit OutboundReceiver(std::shared_ptr<detail::OutboundState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::OutboundState> state_;
};

inline std::pair<OutboundSender, OutboundReceiver> make_outbound_queue(
    std::size_t limit_bytes = kDefaultOutboundBacklogBytes) {
  auto state = std::make_shared<detail::OutboundState>();
  state->limit_bytes = limit_bytes;
  return {OutboundSender(state), OutboundReceiver(state)};
}

}  // namespace radu::application::charging::session
