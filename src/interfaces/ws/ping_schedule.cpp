/*
 * Ticks members from a wheel of kSlots slots, where an entry sits in the slot given by its due
 * tick modulo kSlots. One coroutine sleeps from slot boundary to slot boundary and serves the
 * ticks reached; add starts it when none is running, and it ends once no members remain or stop
 * was called.
 */
#include "interfaces/ws/ping_schedule.hpp"

#include <algorithm>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace radu::ws {

// The floor of one nanosecond keeps the divisor in ticks_at from being zero when the interval is
// under kSlots nanoseconds.
PingSchedule::PingSchedule(boost::asio::io_context::executor_type executor, async::TimerSource& timers,
                           const time::Clock& clock, duration interval)
    : executor_(executor),
      timers_(timers),
      clock_(clock),
      slot_(std::max<duration>(interval / static_cast<std::int64_t>(kSlots), duration(1))),
      epoch_(clock.monotonic()),
      slots_(kSlots) {}

std::uint64_t PingSchedule::ticks_at(duration t) const {
  if (t <= epoch_) return 0;
  return static_cast<std::uint64_t>((t - epoch_) / slot_);
}

void PingSchedule::add(std::weak_ptr<Member> member) {
  if (stopped_) return;
  const auto now = clock_.monotonic();
  // The first tick at or after now + interval: round the current position up to a slot
  // boundary, then one whole round on.
  std::uint64_t tick = ticks_at(now);
  // With one-second slots, an add at 5.3 s gives 5, rounded up to 6, so due is 38 in slot 6.
  if (epoch_ + static_cast<std::int64_t>(tick) * slot_ < now) ++tick;
  tick += kSlots;
  slots_[tick % kSlots].push_back(Entry{std::move(member), tick});
  ++members_;
  if (!running_) {
    running_ = true;
    // Ticks that passed while no coroutine ran are not caught up.
    served_ = ticks_at(now);
    boost::asio::co_spawn(executor_, run(), boost::asio::bind_cancellation_slot(cancel_.slot(), boost::asio::detached));
  }
}

void PingSchedule::stop() {
  stopped_ = true;
  if (running_) cancel_.emit(boost::asio::cancellation_type::terminal);
}

void PingSchedule::serve(std::uint64_t tick) {
  auto& slot = slots_[tick % kSlots];
  std::size_t kept = 0;
  // By index: a member's tick may start work that adds to this schedule.
  for (std::size_t i = 0; i < slot.size(); ++i) {
    bool keep = true;
    // An add exactly on boundary 5 stores due 37 in slot 5, which may still be served for tick 5;
    // the entry must then wait a round.
    if (slot[i].due <= tick) {
      auto member = slot[i].member.lock();
      keep = member && member->on_ping_tick();
      if (keep) slot[i].due = tick + kSlots;
    }
    if (!keep) {
      --members_;
      continue;
    }
    if (kept != i) slot[kept] = std::move(slot[i]);
    ++kept;
  }
  slot.resize(kept);
  if (slot.empty()) slot.shrink_to_fit();
}

boost::asio::awaitable<void> PingSchedule::run() {
  while (members_ > 0 && !stopped_) {
    // Counting from the epoch keeps late wake-ups from adding up.
    const auto next = epoch_ + static_cast<std::int64_t>(served_ + 1) * slot_;
    const auto now = clock_.monotonic();
    if (next > now) co_await timers_.sleep_for(next - now);
    if (stopped_) break;
    const std::uint64_t reached = ticks_at(clock_.monotonic());
    if (reached <= served_) continue;
    // More than a whole round late: each slot is served once.
    const std::uint64_t from = std::max(served_ + 1, reached >= kSlots ? reached - kSlots + 1 : 0);
    // With served_ 10 and reached 50 this runs 19 to 50; an entry due at 11 is served at 43.
    for (std::uint64_t tick = from; tick <= reached; ++tick) serve(tick);
    served_ = reached;
  }
  running_ = false;
}

}  // namespace radu::ws
