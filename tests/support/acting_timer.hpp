#pragma once
// A timer source whose first wait runs an action and then ends at once: what another
// caller does while the code under test waits (gives a claim back, stores a stop), at
// exactly that point. Every later wait ends at once. Counts the waits.
#include <functional>
#include <utility>

#include "shared/async/timer.hpp"

namespace radu::test {

class ActingTimerSource final : public radu::async::TimerSource {
 public:
  explicit ActingTimerSource(std::function<void()> on_first_wait) : on_first_wait_(std::move(on_first_wait)) {}

  boost::asio::awaitable<void> sleep_for(duration) override {
    ++waits_;
    if (auto act = std::exchange(on_first_wait_, nullptr)) act();
    co_return;
  }
  [[nodiscard]] int waits() const noexcept { return waits_; }

 private:
  std::function<void()> on_first_wait_;
  int waits_ = 0;
};

}  // namespace radu::test
