#include "shared/async/shutdown.hpp"

#include "shared/log/log.hpp"

namespace radu::async {

ShutdownChannel shutdown_channel() {
  return ShutdownChannel{BroadcastSender<ShutdownMessage>(1), std::make_shared<std::atomic<bool>>(false)};
}

void ShutdownSignal::trigger() const {
  if (flag_->exchange(true, std::memory_order_seq_cst)) return;
  log::info(kShutdownLogTarget, kShutdownTriggeredMessage);
  sender_.send(ShutdownMessage{});  // with no listener the message is simply lost
}

ShutdownListener ShutdownSignal::subscribe() const { return ShutdownListener(sender_.subscribe(), flag_); }

bool ShutdownSignal::is_triggered() const noexcept { return flag_->load(); }

boost::asio::awaitable<void> ShutdownListener::wait() && { return wait_consumed(std::move(*this)); }

boost::asio::awaitable<void> ShutdownListener::wait_consumed(ShutdownListener listener) {
  if (listener.flag_->load(std::memory_order_seq_cst)) co_return;
  // Any outcome ends the wait: the message, a lag report, the closed channel, or the
  // cancellation of this wait.
  (void)co_await listener.receiver_.recv();
}

}  // namespace radu::async
