#pragma once
// The keyed rate limiter of the REST API: a generic cell rate algorithm per client IP
// address (port ignored).
//
// A quota of n per minute (0 taken as 1) is a burst of n admissions that regains one
// admission every period = max(trunc(60.0 / n), 1) whole seconds, continuously; a new
// address starts with a full burst. Per address the limiter keeps one theoretical arrival
// time (TAT): a request at `now` is admitted when max(TAT, now) + period - now <= n x
// period, which then becomes the new TAT.
//
// Eviction: an address whose TAT lies in the past has its full burst back, which is what
// a new address gets; such entries are swept out at most once per full refill time
// (n x period), so the table holds only addresses active within the last refill time.
//
// Thread safety: `check` may be called from any thread at once; each address's update is
// one atomic step under its shard's lock (no two requests take one admission). The clock
// is injected (tests advance it by hand).

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "shared/async/sharded_map.hpp"

namespace radu::http {

struct RateQuota {
  std::uint32_t burst = 1;            // n
  std::uint64_t period_seconds = 60;  // seconds per regained admission

  // The quota of a "per minute" setting.
  static RateQuota per_minute(std::uint32_t setting) noexcept;
};

class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Decision {
    bool admitted = false;
    std::uint32_t remaining = 0;     // admissions left at once after this request
    std::uint64_t wait_seconds = 0;  // refused: whole seconds until the next admission
  };

  explicit RateLimiter(RateQuota quota, Clock clock = {});

  Decision check(const boost::asio::ip::address& key);
  // The same quota for a key of another kind (a known (source, login) pair's own budget),
  // in a table of its own.
  Decision check(const std::string& key);

  RateQuota quota() const noexcept;
  // A settings reload: the next checks use `quota`; each address keeps the arrival time it
  // has (what it used stays used; a larger burst admits more at once).
  void set_quota(RateQuota quota) noexcept;
  // Addresses currently tracked.
  std::size_t tracked() const { return tats_.size() + named_.size(); }

 private:
  void maybe_sweep(std::int64_t now);

  Clock clock_;
  std::atomic<std::uint32_t> burst_;
  std::atomic<std::int64_t> period_ns_;
  std::atomic<std::int64_t> window_ns_;  // burst x period
  template <class Map, class Key>
  Decision check_in(Map& map, const Key& key);

  async::ShardedMap<boost::asio::ip::address, std::int64_t> tats_;
  async::ShardedMap<std::string, std::int64_t> named_;
  std::atomic<std::int64_t> last_sweep_;
};

}  // namespace radu::http
