// The per-address limit on failed station authentications and the bounded lane of bcrypt
// checks, without sockets (the socket side is in ocpp_server_test.cpp).
#include "interfaces/ws/auth_guard.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/async_util.hpp"

namespace radu::ws {
namespace {

using namespace std::chrono_literals;

TEST(AuthFailureLimiterTest, BlocksAnAddressForSixtySecondsAfterItsLimitOfFailures) {
  time::ManualClock clock;
  AuthFailureLimiter limiter(3, clock);
  EXPECT_FALSE(limiter.blocked("10.0.0.1"));
  limiter.record_failure("10.0.0.1");
  clock.advance(10s);
  limiter.record_failure("10.0.0.1");
  limiter.record_failure("10.0.0.1");
  EXPECT_TRUE(limiter.blocked("10.0.0.1"));
  EXPECT_FALSE(limiter.blocked("10.0.0.2"));
  EXPECT_FALSE(limiter.blocked("::1"));
  // The first failure ages out at exactly 60 s: room for one more.
  clock.advance(50s - 1ns);
  EXPECT_TRUE(limiter.blocked("10.0.0.1"));
  clock.advance(1ns);
  EXPECT_FALSE(limiter.blocked("10.0.0.1"));
  limiter.record_failure("10.0.0.1");
  EXPECT_TRUE(limiter.blocked("10.0.0.1"));
  clock.advance(60s);
  EXPECT_FALSE(limiter.blocked("10.0.0.1"));

  AuthFailureLimiter none(0, clock);
  EXPECT_TRUE(none.blocked("10.0.0.3"));
}

TEST(LegacyHashChecksTest, RefusesAtOnceWhenItsChecksAreTakenAndTakesNewOnesAfter) {
  auto pool = std::make_shared<async::BlockingPool>(1);
  LegacyHashChecks checks(pool, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  radu::test::IoThreads io(1);
  auto first = radu::test::spawn(io.context(), [&]() -> boost::asio::awaitable<std::optional<int>> {
    co_return co_await checks.run([&] {
      started.set_value();
      released.wait();
      return 1;
    });
  });
  started.get_future().wait();
  EXPECT_EQ(checks.in_flight(), 1u);
  bool ran = false;
  auto second = radu::test::spawn(io.context(), [&]() -> boost::asio::awaitable<std::optional<int>> {
    co_return co_await checks.run([&] {
      ran = true;
      return 2;
    });
  });
  EXPECT_EQ(second.get(), std::nullopt);
  EXPECT_FALSE(ran);
  release.set_value();
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(checks.in_flight(), 0u);
  auto third = radu::test::spawn(io.context(), [&]() -> boost::asio::awaitable<std::optional<int>> {
    co_return co_await checks.run([] { return 3; });
  });
  EXPECT_EQ(third.get(), 3);
}

}  // namespace
}  // namespace radu::ws
