// A `TimerSource` for tests: time moves only when the test says so.
//
//   radu::test::ManualTimerSource timers;                 // auto-advance: sleeps end at once
//   radu::test::ManualTimerSource timers(ManualTimerSource::Mode::manual);
//   … a coroutine co_awaits timers.sleep_for(1s) …
//   timers.advance(std::chrono::seconds(1));               // ends every sleep now due
//
// Every requested duration is recorded in order (`sleeps()`; `wait_for_sleeps_beyond` waits
// for the next one). In manual mode a sleep ends when `advance` has moved the clock past its
// deadline, or when it is cancelled.
//
// Thread safety: all members may be called from any thread at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/async/detail/wait_queue.hpp"
#include "shared/async/timer.hpp"
#include "support/async_util.hpp"

namespace radu::test {

class ManualTimerSource final : public radu::async::TimerSource {
 public:
  enum class Mode { auto_advance, manual };

  explicit ManualTimerSource(Mode mode = Mode::auto_advance) : state_(std::make_shared<State>()), mode_(mode) {}

  boost::asio::awaitable<void> sleep_for(duration d) override {
    auto state = state_;
    duration deadline;
    {
      std::lock_guard lock(state->mutex);
      state->sleeps.push_back(d);
      state->asked.notify_all();
      if (mode_ == Mode::auto_advance) {
        state->now += d;
        co_return;
      }
      deadline = state->now + d;
      ++state->pending;
    }
    for (;;) {
      bool due = false;
      bool woken = co_await radu::async::detail::park(state, [&] {
        due = state->now >= deadline;
        return due;
      });
      if (due || !woken) break;
    }
    std::lock_guard lock(state->mutex);
    --state->pending;
  }

  // Moves the clock forward and ends every sleep now due.
  void advance(duration d) {
    std::vector<radu::async::detail::WaitQueue::Ptr> woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->now += d;
      woken = state_->waiters.take_all();
    }
    radu::async::detail::complete_all(std::move(woken));
  }

  duration elapsed() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
  }
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::time_point{} + elapsed();
  }
  std::vector<duration> sleeps() const {
    std::lock_guard lock(state_->mutex);
    return state_->sleeps;
  }
  // Waits until more than `count` sleeps have been asked for; false after `limit` (a test
  // whose code never sleeps). Blocks the calling thread: call it from outside the loops.
  bool wait_for_sleeps_beyond(std::size_t count, std::chrono::milliseconds limit = kTestPatience) const {
    std::unique_lock lock(state_->mutex);
    return state_->asked.wait_for(lock, limit, [&] { return state_->sleeps.size() > count; });
  }
  // Sleeps started and not yet ended (manual mode).
  std::size_t pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending;
  }
  // Sleeps waiting for the clock right now (manual mode). A sleep that `advance` woke is
  // pending but not parked until it has looked at the clock again, so `parked() ==
  // pending()` means no sleeper is on its way.
  std::size_t parked() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable asked;  // a sleep was asked for
    radu::async::detail::WaitQueue waiters;
    duration now{};
    std::vector<duration> sleeps;
    std::size_t pending = 0;
  };
  std::shared_ptr<State> state_;
  Mode mode_;
};

}  // namespace radu::test
