/*
 * Drives the heartbeat monitor through its status rule, a single pass, its queries and its
 * background loop, with time under the test's control. Stations are stored through the repository
 * fixture and connected through a session registry, and the monitor reads both, so a test sets up
 * state with add() and connect() and reads the outcome back with stored(). Ages are measured on
 * clock_, while the loop's waits hang on timers_; the two move separately, and a loop test has to
 * advance both. Tests that depend on a particular heartbeat interval build their own monitor over
 * the same repositories and registry.
 */
#include "application/charging/services/heartbeat_monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "application/charging/session/outbound_queue.hpp"
#include "infrastructure/database/repositories/fixture.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::application::charging::services {
namespace {

using domain::StationStatus;
using namespace std::chrono_literals;

class HeartbeatMonitorTest : public db::testing::RepoTest {
 protected:
  // The base comes first because the monitor is built from the fixture's repositories and clock.
  // Only the 60 s check interval is passed, so the heartbeat interval is the default, and the
  // limit in tests using monitor_ is 600 s.
  void SetUp() override {
    RepoTest::SetUp();
    monitor_ = HeartbeatMonitor::create(repos_, registry_, *clock_, timers_, std::chrono::seconds(60));
  }
  // Lets go of the monitor before the base takes down what it was built on.
  void TearDown() override {
    monitor_.reset();
    RepoTest::TearDown();
  }

  // A stored charge point with the given status and heartbeat age (none: never).
  void add(const std::string& id, StationStatus status, std::optional<std::chrono::milliseconds> age) {
    auto cp = domain::ChargePoint::create(id, *clock_);
    cp.status = status;
    // A negative age puts the heartbeat in the future, as -5s does for the station "future".
    if (age) cp.last_heartbeat = clock_->now() - *age;
    // A failed ASSERT here returns from add() only; the calling test carries on.
    ASSERT_TRUE(await(repos_->charge_points()->save(cp)));
  }
  void connect(const std::string& id) {
    auto [tx, rx] = session::make_outbound_queue();
    // Held until the fixture goes, so that the registered session's queue keeps its receiving end.
    receivers_.push_back(std::move(rx));
    registry_->register_session(id, std::move(tx), domain::OcppVersion::V201);
  }
  // The outer check is for a failed query, the inner one for a missing row. A missing station also
  // yields Unknown, but the EXPECT has already failed the test by then, so this cannot pass for a
  // real Unknown.
  StationStatus stored(const std::string& id) {
    auto cp = await(repos_->charge_points()->find_by_id(id));
    EXPECT_TRUE(cp && *cp);
    return (cp && *cp) ? (*cp)->status : StationStatus::Unknown;
  }
  // Runs the test's io_context until `done` holds (or five seconds pass).
  void run_until(const std::function<bool()>& done) { ASSERT_TRUE(test::run_until(io_, done)); }

  std::shared_ptr<session::SessionRegistry> registry_ = session::SessionRegistry::create();
  test::ManualTimerSource timers_{test::ManualTimerSource::Mode::manual};
  std::vector<session::OutboundReceiver> receivers_;
  std::shared_ptr<HeartbeatMonitor> monitor_;
};

// An age past the limit gives Unavailable whether or not the station is connected. Otherwise the
// connection decides: Online with one, and without one Offline, or Unknown if there was never a
// heartbeat. The limit itself is still within bounds (600 of 600 passes, 601 does not), and a
// negative age counts as recent.
TEST(HeartbeatStatusRule, StatusTable) {
  struct Case {
    bool connected;
    std::optional<std::int64_t> age;
    std::int64_t limit;
    StationStatus expected;
  };
  const Case cases[] = {
      {true, std::nullopt, 600, StationStatus::Online},
      {true, 0, 600, StationStatus::Online},
      {true, 600, 600, StationStatus::Online},
      {true, 601, 600, StationStatus::Unavailable},
      {false, std::nullopt, 600, StationStatus::Unknown},
      {false, 600, 600, StationStatus::Offline},
      {false, 601, 600, StationStatus::Unavailable},
      {false, -30, 600, StationStatus::Offline},
      // The limit of an interval of 900 s.
      {true, 661, 1800, StationStatus::Online},
      {true, 1800, 1800, StationStatus::Online},
      {true, 1801, 1800, StationStatus::Unavailable},
      {false, 1801, 1800, StationStatus::Unavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_station_status(c.connected, c.age, c.limit), c.expected)
        << "connected=" << c.connected << " age=" << (c.age ? std::to_string(*c.age) : "none") << " limit=" << c.limit;
  }
}

// The pass marks a station Unavailable only past two of its heartbeat intervals: with an
// interval of 900 s a healthy station (a heartbeat 661 s or 1,800 s ago) stays Online
// until its next heartbeat, and with 60 s one 121 s late is Unavailable.
TEST_F(HeartbeatMonitorTest, UnavailableFollowsTheHeartbeatInterval) {
  struct Case {
    std::chrono::seconds interval;
    std::chrono::seconds age;
    StationStatus expected;
  };
  const Case cases[] = {
      {900s, 661s, StationStatus::Online},      {900s, 1800s, StationStatus::Online},
      {900s, 1801s, StationStatus::Unavailable}, {60s, 120s, StationStatus::Online},
      {60s, 121s, StationStatus::Unavailable},   {300s, 601s, StationStatus::Unavailable},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.interval.count()) + " s interval, " + std::to_string(c.age.count()) + " s age");
    const std::string id = "CP" + std::to_string(i);
    add(id, StationStatus::Online, c.age);
    connect(id);
    auto monitor = HeartbeatMonitor::create(repos_, registry_, *clock_, timers_, 60s, c.interval);
    ASSERT_TRUE(await(monitor->check_heartbeats()));
    // Read before the next case runs, because each pass covers every stored station with its own
    // interval. The 60 s cases have a limit of 120 s, so their pass also turns CP0, 661 s old,
    // Unavailable.
    EXPECT_EQ(stored(id), c.expected);
  }
}

