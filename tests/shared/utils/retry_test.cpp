/*
 * Runs scripted operations through retry_with_backoff and checks three things: the result, the
 * number of attempts, and the waits and log lines between them. Scripted supplies one outcome per
 * attempt, run_retry drives the coroutine to its end on an io_context of its own, and a
 * ManualTimerSource keeps the delays asked for so that they can be compared exactly. A log capture
 * has to exist before the run whose lines it is to hold. The error types here bring their own
 * functions for the kind and the text of an error, which the retry code calls.
 */
#include "shared/utils/retry.hpp"

#include <chrono>
#include <cmath>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::utils {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// An error whose kind says whether a new attempt may pass, as DbError's fault and
// ApiError's Storage kind do; its text is only logged.
struct RetryTestError {
  bool transient = true;
  std::string text;
  // Left implicit so that a plain list of string literals can fill Scripted::failures; a permanent
  // failure needs the two-argument constructor.
  RetryTestError(const char* t) : text(t) {}  // a transient failure with that text
  RetryTestError(bool is_transient, std::string t) : transient(is_transient), text(std::move(t)) {}
  friend bool operator==(const RetryTestError&, const RetryTestError&) = default;
};
// This function and the next are found by argument-dependent lookup, so they must stay in the
// namespace of the error type.
bool is_transient_error(const RetryTestError& e) { return e.transient; }
std::string error_display_text(const RetryTestError& e) { return e.text; }

using Result = std::expected<int, RetryTestError>;

// An operation that fails with the given errors, one per attempt, then succeeds with 7.
struct Scripted {
  std::vector<RetryTestError> failures;
  int calls = 0;
  asio::awaitable<Result> operator()() {
    // The counter moves before the outcome is chosen: with two failures, calls 0 and 1 return
    // errors, call 2 returns 7 and calls ends at 3. The cast keeps the comparison between signed
    // numbers.
    auto i = calls++;
    if (i < static_cast<int>(failures.size())) co_return std::unexpected(failures[i]);
    co_return 7;
  }
};

// The operation goes in by reference through the lambda, so op.calls still holds the number of
// attempts after the run; a copy would keep the count to itself.
Result run_retry(Scripted& op, radu::test::ManualTimerSource& timers, RetryConfig config = {}) {
  asio::io_context io;
  return radu::test::run(io, retry_with_backoff(
                                 "calculate_transaction_billing", config, [&] { return op(); }, timers));
}

