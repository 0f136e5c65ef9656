// The limits on failed station authentications and the bounded lane of bcrypt
// checks, without sockets (the socket side is in ocpp_server_test.cpp).
#include "interfaces/ws/auth_guard.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/async_util.hpp"

namespace radu::ws {
namespace {

using namespace std::chrono_literals;

TEST(AuthFailureLimiterTest, BlocksAnIdFromOneAddressForSixtySecondsAfterItsLimitOfFailures) {
  time::ManualClock clock;
  AuthFailureLimiter limiter(3, 100, clock);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::none);
  limiter.record_failure("10.0.0.1", "CP1");
  clock.advance(10s);
  limiter.record_failure("10.0.0.1", "CP1");
  limiter.record_failure("10.0.0.1", "CP1");
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::charge_point);
  // The address's other ids, and the id from elsewhere, go on.
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP2"), AuthRefusal::none);
  EXPECT_EQ(limiter.blocked("10.0.0.2", "CP1"), AuthRefusal::none);
  EXPECT_EQ(limiter.blocked("::1", "CP1"), AuthRefusal::none);
  // The first failure ages out at exactly 60 s: room for one more.
  clock.advance(50s - 1ns);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::charge_point);
  clock.advance(1ns);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::none);
  limiter.record_failure("10.0.0.1", "CP1");
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::charge_point);
  clock.advance(60s);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::none);

  AuthFailureLimiter none(0, 100, clock);
  EXPECT_EQ(none.blocked("10.0.0.3", "CP1"), AuthRefusal::charge_point);
}

// The same id failing from two addresses is counted for each apart, and a good
// authentication forgets only its own address's failures.
TEST(AuthFailureLimiterTest, AGoodAuthenticationClearsTheIdsFailuresFromItsAddressOnly) {
  time::ManualClock clock;
  AuthFailureLimiter limiter(2, 100, clock);
  for (const char* ip : {"10.0.0.1", "10.0.0.2"}) {
    limiter.record_failure(ip, "CP1");
    limiter.record_failure(ip, "CP1");
    EXPECT_EQ(limiter.blocked(ip, "CP1"), AuthRefusal::charge_point) << ip;
  }
  limiter.record_failure("10.0.0.1", "CP2");
  EXPECT_EQ(limiter.tracked_failures(), 5u);
  limiter.record_success("10.0.0.1", "CP1");
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::none);
  EXPECT_EQ(limiter.blocked("10.0.0.2", "CP1"), AuthRefusal::charge_point);
  EXPECT_EQ(limiter.tracked_failures(), 3u);
  // A success from an address or for an id without failures changes nothing.
  limiter.record_success("10.0.0.3", "CP1");
  limiter.record_success("10.0.0.2", "CP9");
  EXPECT_EQ(limiter.tracked_failures(), 3u);
  // One failure after the clearing is the first of a new count.
  limiter.record_failure("10.0.0.1", "CP1");
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP1"), AuthRefusal::none);
  limiter.record_success("10.0.0.1", "CP2");
  limiter.record_success("10.0.0.1", "CP1");
  EXPECT_EQ(limiter.tracked_addresses(), 1u);
}

// Failures for many ids from one address refuse the whole address once they reach the
// bound, each id well within its own limit, until the oldest ages out; another address
// is not affected.
TEST(AuthFailureLimiterTest, FailuresForTooManyIdsRefuseTheAddress) {
  time::ManualClock clock;
  AuthFailureLimiter limiter(20, 5, clock);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(limiter.blocked("10.0.0.1", "GUESS" + std::to_string(i)), AuthRefusal::none) << i;
    limiter.record_failure("10.0.0.1", "GUESS" + std::to_string(i));
    clock.advance(1s);
  }
  EXPECT_EQ(limiter.blocked("10.0.0.1", "GUESS9"), AuthRefusal::address);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-GOOD"), AuthRefusal::address);
  EXPECT_EQ(limiter.blocked("10.0.0.2", "GUESS9"), AuthRefusal::none);
  // Repeats of one id count once.
  limiter.record_failure("10.0.0.2", "CP1");
  limiter.record_failure("10.0.0.2", "CP1");
  limiter.record_failure("10.0.0.2", "CP1");
  EXPECT_EQ(limiter.blocked("10.0.0.2", "CP2"), AuthRefusal::none);
  // A failure in flight when the bound was reached adds no id.
  limiter.record_failure("10.0.0.1", "GUESS5");
  EXPECT_EQ(limiter.tracked_failures(), 8u);
  // GUESS0 failed at 0 s: at 60 s the address has four failed ids.
  clock.advance(55s);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "GUESS9"), AuthRefusal::none);
}