TEST_F(HeartbeatMonitorTest, PassStoresOnlyChangedStatusesFromSessionAndHeartbeatAge) {
  add("fresh-connected", StationStatus::Unknown, std::nullopt);
  add("never-disconnected", StationStatus::Online, std::nullopt);
  add("600-disconnected", StationStatus::Online, 600s);
  add("601-disconnected", StationStatus::Online, 601s);
  add("601-connected", StationStatus::Online, 601s);
  add("600.9-connected", StationStatus::Offline, 600900ms);  // fractions dropped: 600
  add("unchanged", StationStatus::Offline, 100s);
  connect("fresh-connected");
  connect("601-connected");
  connect("600.9-connected");

  log::Capture capture;
  ASSERT_TRUE(await(monitor_->check_heartbeats()));
  EXPECT_EQ(stored("fresh-connected"), StationStatus::Online);
  EXPECT_EQ(stored("never-disconnected"), StationStatus::Unknown);
  EXPECT_EQ(stored("600-disconnected"), StationStatus::Offline);
  EXPECT_EQ(stored("601-disconnected"), StationStatus::Unavailable);
  EXPECT_EQ(stored("601-connected"), StationStatus::Unavailable);
  EXPECT_EQ(stored("600.9-connected"), StationStatus::Online);
  EXPECT_EQ(stored("unchanged"), StationStatus::Offline);

  auto changes = capture.find(kLogStatusChanged);
  // Seven stations are stored and six change; "unchanged" is Offline already, and 100 s without a
  // session gives Offline again.
  ASSERT_EQ(changes.size(), 6u);
  for (const auto& e : changes) EXPECT_NE(e.field("charge_point_id"), "unchanged");
  auto c = std::find_if(changes.begin(), changes.end(),
                        [](const auto& e) { return e.field("charge_point_id") == "601-connected"; });
  ASSERT_NE(c, changes.end());
  // The status held before the pass, not the one it has just written.
  EXPECT_EQ(c->field("current_status"), "Online");
  EXPECT_EQ(c->field("new_status"), "Unavailable");
  EXPECT_EQ(c->field("is_connected"), "true");

  // A second pass over the same state writes nothing.
  log::Capture again;
  ASSERT_TRUE(await(monitor_->check_heartbeats()));
  EXPECT_TRUE(again.find(kLogStatusChanged).empty());
}

// A station is stale only past two heartbeat intervals, whatever the interval: one
// heartbeat late is tolerated, a healthy station between two heartbeats never counts.
TEST_F(HeartbeatMonitorTest, StaleCountFollowsTheHeartbeatInterval) {
  add("at-limit", StationStatus::Online, 120s);
  add("past-limit", StationStatus::Online, 121s);
  add("healthy-at-300", StationStatus::Online, 599s);
  add("late-at-300", StationStatus::Online, 601s);
  struct Case {
    std::chrono::seconds interval;
    std::size_t stale;
  };
  // No pass runs first, so the count comes from heartbeat ages and not from stored statuses. At 60
  // s the limit is 120 s and the ages 121, 599 and 601 are past it; at 300 s only 601 exceeds 600;
  // at 3600 s none reaches 7200.
  for (const Case& c : {Case{60s, 3}, Case{300s, 1}, Case{3600s, 0}}) {
    SCOPED_TRACE(c.interval.count());
    auto monitor = HeartbeatMonitor::create(repos_, registry_, *clock_, timers_, 60s, c.interval);
    auto stats = await(monitor->get_connection_stats());
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->stale, c.stale);
  }
}

