/*
 * Decides each admission from a single stored time per key, so no counter has to be refilled by a
 * timer. Both check overloads run the same check_in on their own table; it reads the clock once,
 * settles the key's slot inside upsert and then gives maybe_sweep a chance to drop idle keys. The
 * quota is held in atomics, which lets set_quota run while checks are under way.
 */
#include "interfaces/http/router/rate_limiter.hpp"

#include <algorithm>

#include <string>

namespace radu::http {

// The period is cut to whole seconds: 7 gives 60 / 7 = 8.57, so 8, while 100 gives 0.6, so 0,
// raised to 1. A zero period would make check_in divide by zero.
RateQuota RateQuota::per_minute(std::uint32_t setting) noexcept {
  const std::uint32_t n = setting == 0 ? 1 : setting;
  auto period = static_cast<std::uint64_t>(60.0 / static_cast<double>(n));
  if (period == 0) period = 1;
  return RateQuota{n, period};
}

// Members are initialised in the order the class declares them: clock_ must precede last_sweep_,
// and period_ns_ must precede window_ns_, as each is read by the later one.
RateLimiter::RateLimiter(RateQuota quota, Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      burst_(quota.burst),
      period_ns_(static_cast<std::int64_t>(quota.period_seconds) * 1'000'000'000),
      window_ns_(period_ns_.load() * static_cast<std::int64_t>(quota.burst)),
      last_sweep_(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_().time_since_epoch()).count()) {}

RateQuota RateLimiter::quota() const noexcept {
  return RateQuota{burst_.load(std::memory_order_relaxed),
                   static_cast<std::uint64_t>(period_ns_.load(std::memory_order_relaxed) / 1'000'000'000)};
}

void RateLimiter::set_quota(RateQuota quota) noexcept {
  const auto period_ns = static_cast<std::int64_t>(quota.period_seconds) * 1'000'000'000;
  burst_.store(quota.burst, std::memory_order_relaxed);
  period_ns_.store(period_ns, std::memory_order_relaxed);
  window_ns_.store(period_ns * static_cast<std::int64_t>(quota.burst), std::memory_order_relaxed);
}

template <class Map, class Key>
RateLimiter::Decision RateLimiter::check_in(Map& map, const Key& key) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_().time_since_epoch()).count();
  const std::int64_t period_ns = period_ns_.load(std::memory_order_relaxed);
  const std::int64_t window_ns = window_ns_.load(std::memory_order_relaxed);
  Decision decision = map.upsert(key, [&](std::optional<std::int64_t>& slot) {
    // With a setting of 3 the period is 20 s and the window 60 s. Three requests at time 0 move
    // the slot to 20, 40 and 60, leaving 2, 1 and 0; a fourth would need 80, so it is refused with
    // a wait of 80 - 60 = 20 s.
    const std::int64_t tat = slot ? std::max(*slot, now) : now;
    const std::int64_t next = tat + period_ns;
    Decision d;
    // A refusal leaves a stored time as it is, so repeated attempts do not lengthen the wait.
    if (next - now > window_ns) {
      d.admitted = false;
      d.wait_seconds = static_cast<std::uint64_t>((next - window_ns - now) / 1'000'000'000);
      if (!slot) slot = tat;
      return d;
    }
    slot = next;
    d.admitted = true;
    d.remaining = static_cast<std::uint32_t>((window_ns - (next - now)) / period_ns);
    return d;
  });
  // Runs after upsert has returned, because the sweep visits every shard and upsert holds the lock
  // of one.
  maybe_sweep(now);
  return decision;
}

RateLimiter::Decision RateLimiter::check(const boost::asio::ip::address& key) { return check_in(tats_, key); }

RateLimiter::Decision RateLimiter::check(const std::string& key) { return check_in(named_, key); }

void RateLimiter::maybe_sweep(std::int64_t now) {
  std::int64_t last = last_sweep_.load(std::memory_order_relaxed);
  if (now - last < window_ns_.load(std::memory_order_relaxed)) return;
  // Of several threads that find a sweep due, only the one whose exchange succeeds does it; the
  // rest go on without waiting.
  if (!last_sweep_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  // A time at or before now counts as now in check_in, just like an empty slot, so dropping it
  // changes no decision.
  tats_.remove_all_if([now](const auto&, std::int64_t tat) { return tat <= now; });
  named_.remove_all_if([now](const auto&, std::int64_t tat) { return tat <= now; });
}

}  // namespace radu::http