// An id that authenticated from an address in the last 24 hours passes that address's
// limit of failed ids (not its own limit of failures); an id never seen there, one seen from
// another address and one last seen 24 hours ago are refused. The table of known pairs is
// bounded, and pairs older than 24 hours make room.
TEST(AuthFailureLimiterTest, StationsKnownAtAnAddressPassItsLimitOfFailedIds) {
  time::ManualClock clock;
  AuthFailureLimiter limiter(2, 3, clock, kMaxTrackedAuthFailures, 3);
  limiter.record_success("10.0.0.1", "CP-A");
  limiter.record_success("10.0.0.1", "CP-B");
  limiter.record_success("10.0.0.2", "CP-C");
  for (int i = 0; i < 3; ++i) limiter.record_failure("10.0.0.1", "GUESS" + std::to_string(i));
  EXPECT_EQ(limiter.blocked("10.0.0.1", "GUESS9"), AuthRefusal::address);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-C"), AuthRefusal::address);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-A"), AuthRefusal::none);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-B"), AuthRefusal::none);
  // Its own failures still count: at its limit the known id is refused as itself.
  limiter.record_failure("10.0.0.1", "CP-A");
  limiter.record_failure("10.0.0.1", "CP-A");
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-A"), AuthRefusal::charge_point);

  // Full: a new pair is not remembered, a known one is refreshed.
  limiter.record_success("10.0.0.1", "CP-D");
  EXPECT_EQ(limiter.known_stations(), 3u);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-D"), AuthRefusal::address);

  clock.advance(std::chrono::hours(23));
  limiter.record_success("10.0.0.1", "CP-B");
  clock.advance(std::chrono::hours(1));
  for (int i = 0; i < 3; ++i) limiter.record_failure("10.0.0.1", "LATER" + std::to_string(i));
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-A"), AuthRefusal::address);  // seen 24 h ago
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-B"), AuthRefusal::none);
  // The aged pairs make room for a new one.
  limiter.record_success("10.0.0.1", "CP-D");
  EXPECT_EQ(limiter.known_stations(), 2u);
  EXPECT_EQ(limiter.blocked("10.0.0.1", "CP-D"), AuthRefusal::none);
}

// The table stays within its bounds whatever an attacker sends: an id keeps its latest
// failures only, an address its bound of ids, the table its bound of failures; what ages
// out makes room again.
TEST(AuthFailureLimiterTest, TheTableIsBoundedAndAgedEntriesMakeRoom) {
  time::ManualClock clock;
  AuthFailureLimiter limiter(3, 4, clock, 10);
  for (int i = 0; i < 50; ++i) limiter.record_failure("10.0.0.1", "CP1");
  EXPECT_EQ(limiter.tracked_failures(), 3u);
  for (int i = 0; i < 50; ++i) limiter.record_failure("10.0.0.1", "ID" + std::to_string(i));
  EXPECT_EQ(limiter.tracked_failures(), 6u);  // CP1's 3 and one each of ID0..ID2
  for (int i = 0; i < 100; ++i) limiter.record_failure("10.1.0." + std::to_string(i), "CP1");
  EXPECT_EQ(limiter.tracked_failures(), 10u);
  EXPECT_EQ(limiter.tracked_addresses(), 5u);
  // Past the bound, new pairs go uncounted (not refused).
  EXPECT_EQ(limiter.blocked("10.1.0.99", "CP1"), AuthRefusal::none);

  clock.advance(60s);
  for (int i = 0; i < 3; ++i) limiter.record_failure("10.2.0.1", "CP1");
  EXPECT_EQ(limiter.blocked("10.2.0.1", "CP1"), AuthRefusal::charge_point);
  EXPECT_EQ(limiter.tracked_failures(), 3u);
  EXPECT_EQ(limiter.tracked_addresses(), 1u);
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
