// The timer source that services with a time rule take, so tests can fire their timers
// instead of sleeping.
//
//   co_await timers.sleep_for(std::chrono::milliseconds(200));
//   if (timers.now() >= deadline) …                 // the same source's monotonic time
//
// `sleep_for` completes after the duration, or early when the waiting coroutine is
// cancelled (e.g. the loser of an `||` race); it never throws for a cancellation.
//
// Thread safety: implementations may be used from any thread and coroutine at once.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

namespace radu::async {

class TimerSource {
 public:
  using duration = std::chrono::steady_clock::duration;

  virtual ~TimerSource() = default;
  // Waits `d` on the calling coroutine's executor.
  virtual boost::asio::awaitable<void> sleep_for(duration d) = 0;
  // The source's monotonic time, by which its sleeps end (the steady clock unless the
  // source moves time itself).
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
};

// Real time: a steady_timer on the calling coroutine's executor.
class SteadyTimerSource final : public TimerSource {
 public:
  boost::asio::awaitable<void> sleep_for(duration d) override;
};

// The process-wide real-time source (stateless; never destroyed).
TimerSource& steady_timers() noexcept;

}  // namespace radu::async
