// The places of the sign-in checks: shared between sources, reserved places for known
// sources, a known check's turn before the others', and places given back by checks that
// end.
#include "application/identity/password_checks.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/identity/known_sign_ins.hpp"
#include "shared/time/clock.hpp"
#include "support/async_util.hpp"

namespace radu::application::identity {
namespace {

// Checks that wait until released, and the order in which they ran.
class HeldChecks : public ::testing::Test {
 protected:
  using Result = std::optional<std::string>;

  std::future<Result> start(const std::string& source, bool known, const std::string& name) {
    return radu::test::spawn(threads_.executor(), checks_->run(source, known, [this, name, released = released_] {
      released.wait();
      std::lock_guard lock(mutex_);
      ran_.push_back(name);
      return name;
    }));
  }
  // Starts a held check; true once it holds a place (it waits), false when it was told
  // at once that it has none.
  bool admitted(const std::string& source, bool known, const std::string& name) {
    const std::size_t before = checks_->in_flight();
    auto f = start(source, known, name);
    bool ended = false;
    EXPECT_TRUE(radu::test::poll_until([&] {
      ended = f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
      return ended || checks_->in_flight() == before + 1;
    }));
    if (ended) {
      EXPECT_FALSE(f.get()) << name << " ran while every check was held";
      return false;
    }
    pending_.push_back(std::move(f));
    return true;
  }
  // Lets every held check end, waits for their places to be given back, and holds the
  // next ones again.
  void release_all() {
    release_.set_value();
    for (auto& f : pending_) EXPECT_TRUE(f.get());
    pending_.clear();
    EXPECT_TRUE(radu::test::poll_until([&] { return checks_->in_flight() == 0; }));
    release_ = std::promise<void>();
    released_ = release_.get_future().share();
  }
  // The checks a test leaves held end before the fixture goes.
  void TearDown() override {
    if (!pending_.empty()) release_all();
  }
  // Checks with one check running at a time (the order of their runs is then exact).
  void one_at_a_time() { checks_ = std::make_unique<PasswordChecks>(std::make_shared<async::BlockingPool>(1), 8, 1, 2); }

  radu::test::IoThreads threads_{2};
  // Eight places, two of them reserved, two checks running at once.
  std::unique_ptr<PasswordChecks> checks_ =
      std::make_unique<PasswordChecks>(std::make_shared<async::BlockingPool>(2), 8, 2, 2);
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::mutex mutex_;
  std::vector<std::string> ran_;
  std::vector<std::future<Result>> pending_;
};

TEST_F(HeldChecks, ManySourcesFillTheOpenPlacesAndKnownOnesKeepTheReservedOnes) {
  // Six sources take the six open places; a seventh is refused, a known source and a
  // sourceless check take the two reserved ones; then every place is taken.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(admitted("10.0.0." + std::to_string(i), false, "spray"));
  EXPECT_FALSE(admitted("10.0.0.99", false, "spray"));
  EXPECT_TRUE(admitted("192.0.2.1", true, "known"));
  EXPECT_TRUE(radu::test::poll_until([&] { return checks_->in_flight() == 7; }));
  auto own = radu::test::spawn(threads_.executor(), checks_->run([] { return std::string("own"); }));
  EXPECT_TRUE(radu::test::poll_until([&] { return checks_->in_flight() == 8; }));
  EXPECT_FALSE(admitted("192.0.2.2", true, "known too"));
  release_all();
  EXPECT_EQ(own.get(), "own");
  EXPECT_EQ(checks_->in_flight(), 0u);
}

TEST_F(HeldChecks, ASourceHoldsAtMostItsShareOfTheOpenPlaces) {
  // Alone, a source may take every open place; with another one present, half of them.
  EXPECT_TRUE(admitted("10.0.0.1", false, "a"));
  EXPECT_TRUE(admitted("10.0.0.2", false, "b"));
  EXPECT_TRUE(admitted("10.0.0.1", false, "a"));
  EXPECT_TRUE(admitted("10.0.0.1", false, "a"));
  EXPECT_FALSE(admitted("10.0.0.1", false, "a"));
  EXPECT_TRUE(admitted("10.0.0.2", false, "b"));
  EXPECT_TRUE(admitted("10.0.0.2", false, "b"));
  EXPECT_FALSE(admitted("10.0.0.3", false, "c"));
  release_all();
  // Given back: one source alone takes all six again.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(admitted("10.0.0.3", false, "c"));
  EXPECT_FALSE(admitted("10.0.0.3", false, "c"));
}

TEST_F(HeldChecks, AKnownCheckRunsBeforeTheOthersWaiting) {
  // One runs, five wait; the known one that came last runs second, the others in order.
  one_at_a_time();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(admitted("10.0.0." + std::to_string(i), false, "spray" + std::to_string(i)));
  EXPECT_TRUE(admitted("192.0.2.1", true, "known"));
  release_all();
  EXPECT_EQ(ran_, (std::vector<std::string>{"spray0", "known", "spray1", "spray2", "spray3", "spray4", "spray5"}));
}

// A source and a (source, login) pair are known for 24 hours after a good sign-in; past the
// bound a new one is not remembered until older ones have aged out.
TEST(KnownSignInsTest, KnownFor24HoursWithinItsBound) {
  auto clock = std::make_shared<time::ManualClock>(time::UtcDateTime::from_unix(1'700'000'000));
  KnownSignIns known(clock, 2);
  known.signed_in("192.0.2.1", "admin");
  EXPECT_TRUE(known.source_known("192.0.2.1"));
  EXPECT_TRUE(known.pair_known("192.0.2.1", "admin"));
  EXPECT_FALSE(known.pair_known("192.0.2.1", "operator"));
  EXPECT_FALSE(known.pair_known("192.0.2.2", "admin"));
  EXPECT_FALSE(known.source_known("192.0.2.2"));
  known.signed_in("192.0.2.2", "admin");
  known.signed_in("192.0.2.3", "admin");  // past the bound: not remembered
  EXPECT_FALSE(known.source_known("192.0.2.3"));
  clock->advance(std::chrono::hours(24));
  EXPECT_FALSE(known.source_known("192.0.2.1"));
  EXPECT_FALSE(known.pair_known("192.0.2.1", "admin"));
  known.signed_in("192.0.2.3", "admin");  // the aged-out ones make room
  EXPECT_TRUE(known.pair_known("192.0.2.3", "admin"));
}

}  // namespace
}  // namespace radu::application::identity