TEST(Retry, FirstAttemptSuccessLogsNothingAndDoesNotWait) {
  // Capturing from trace level on the retry target means that an empty list proves no line was
  // written at any level, not merely no warning.
  log::Capture capture(log::Level::trace, std::string(kRetryLogTarget));
  radu::test::ManualTimerSource timers;
  Scripted op;
  EXPECT_EQ(run_retry(op, timers), 7);
  EXPECT_EQ(op.calls, 1);
  EXPECT_TRUE(timers.sleeps().empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST(Retry, TwoTransientFailuresThenSuccess) {
  log::Capture capture(log::Level::trace, std::string(kRetryLogTarget));
  radu::test::ManualTimerSource timers;
  Scripted op{{"Database error: database is locked", "Database error: disk I/O error"}};
  EXPECT_EQ(run_retry(op, timers), 7);
  EXPECT_EQ(op.calls, 3);
  // Three attempts have two gaps: the first wait is the default initial delay of 200 ms, and the
  // second is double that.
  EXPECT_EQ(timers.sleeps(), (std::vector<async::TimerSource::duration>{200ms, 400ms}));
  // Whole lines are compared, so the target's spelling, the message and the order of the fields
  // are all part of what is expected. The attempt in a warning is the one that just failed; in the
  // last line it is the one that succeeded.
  EXPECT_THAT(capture.lines(), ElementsAre("WARN kovalta_radu::shared::utills::retry: Transient failure, retrying… "
                                           "operation=calculate_transaction_billing attempt=1 max_attempts=3 "
                                           "error=\"Database error: database is locked\" retry_in_ms=200",
                                           "WARN kovalta_radu::shared::utills::retry: Transient failure, retrying… "
                                           "operation=calculate_transaction_billing attempt=2 max_attempts=3 "
                                           "error=\"Database error: disk I/O error\" retry_in_ms=400",
                                           "INFO kovalta_radu::shared::utills::retry: Succeeded after retry "
                                           "operation=calculate_transaction_billing attempt=3"));
}

TEST(Retry, TransientFailureOnEveryAttemptReturnsTheLastError) {
  log::Capture capture(log::Level::trace, std::string(kRetryLogTarget));
  radu::test::ManualTimerSource timers;
  Scripted op{{"Database error: a", "Database error: b", "Database error: c"}};
  auto result = run_retry(op, timers);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Database error: c");
  EXPECT_EQ(op.calls, 3);
  auto events = capture.events();
  // Only the first two failures are followed by another attempt, so the third is logged as
  // permanent although its error is transient.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].message, kRetryTransientMessage);
  EXPECT_EQ(events[1].message, kRetryTransientMessage);
  EXPECT_EQ(events[2].line(),
            "WARN kovalta_radu::shared::utills::retry: Operation failed permanently "
            "operation=calculate_transaction_billing attempt=3 max_attempts=3 "
            "error=\"Database error: c\"");
}

TEST(Retry, NonTransientFailureFailsAtOnce) {
  log::Capture capture(log::Level::trace, std::string(kRetryLogTarget));
  radu::test::ManualTimerSource timers;
  // Only one failure is scripted, so a second attempt would return 7 and the result would no
  // longer be an error.
  Scripted op{{RetryTestError{false, "Cannot calculate billing for active transaction"}}};
  auto result = run_retry(op, timers);
  ASSERT_FALSE(result);
  EXPECT_EQ(op.calls, 1);
  EXPECT_TRUE(timers.sleeps().empty());
  EXPECT_THAT(capture.lines(), ElementsAre("WARN kovalta_radu::shared::utills::retry: Operation failed "
                                           "permanently operation=calculate_transaction_billing attempt=1 "
                                           "max_attempts=3 error=\"Cannot calculate billing for active "
                                           "transaction\""));
}

TEST(Retry, DelayGrowsUpToTheCeiling) {
  // Designated initializers must follow the order in which RetryConfig declares its members.
  RetryConfig config{.initial_delay = 2s, .max_delay = 5s, .multiplier = 2.0, .max_attempts = 5};
  radu::test::ManualTimerSource timers;
  Scripted op{{"Database error: 1", "Database error: 2", "Database error: 3", "Database error: 4"}};
  EXPECT_EQ(run_retry(op, timers, config), 7);
  // Doubling gives 2 s and 4 s, then 8 s, which is cut to 5 s; the next step starts from the cut
  // value, and 10 s is cut to 5 s again. The fifth attempt succeeds, so there are four waits.
  EXPECT_EQ(timers.sleeps(), (std::vector<async::TimerSource::duration>{2s, 4s, 5s, 5s}));
}

TEST(Retry, NanProductGivesTheCeiling) {
  RetryConfig config{
      .initial_delay = 0s, .max_delay = 5s, .multiplier = std::numeric_limits<double>::infinity(), .max_attempts = 3};
  // NaN compares false with every number, so a simple test for "greater than the ceiling" would
  // not catch it.
  EXPECT_EQ(next_retry_delay(0s, config), 5s);  // 0 × ∞ is NaN
  config.multiplier = 1.5;
  // An ordinary product below the ceiling passes unchanged: 200 ms × 1.5 is 300 ms.
  EXPECT_EQ(next_retry_delay(200ms, config), 300ms);
}

TEST(Retry, ZeroAttemptsCountsAsOne) {
  radu::test::ManualTimerSource timers;
  Scripted op{{"Database error: x"}};
  // The operation still runs once. Its script holds a single failure, so a second attempt would
  // have succeeded and the result would not be an error.
  auto result = run_retry(op, timers, RetryConfig{.max_attempts = 0});
  EXPECT_FALSE(result);
  EXPECT_EQ(op.calls, 1);
}

// A custom error type plugs in through functions beside it: its kind decides, whatever
// its text says.
struct ApiLikeError {
  // Plays the part that transient plays in RetryTestError.
  bool storage;
  std::string text;
};
bool is_transient_error(const ApiLikeError& e) { return e.storage; }
// The added prefix shows in the log whether the text came through this function or straight from
// the member.
std::string error_display_text(const ApiLikeError& e) { return "Validation error: " + e.text; }

TEST(Retry, CustomErrorTypes) {
  log::Capture capture(log::Level::trace, std::string(kRetryLogTarget));
  radu::test::ManualTimerSource timers;
  int calls = 0;
  asio::io_context io;
  auto result = radu::test::run(io, retry_with_backoff(
                                        "op", RetryConfig{},
                                        [&]() -> asio::awaitable<std::expected<int, ApiLikeError>> {
                                          ++calls;
                                          // Both texts start alike and only the flag differs: the
                                          // first error is retried, and the second ends the run at
                                          // attempt 2 although the default allows 3.
                                          if (calls == 1)
                                            co_return std::unexpected(ApiLikeError{true, "Database error: x"});
                                          co_return std::unexpected(ApiLikeError{false, "Database error: y"});
                                        },
                                        timers));
  ASSERT_FALSE(result);
  EXPECT_EQ(calls, 2);
  auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  // The logged text carries the prefix from error_display_text, so the retry code does not read
  // the member itself.
  EXPECT_EQ(events[0].field("error"), "Validation error: Database error: x");
  EXPECT_EQ(events[1].message, kRetryFailedMessage);
}

}  // namespace
}  // namespace radu::utils
