// Retrying an asynchronous operation that fails with a transient error, waiting longer
// before each new attempt.
//
//   auto result = co_await utils::retry_with_backoff(
//       "calculate_transaction_billing", utils::RetryConfig{},
//       [&]() -> asio::awaitable<std::expected<BillingResult, ApiError>> { … });
//
// For attempt 1 … max_attempts: run the operation once.
// - Success: from the second attempt on, log INFO "Succeeded after retry" (operation,
//   attempt); return the value.
// - Failure on the last attempt, or a failure that is not transient: log WARN
//   "Operation failed permanently" (operation, attempt, max_attempts, error); return it.
// - Any other failure: log WARN "Transient failure, retrying…" (operation, attempt,
//   max_attempts, error, retry_in_ms = the delay in whole milliseconds), wait the delay,
//   then delay = min(delay × multiplier, max_delay), computed in seconds as doubles (a NaN
//   product gives max_delay).
// With the defaults (3 attempts, 200 ms, × 2, at most 5 s) the waits are 200 ms, 400 ms.
//
// The error type E plugs in through two functions found by argument-dependent lookup
// (declare them beside E):
//   bool is_transient_error(const E&);        whether a new attempt may succeed
//   std::string error_display_text(const E&); the text logged as `error`
// An error type says transient by its kind, never by its text (ApiError: its Storage
// kind, beside the billing; DbError: its Storage fault, beside it).
//
// The waits go through an injected `TimerSource` (it must outlive the call), so tests run
// without sleeping. The operation is moved into the call and run once per attempt. No lock
// is held while waiting. Runs on the calling coroutine; thread-safe as far as the
// operation is.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "shared/async/timer.hpp"
#include "shared/log/log.hpp"

namespace radu::utils {

// Spelled with a double l on purpose: log filters in use name this target as it stands.
inline constexpr std::string_view kRetryLogTarget = "kovalta_radu::shared::utills::retry";
inline constexpr std::string_view kRetrySucceededMessage = "Succeeded after retry";
inline constexpr std::string_view kRetryFailedMessage = "Operation failed permanently";
inline constexpr std::string_view kRetryTransientMessage = "Transient failure, retrying…";

struct RetryConfig {
  std::chrono::nanoseconds initial_delay = std::chrono::milliseconds(200);
  std::chrono::nanoseconds max_delay = std::chrono::seconds(5);
  double multiplier = 2.0;
  std::uint32_t max_attempts = 3;  // 0 counts as 1
};

// The delay after `delay`: min(delay × multiplier, max_delay) in seconds; NaN → max_delay.
inline std::chrono::nanoseconds next_retry_delay(std::chrono::nanoseconds delay, const RetryConfig& config) {
  using seconds_d = std::chrono::duration<double>;
  const double max = std::chrono::duration_cast<seconds_d>(config.max_delay).count();
  double next = std::chrono::duration_cast<seconds_d>(delay).count() * config.multiplier;
  next = std::isnan(next) ? max : std::min(next, max);
  return std::chrono::round<std::chrono::nanoseconds>(seconds_d(next));
}

namespace detail {
template <typename A>
struct awaitable_value;
template <typename T, typename Executor>
struct awaitable_value<boost::asio::awaitable<T, Executor>> {
  using type = T;
};
}  // namespace detail

template <typename Op>
auto retry_with_backoff(std::string_view operation, RetryConfig config, Op op,
                        async::TimerSource& timers = async::steady_timers())
    -> boost::asio::awaitable<typename detail::awaitable_value<std::invoke_result_t<Op&>>::type> {
  const std::uint32_t max_attempts = config.max_attempts == 0 ? 1 : config.max_attempts;
  // The operation name may point into the caller's temporaries; keep a copy.
  const std::string name(operation);
  auto delay = config.initial_delay;
  for (std::uint32_t attempt = 1;; ++attempt) {
    auto result = co_await op();
    if (result) {
      if (attempt >= 2) {
        log::info(kRetryLogTarget, kRetrySucceededMessage, {{"operation", name}, {"attempt", attempt}});
      }
      co_return result;
    }
    const std::string text = error_display_text(result.error());
    if (attempt >= max_attempts || !is_transient_error(result.error())) {
      log::warn(kRetryLogTarget, kRetryFailedMessage,
                {{"operation", name}, {"attempt", attempt}, {"max_attempts", max_attempts}, {"error", text}});
      co_return result;
    }
    const auto retry_in_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
    log::warn(kRetryLogTarget, kRetryTransientMessage,
              {{"operation", name},
               {"attempt", attempt},
               {"max_attempts", max_attempts},
               {"error", text},
               {"retry_in_ms", retry_in_ms}});
    co_await timers.sleep_for(std::chrono::duration_cast<async::TimerSource::duration>(delay));
    delay = next_retry_delay(delay, config);
  }
}

}  // namespace radu::utils
