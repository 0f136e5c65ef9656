#pragma once
// What keeps Basic authentication of charge points cheap for everyone else:
//
// - `AuthFailureLimiter`: the failed authentications of each peer address within the
//   last 60 seconds. Once an address has `ws_auth.auth_failures_per_minute` of them, its
//   next connections are refused at the upgrade (429, no hashing) until the oldest is 60
//   seconds old; refused attempts are not recorded, so they do not extend the block.
// - `LegacyHashChecks`: bcrypt checks of hashes stored in the old form run on a pool of
//   their own (apart from the REST logins' pool), at most `max_checks` waiting or running
//   at once; past that a check is not queued at all and the station is told to retry.
//
// Thread safety: both may be used from any thread at once. Ownership: shared by the
// connection tasks of one server run; the limiter's clock outlives it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shared/async/blocking_pool.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/time/clock.hpp"

namespace radu::ws {

class AuthFailureLimiter {
 public:
  AuthFailureLimiter(std::uint32_t max_per_minute, const time::Clock& clock)
      : max_per_minute_(max_per_minute), clock_(clock) {}

  // Whether `ip` has used up its failures (with a limit of 0: always).
  bool blocked(const std::string& ip);
  void record_failure(const std::string& ip);
  [[nodiscard]] std::size_t tracked_addresses() const { return failures_.size(); }

 private:
  std::uint32_t max_per_minute_;
  const time::Clock& clock_;
  async::ShardedMap<std::string, std::vector<std::chrono::nanoseconds>> failures_;
  std::atomic<std::uint64_t> records_{0};
};

class LegacyHashChecks {
 public:
  LegacyHashChecks(std::shared_ptr<async::BlockingPool> pool, std::size_t max_checks)
      : pool_(std::move(pool)), max_checks_(max_checks) {}

  // `fn()` on the pool, or nothing (and `fn` not run) when `max_checks` are already
  // waiting or running.
  template <typename F>
  boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> run(F fn) {
    if (in_flight_.fetch_add(1) >= max_checks_) {
      in_flight_.fetch_sub(1);
      co_return std::nullopt;
    }
    struct Release {
      std::atomic<std::size_t>& n;
      ~Release() { n.fetch_sub(1); }
    } release{in_flight_};
    co_return co_await pool_->run(std::move(fn));
  }
  [[nodiscard]] std::size_t in_flight() const noexcept { return in_flight_.load(); }

 private:
  std::shared_ptr<async::BlockingPool> pool_;
  std::size_t max_checks_;
  std::atomic<std::size_t> in_flight_{0};
};

}  // namespace radu::ws
