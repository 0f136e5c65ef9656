// The injectable clock. Services take a `const Clock&` (or a shared pointer to one)
// and call `now()`; production code passes `system_clock()`, tests a ManualClock that
// they set and advance, so nothing waits for real time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "shared/time/utc_datetime.hpp"

namespace radu::time {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current wall-clock instant in UTC.
  [[nodiscard]] virtual UtcDateTime now() const noexcept = 0;
  // A monotonic reading for measuring elapsed time (never goes back).
  [[nodiscard]] virtual std::chrono::nanoseconds monotonic() const noexcept = 0;
};

// std::chrono::system_clock and steady_clock.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] UtcDateTime now() const noexcept override;
  [[nodiscard]] std::chrono::nanoseconds monotonic() const noexcept override;
};

// The process-wide system clock.
[[nodiscard]] const Clock& system_clock() noexcept;

// A clock that moves only when told to; safe to read and move from several threads.
// `advance` moves both the wall clock and the monotonic reading; `set` moves only
// the wall clock (it may go back, as a real wall clock may).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(UtcDateTime start = UtcDateTime::from_unix(1'700'000'000)) noexcept
      : wall_nanos_(start.unix_nanos()) {}

  [[nodiscard]] UtcDateTime now() const noexcept override {
    return UtcDateTime::from_unix_nanos(wall_nanos_.load(std::memory_order_acquire));
  }
  [[nodiscard]] std::chrono::nanoseconds monotonic() const noexcept override {
    return std::chrono::nanoseconds(mono_nanos_.load(std::memory_order_acquire));
  }
  void set(UtcDateTime t) noexcept { wall_nanos_.store(t.unix_nanos(), std::memory_order_release); }
  void advance(std::chrono::nanoseconds d) noexcept {
    wall_nanos_.fetch_add(d.count(), std::memory_order_acq_rel);
    if (d.count() > 0) mono_nanos_.fetch_add(d.count(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<std::int64_t> wall_nanos_;
  std::atomic<std::int64_t> mono_nanos_{0};
};

// now() of the given clock; the system clock when none is given.
[[nodiscard]] inline UtcDateTime now(const Clock& clock = system_clock()) noexcept { return clock.now(); }

}  // namespace radu::time
