// The shared ping schedule of a connection loop, on a manual clock and manual timers.
#include "interfaces/ws/ping_schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "shared/time/clock.hpp"
#include "support/manual_timer.hpp"

namespace radu::ws {
namespace {

using namespace std::chrono_literals;
using Mode = radu::test::ManualTimerSource::Mode;

struct Recorder final : PingSchedule::Member {
  explicit Recorder(const time::ManualClock& c) : clock(c) {}
  bool on_ping_tick() override {
    ticks.push_back(clock.monotonic());
    return ticks.size() < stay_for;
  }
  const time::ManualClock& clock;
  std::vector<std::chrono::nanoseconds> ticks;
  std::size_t stay_for = 1000;
};

class PingScheduleTest : public ::testing::Test {
 protected:
  // The members are gone: a round lets the schedule drop them and end its sleep, which
  // the manual timers would otherwise keep waiting.
  void TearDown() override {
    advance(64s, 1000ms);
    EXPECT_EQ(pings_.size(), 0u);
    EXPECT_EQ(timers_.pending(), 0u);
  }

  // Moves the clock and the timers together, a step at a time, running what is due.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    for (auto done = 0ms; done < total; done += step) {
      clock_.advance(step);
      timers_.advance(step);
      io_.poll();
      io_.restart();
    }
  }
  std::shared_ptr<Recorder> member() { return std::make_shared<Recorder>(clock_); }

  boost::asio::io_context io_;
  time::ManualClock clock_;
  radu::test::ManualTimerSource timers_{Mode::manual};
  PingSchedule pings_{io_.get_executor(), timers_, clock_, 32s};  // slots of 1 s
};

TEST_F(PingScheduleTest, FirstTickOneIntervalAfterJoiningAtMostOneSlotLateThenEveryInterval) {
  auto on_boundary = member();
  pings_.add(on_boundary);  // at 0
  advance(500ms);
  auto mid_slot = member();
  pings_.add(mid_slot);  // at 0.5 s: served with the slot that ends at 33 s
  io_.poll();
  advance(99'000ms);
  EXPECT_EQ(on_boundary->ticks, (std::vector<std::chrono::nanoseconds>{32s, 64s, 96s}));
  EXPECT_EQ(mid_slot->ticks, (std::vector<std::chrono::nanoseconds>{33s, 65s, 97s}));
}

TEST_F(PingScheduleTest, MembersLeaveByTheirAnswerOrByExpiringAndAnIdleScheduleSleepsNoMore) {
  auto leaving = member();
  leaving->stay_for = 2;
  auto expiring = member();
  auto staying = member();
  for (const auto& m : {leaving, expiring, staying}) pings_.add(m);
  EXPECT_EQ(pings_.size(), 3u);
  expiring.reset();
  advance(70s);
  EXPECT_EQ(leaving->ticks.size(), 2u);
  EXPECT_EQ(staying->ticks.size(), 2u);
  EXPECT_EQ(pings_.size(), 1u);

  staying.reset();
  advance(40s);  // the expired member goes at its slot; nothing is left to sleep for
  EXPECT_EQ(pings_.size(), 0u);
  EXPECT_EQ(timers_.pending(), 0u);

  auto later = member();
  pings_.add(later);  // starts the clock again
  advance(32s);
  EXPECT_EQ(later->ticks.size(), 1u);
}

TEST_F(PingScheduleTest, ALoopThatFellBehindServesEachMemberOnceNotInABurst) {
  auto a = member();
  auto b = member();
  pings_.add(a);
  advance(10s, 1000ms);
  pings_.add(b);
  // the loop is busy for five whole intervals
  clock_.advance(160s);
  timers_.advance(160s);
  io_.poll();
  EXPECT_EQ(a->ticks.size(), 1u);
  EXPECT_EQ(b->ticks.size(), 1u);
  advance(32s, 1000ms);  // and back on the regular beat
  EXPECT_EQ(a->ticks.size(), 2u);
  EXPECT_EQ(b->ticks.size(), 2u);
}

}  // namespace
}  // namespace radu::ws
