#pragma once
// PasswordChecks: the bcrypt checks of the REST sign-ins (login, the current password of a
// password change), on a small pool of threads of their own so that a spray of sign-ins
// holds up neither the database's work nor any other route. At most `max_checks` wait or
// run at once; past that a check is not queued at all and the caller is told at once to
// retry (the login answers 503 with Retry-After), rather than after every queued check.
//
//   PasswordChecks checks(std::make_shared<async::BlockingPool>(kPasswordCheckThreads), kMaxPasswordChecks);
//   auto ok = co_await checks.run(source, known, [&] { return verify(password, hash); });
//
// The places are shared between sign-in sources (a source is an address, an IPv6 address
// counted by its /64: sign_in_source in the REST layer), so a spray from many addresses
// cannot hold every one of them:
//   - `reserved` places are kept for known sources (one that signed in successfully in
//     the last 24 hours, KnownSignIns) and for checks without a source (the password change
//     of a signed-in caller); the other places are open to every source;
//   - of the open places one source holds at most its share: max(1, open / the sources
//     holding open places, itself counted);
//   - `running` checks run at once; the others wait in order, a known source's (or a
//     sourceless) check before every other, so a known sign-in waits for at most the checks
//     already running.
// A check refused by these rules runs nothing and is told at once (nullopt), as when
// every place is taken.
//
// Thread safety: `run` may be called from any thread or coroutine at once; one lock guards
// the counts and the queue, never held while a check runs or a waiter resumes. A waiting
// check whose coroutine is destroyed gives its place and its turn back.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "shared/async/blocking_pool.hpp"
#include "shared/async/oneshot.hpp"

namespace radu::application::identity {

// The threads of the run's sign-in checks (each check costs a quarter of a second of one
// core at bcrypt cost 12), and the checks waiting or running at most: a sign-in admitted
// last waits for at most 4 rounds of 2 checks, a known one for the 2 running.
inline constexpr std::size_t kPasswordCheckThreads = 2;
inline constexpr std::size_t kMaxPasswordChecks = 8;
// Of those, the places only known sources (and sourceless checks) may take.
inline constexpr std::size_t kReservedPasswordChecks = 2;
// The Retry-After seconds of a sign-in refused because the checks are full.
inline constexpr std::string_view kPasswordChecksRetryAfter = "1";

class PasswordChecks {
 public:
  PasswordChecks(std::shared_ptr<async::BlockingPool> pool, std::size_t max_checks,
                 std::size_t running = kPasswordCheckThreads, std::size_t reserved = kReservedPasswordChecks);

  // `fn()` on the pool for `source` (known: it signed in successfully in the last 24 h),
  // or nothing (and `fn` not run) when the rules above give it no place.
  template <typename F>
  boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> run(std::string source, bool known, F fn) {
    auto place = admit(std::move(source), known);
    if (!place) co_return std::nullopt;
    struct Release {
      PasswordChecks& checks;
      std::shared_ptr<Place> place;
      ~Release() { checks.release(*place); }
    } release{*this, place};
    if (place->turn) {
      // Resumed by the check before it in the queue; a receiver closed without its turn
      // cannot happen while this place is queued (the queue holds its sender).
      (void)co_await place->turn->recv();
    }
    co_return co_await pool_->run(std::move(fn));
  }
  // A check without a source: a signed-in caller's (the password change's).
  template <typename F>
  boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> run(F fn) {
    return run(std::string(), true, std::move(fn));
  }

  [[nodiscard]] std::size_t in_flight() const;
  [[nodiscard]] std::size_t max_checks() const noexcept { return max_checks_; }

 private:
  struct Place {
    std::string source;
    bool known = false;
    bool open_place = false;  // holds one of the open places (else a reserved one)
    bool running = false;     // has its turn (running, or about to)
    std::optional<async::OneshotReceiver<bool>> turn;  // set while it has to wait
  };
  struct Waiter {
    std::weak_ptr<Place> place;
    async::OneshotSender<bool> wake;
  };

  std::shared_ptr<Place> admit(std::string source, bool known);
  void release(Place& place);

  std::shared_ptr<async::BlockingPool> pool_;
  const std::size_t max_checks_;
  const std::size_t running_limit_;
  const std::size_t open_places_;  // max_checks - reserved
  mutable std::mutex mutex_;
  std::size_t in_flight_ = 0;
  std::size_t open_used_ = 0;
  std::size_t reserved_used_ = 0;
  std::size_t running_ = 0;
  std::unordered_map<std::string, std::size_t> open_by_source_;  // sources holding open places
  std::deque<Waiter> first_;  // known and sourceless checks waiting for their turn
  std::deque<Waiter> queue_;  // the others
};

}  // namespace radu::application::identity
