#pragma once
// PasswordChecks: the bcrypt checks of the REST sign-ins (login, the current password of a
// password change), on a small pool of threads of their own so that a spray of sign-ins
// holds up neither the database's work nor any other route. At most `max_checks` wait or
// run at once; past that a check is not queued at all and the caller is told at once to
// retry (the login answers 503 with Retry-After), rather than after every queued check.
//
//   PasswordChecks checks(std::make_shared<async::BlockingPool>(kPasswordCheckThreads), kMaxPasswordChecks);
//   auto ok = co_await checks.run([&] { return verify(password, hash); });
//   if (!ok) { /* busy: not checked */ }
//
// Thread safety: `run` may be called from any thread or coroutine at once. Ownership: it
// shares the pool; the pool's own contract (shared/async/blocking_pool.hpp) applies.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "shared/async/blocking_pool.hpp"

namespace radu::application::identity {

// The threads of the run's sign-in checks (each check costs a quarter of a second of one
// core at bcrypt cost 12), and the checks waiting or running at most: a sign-in admitted
// last waits for at most 4 rounds of 2 checks.
inline constexpr std::size_t kPasswordCheckThreads = 2;
inline constexpr std::size_t kMaxPasswordChecks = 8;
// The Retry-After seconds of a sign-in refused because the checks are full.
inline constexpr std::string_view kPasswordChecksRetryAfter = "1";

class PasswordChecks {
 public:
  PasswordChecks(std::shared_ptr<async::BlockingPool> pool, std::size_t max_checks)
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
  std::shared_ptr<async::BlockingPool> pool_;
  std::size_t max_checks_;
  std::atomic<std::size_t> in_flight_{0};
};

}  // namespace radu::application::identity
