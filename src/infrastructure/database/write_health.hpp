#pragma once
// WriteHealth: what the last writes of the server run tell about its storage.
//
// The write batcher records the outcome of every database transaction it runs that
// wrote or failed (an empty one tells nothing): a failure with its cause (the full
// disk, a read-only file, a lock held past the busy time-out, a write refused by a
// trigger), or a success. The storage is failing while the last such outcome is a
// failure recorded less than kFailingWindow ago; a write that succeeds ends it at once.
//
// A hook given to on_recovered() runs each time a write succeeds after a failed one
// (the storage failure has cleared), on the thread of that write, outside any lock of
// this object: it must not block (post the work it starts).
//
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/database/error.hpp"

namespace radu::db {

class WriteHealth {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a failed write counts when nothing was written after it.
  static constexpr std::chrono::seconds kFailingWindow{30};

  // `now` reads the clock the window is measured on (none: the steady clock).
  explicit WriteHealth(std::function<Clock::time_point()> now = {});

  void record_failure(const DbError& cause);
  void record_success();

  struct State {
    bool failing = false;
    std::string reason;  // the failed write's cause (its display text), when failing
  };
  [[nodiscard]] State state() const;

  void on_recovered(std::function<void()> hook);

 private:
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  bool last_failed_ = false;
  Clock::time_point failed_at_{};
  std::string reason_;
  std::vector<std::function<void()>> hooks_;
};

}  // namespace radu::db