TEST_F(HeartbeatMonitorTest, QueriesCountSessionsAndStaleHeartbeats) {
  add("A", StationStatus::Online, 10s);
  add("B", StationStatus::Online, 601s);  // past two intervals of 300 s
  add("C", StationStatus::Unknown, std::nullopt);
  connect("A");
  connect("not-stored");
  auto stats = await(monitor_->get_connection_stats());
  ASSERT_TRUE(stats);
  // Only stored stations count, so "not-stored" adds nothing despite its session. B is offline for
  // want of a session although its stored status is Online. C is stale because it never sent a
  // heartbeat. Stale overlaps the other counts: B and C are in both offline and stale.
  EXPECT_EQ(*stats, (ConnectionStats{.total = 3, .online = 1, .offline = 2, .stale = 2}));

  auto online = monitor_->get_online_charge_points();
  std::sort(online.begin(), online.end());
  // Unlike the stats, this list includes a connected station that has no stored row.
  EXPECT_EQ(online, (std::vector<std::string>{"A", "not-stored"}));

  add("future", StationStatus::Online, -5s);
  auto all = await(monitor_->get_all_statuses());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  for (const auto& e : *all) {
    if (e.charge_point_id == "A") {
      EXPECT_EQ(e.seconds_since_heartbeat, 10);
      EXPECT_TRUE(e.is_connected);
    } else if (e.charge_point_id == "C") {
      EXPECT_FALSE(e.seconds_since_heartbeat);
      EXPECT_FALSE(e.last_heartbeat);
    } else if (e.charge_point_id == "future") {
      // The age keeps its sign and is not clamped to zero.
      EXPECT_EQ(e.seconds_since_heartbeat, -5);
    }
  }
}

TEST_F(HeartbeatMonitorTest, LoopChecksAtOnceThenAtEveryTickAndStopsOnShutdown) {
  add("CP1", StationStatus::Online, 590s);
  async::ShutdownCoordinator coordinator(5);
  // Opened before start() to catch the first message, and limited to the monitor's log target
  // because the checks below go by position.
  log::Capture capture(log::Level::info, std::string(kHeartbeatLogTarget));
  monitor_->start(io_.get_executor(), coordinator.signal().subscribe());

  run_until([&] { return timers_.pending() == 1; });  // the first pass ran, the loop waits
  EXPECT_TRUE(monitor_->is_running());
  EXPECT_EQ(stored("CP1"), StationStatus::Offline);
  EXPECT_EQ(timers_.sleeps(), (std::vector<async::TimerSource::duration>{60s}));

  // The clock moves before the timer fires, so the pass it wakes sees 590 + 11 = 601 s, just past
  // the limit of 600 s.
  clock_->advance(11s);  // 601 s old now
  timers_.advance(60s);
  // Waiting for the second sleep to be pending shows that the second pass has finished, so the
  // stored status can be read.
  run_until([&] { return timers_.sleeps().size() == 2 && timers_.pending() == 1; });
  EXPECT_EQ(stored("CP1"), StationStatus::Unavailable);

  coordinator.trigger();
  run_until([&] { return !monitor_->is_running(); });
  // Still two sleeps: shutdown ended the pending wait without another round.
  EXPECT_EQ(timers_.sleeps().size(), 2u);
  auto messages = capture.messages();
  EXPECT_EQ(messages.front(), kLogHeartbeatStarted);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], kLogHeartbeatShuttingDown);
  EXPECT_EQ(messages.back(), kLogHeartbeatStopped);
  auto started = capture.find(kLogHeartbeatStarted);
  EXPECT_EQ(started.at(0).field("check_interval"), "60");
  EXPECT_EQ(started.at(0).field("offline_threshold"), "600");  // two heartbeat intervals
}

TEST_F(HeartbeatMonitorTest, ShutdownBeforeStartEndsTheLoopWithoutAPass) {
  // With neither session nor heartbeat, a pass would store Unknown, so a status still Online at
  // the end shows that none ran.
  add("CP1", StationStatus::Online, std::nullopt);
  async::ShutdownCoordinator coordinator(5);
  coordinator.trigger();
  monitor_->start(io_.get_executor(), coordinator.signal().subscribe());
  log::Capture capture(log::Level::info, std::string(kHeartbeatLogTarget));
  run_until([&] { return capture.find(kLogHeartbeatStopped).size() == 1; });
  EXPECT_EQ(stored("CP1"), StationStatus::Online);
}

}  // namespace
}  // namespace radu::application::charging::services
