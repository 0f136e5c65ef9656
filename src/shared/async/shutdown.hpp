// The shutdown source of one server run.
//
// `ShutdownCoordinator` is the source (kept by the run's handle); `ShutdownSignal` is a
// cloneable handle given to every long-running task; `ShutdownListener` is the receiving
// side a task makes with `ShutdownSignal::subscribe` and races against its own work:
//
//   auto listener = signal.subscribe();
//   co_await (std::move(listener).wait() || accept_loop());
//
// Underneath: a broadcast channel of capacity 1 carrying an empty message, and a shared
// "triggered" flag, so that a task that starts listening after the trigger still learns
// of it. The flag goes from false to true once; at most one message is ever sent.
//
// - `trigger` (on any handle): exactly one caller wins the flag, logs INFO
//   "🛑 Shutdown signal triggered" and sends the message; every other trigger does
//   nothing. A trigger with no listener still sets the flag and logs.
// - `ShutdownListener::wait` ends at once when the flag is set; otherwise on the message,
//   a lag report, or the closing of the channel (the coordinator and every signal gone).
// - `ShutdownSignal::wait` subscribes and then behaves like `ShutdownListener::wait`: it
//   ends at once when the flag is already set (a wait started after the trigger would
//   otherwise wait for ever, since its own handle keeps the channel open).
//
// Thread safety: any thread or task may trigger, subscribe or wait at the same time.
// Waiting holds no lock. Handles are values; a listener is owned by one task.
// Ownership: the channel and the flag are shared by reference counting between every
// handle of one source; two sources (two server runs) never see each other's triggers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "shared/async/broadcast.hpp"

namespace radu::async {

inline constexpr std::string_view kShutdownLogTarget = "kovalta_radu::shared::shutdown";
inline constexpr std::string_view kShutdownTriggeredMessage = "🛑 Shutdown signal triggered";

// The empty message of the shutdown broadcast.
struct ShutdownMessage {};

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

struct ShutdownChannel {
  BroadcastSender<ShutdownMessage> sender;
  ShutdownFlag flag;
};

// A new broadcast of capacity 1 (with no receiver) and a new flag set to false.
ShutdownChannel shutdown_channel();

class ShutdownListener {
 public:
  ShutdownListener(ShutdownListener&&) noexcept = default;
  ShutdownListener& operator=(ShutdownListener&&) noexcept = default;
  ShutdownListener(const ShutdownListener&) = delete;
  ShutdownListener& operator=(const ShutdownListener&) = delete;

  // Consumes the listener: `co_await std::move(listener).wait();`.
  boost::asio::awaitable<void> wait() &&;

 private:
  friend class ShutdownSignal;
  ShutdownListener(BroadcastReceiver<ShutdownMessage> receiver, ShutdownFlag flag)
      : receiver_(std::move(receiver)), flag_(std::move(flag)) {}
  static boost::asio::awaitable<void> wait_consumed(ShutdownListener listener);

  BroadcastReceiver<ShutdownMessage> receiver_;
  ShutdownFlag flag_;
};

class ShutdownSignal {
 public:
  ShutdownSignal(BroadcastSender<ShutdownMessage> sender, ShutdownFlag flag)
      : sender_(std::move(sender)), flag_(std::move(flag)) {}

  void trigger() const;
  // A listener subscribed now: it receives a trigger sent from now on, and sees the flag.
  ShutdownListener subscribe() const;
  // Completes when the source is triggered (at once when it already was). Subscribes at
  // the call, so the returned awaitable does not refer to this handle.
  boost::asio::awaitable<void> wait() const { return subscribe().wait(); }
  bool is_triggered() const noexcept;

 private:
  BroadcastSender<ShutdownMessage> sender_;
  ShutdownFlag flag_;
};

class ShutdownCoordinator {
 public:
  // `timeout_seconds`: how long the orderly shutdown may wait for its tasks.
  explicit ShutdownCoordinator(std::uint64_t timeout_seconds)
      : ShutdownCoordinator(shutdown_channel(), timeout_seconds) {}

  ShutdownSignal signal() const { return ShutdownSignal(sender_, flag_); }
  void trigger() const { signal().trigger(); }
  bool is_triggered() const noexcept { return flag_->load(); }

  std::uint64_t timeout_seconds() const noexcept { return timeout_seconds_; }
  // A settings reload: the next orderly shutdown waits `timeout_seconds`. The owner's thread
  // only (the launcher that also runs the shutdown).
  void set_timeout_seconds(std::uint64_t timeout_seconds) noexcept { timeout_seconds_ = timeout_seconds; }
  std::chrono::seconds timeout() const noexcept {
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(timeout_seconds_));
  }

 private:
  ShutdownCoordinator(ShutdownChannel channel, std::uint64_t timeout_seconds)
      : sender_(std::move(channel.sender)), flag_(std::move(channel.flag)), timeout_seconds_(timeout_seconds) {}

  BroadcastSender<ShutdownMessage> sender_;
  ShutdownFlag flag_;
  std::uint64_t timeout_seconds_;
};

}  // namespace radu::async
