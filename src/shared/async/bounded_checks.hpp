// BoundedChecks: blocking checks (bcrypt) on a pool of their own, at most `max_checks`
// waiting or running at once; past that a check is not queued at all and the caller is
// told at once, so a spray of checks never grows a queue that everyone else waits behind.
//
//   BoundedChecks checks(std::make_shared<BlockingPool>(2), 8);
//   auto ok = co_await checks.run([&] { return verify(password, hash); });
//   if (!ok) { /* busy: not checked */ }
//
// Thread safety: `run` may be called from any thread or coroutine at once. Ownership: it
// shares the pool; the pool's own contract (blocking_pool.hpp) applies.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "shared/async/blocking_pool.hpp"

namespace radu::async {

class BoundedChecks {
 public:
  BoundedChecks(std::shared_ptr<BlockingPool> pool, std::size_t max_checks)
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
  [[nodiscard]] std::size_t max_checks() const noexcept { return max_checks_; }

 private:
  std::shared_ptr<BlockingPool> pool_;
  std::size_t max_checks_;
  std::atomic<std::size_t> in_flight_{0};
};

}  // namespace radu::async
