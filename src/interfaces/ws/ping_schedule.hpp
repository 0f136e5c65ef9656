#pragma once
// One ping clock for all the connections of one connection loop, in place of a timer per
// connection.
//
//   PingSchedule pings(loop_executor, timers, clock, std::chrono::seconds(30));
//   pings.add(connection);   // first tick one interval from now, then every interval
//
// The interval is cut into `kSlots` slots (about a second at 30 s). A member added at
// instant t is ticked first at the end of the slot that holds t + interval, so no later
// than one slot after it, never earlier, and then every interval. A member says at each
// tick whether it stays; an expired member is dropped at its next tick. One sleep runs
// while the schedule has members, whatever their number; ticks that a busy loop missed
// are served once when it gets to them (a member is never ticked twice in a row).
//
// Thread safety: none. A schedule belongs to one single-threaded loop: `add`, `stop`, the
// ticks and the members' `on_ping_tick` all run on that loop's thread. Ownership: holds
// its members weakly; the timer source and the clock (its monotonic reading places the
// slots) must outlive the schedule. The sleep may be held by the timer source rather than
// by the loop, so the loop calls `stop` before it ends: the sleep is cancelled and the
// schedule takes no new member.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::ws {

class PingSchedule {
 public:
  using duration = std::chrono::nanoseconds;
  static constexpr std::uint64_t kSlots = 32;

  class Member {
   public:
    // One tick: true keeps the member scheduled, false drops it.
    virtual bool on_ping_tick() = 0;

   protected:
    ~Member() = default;
  };

  PingSchedule(boost::asio::io_context::executor_type executor, async::TimerSource& timers, const time::Clock& clock,
               duration interval);
  PingSchedule(const PingSchedule&) = delete;
  PingSchedule& operator=(const PingSchedule&) = delete;

  void add(std::weak_ptr<Member> member);
  // Ends the sleep and the ticks for good (the loop is about to stop).
  void stop();
  // Members held, expired ones included until their slot comes round.
  [[nodiscard]] std::size_t size() const noexcept { return members_; }

 private:
  struct Entry {
    std::weak_ptr<Member> member;
    std::uint64_t due;  // the tick number at which it is served next
  };

  // Whole slots from the epoch to the monotonic reading `t`.
  [[nodiscard]] std::uint64_t ticks_at(duration t) const;
  void serve(std::uint64_t tick);
  boost::asio::awaitable<void> run();

  boost::asio::io_context::executor_type executor_;
  async::TimerSource& timers_;
  const time::Clock& clock_;
  duration slot_;
  duration epoch_;
  std::vector<std::vector<Entry>> slots_;
  std::size_t members_ = 0;
  std::uint64_t served_ = 0;  // the last tick served
  bool running_ = false;
  bool stopped_ = false;
  boost::asio::cancellation_signal cancel_;  // ends the sleep of `run`
};

}  // namespace radu::ws
