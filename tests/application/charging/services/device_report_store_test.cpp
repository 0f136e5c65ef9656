#include "application/charging/services/device_report_store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "shared/json/record.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::services {
namespace {

ReportVariable var(std::string name) {
  ReportVariable v;
  v.component = "EVSE";
  v.variable = std::move(name);
  v.attributes.push_back({.type = "Actual", .value = "1", .mutability = std::nullopt});
  return v;
}

std::vector<std::string> names(const DeviceReport& r) {
  std::vector<std::string> out;
  for (const auto& v : r.variables) out.push_back(v.variable);
  return out;
}

class DeviceReportStoreTest : public ::testing::Test {
 protected:
  time::ManualClock clock_{time::UtcDateTime::from_unix(1'700'000'000)};
  std::shared_ptr<DeviceReportStore> store_ = DeviceReportStore::create(clock_);
};

TEST_F(DeviceReportStoreTest, PartsOfAnOpenedReportAreCollectedInOrderAndTheLastCompletesIt) {
  store_->begin_report("CP1", 7);
  auto opened = store_->get_report("CP1", 7);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->in_progress);
  EXPECT_EQ(opened->parts_received, 0);
  EXPECT_EQ(opened->started_at, clock_.now());

  store_->add_part("CP1", 7, {var("a"), var("b")}, true);
  store_->add_part("CP1", 7, {var("c")}, true);
  EXPECT_FALSE(store_->get_report("CP1", 7)->completed_at);
  clock_.advance(std::chrono::seconds(5));
  store_->add_part("CP1", 7, {var("d")}, false);

  auto r = store_->get_report("CP1", 7);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->parts_received, 3);
  EXPECT_EQ(names(*r), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_FALSE(r->in_progress);
  EXPECT_EQ(r->completed_at, clock_.now());
  EXPECT_EQ(store_->latest_report("CP1")->request_id, 7);

  // A further final part appends and refreshes the completion time; tbc true never reopens.
  clock_.advance(std::chrono::seconds(5));
  store_->add_part("CP1", 7, {var("e")}, false);
  store_->add_part("CP1", 7, {var("f")}, true);
  r = store_->get_report("CP1", 7);
  EXPECT_EQ(r->parts_received, 5);
  EXPECT_FALSE(r->in_progress);
  EXPECT_EQ(r->completed_at, clock_.now());

  // Opening the same id again starts over.
  store_->begin_report("CP1", 7);
  r = store_->get_report("CP1", 7);
  EXPECT_TRUE(r->in_progress);
  EXPECT_EQ(r->parts_received, 0);
  EXPECT_TRUE(r->variables.empty());
  EXPECT_FALSE(r->completed_at);
}

// Only a report the server asked for is kept: a part of any other request id is not.
TEST_F(DeviceReportStoreTest, APartOfAReportNeverAskedForIsNotKept) {
  EXPECT_EQ(store_->add_part("CP2", 9, {var("x")}, true), PartOutcome::Unrequested);
  EXPECT_FALSE(store_->get_report("CP2", 9));
  EXPECT_FALSE(store_->latest_report("CP2"));

  store_->begin_report("CP1", 7);
  EXPECT_EQ(store_->add_part("CP1", 9, {var("x")}, false), PartOutcome::Unrequested);
  EXPECT_EQ(store_->add_part("CP2", 7, {var("x")}, false), PartOutcome::Unrequested);  // another station's id
  EXPECT_FALSE(store_->get_report("CP1", 9));
  EXPECT_EQ(store_->latest_report("CP1")->request_id, 7);
  EXPECT_TRUE(store_->get_report("CP1", 7)->variables.empty());
  EXPECT_EQ(store_->bytes(), store_->bytes_of("CP1"));
  EXPECT_EQ(store_->bytes_of("CP2"), 0u);
}

TEST_F(DeviceReportStoreTest, KeepsAtMostSixteenReportsPerChargePointDroppingTheEarliestOpened) {
  for (std::int32_t id = 100; id < 100 + static_cast<std::int32_t>(kMaxReportsPerChargePoint); ++id) {
    store_->begin_report("CP1", id);
  }
  store_->begin_report("CP2", 1);
  EXPECT_TRUE(store_->get_report("CP1", 100));
  store_->begin_report("CP1", 5);  // the seventeenth
  EXPECT_FALSE(store_->get_report("CP1", 100));
  EXPECT_TRUE(store_->get_report("CP1", 101));
  EXPECT_TRUE(store_->get_report("CP1", 5));
  EXPECT_EQ(store_->latest_report("CP1")->request_id, 5);
  EXPECT_TRUE(store_->get_report("CP2", 1));  // other charge points are not affected
}

// The bytes of one station's reports and of everyone's stay within their budgets: the
// reports opened earliest go first (the station's own, then anyone's), never the one the
// part belongs to; a part too large for its own report is refused with a WARN.
TEST_F(DeviceReportStoreTest, ReportsStayWithinTheirByteBudgetsDroppingTheOldestFirst) {
  const std::vector<ReportVariable> part(100, var(std::string(1000, 'v')));
  std::size_t part_bytes = 0;
  for (const auto& v : part) part_bytes += report_bytes(v);
  // A station holds about three parts, all stations together about four.
  DeviceReportLimits limits{.per_station_bytes = 3 * part_bytes + 1024, .total_bytes = 4 * part_bytes + 2048};
  auto store = DeviceReportStore::create(clock_, limits);
  for (std::int32_t id = 1; id <= 3; ++id) {
    store->begin_report("CP1", id);
    EXPECT_EQ(store->add_part("CP1", id, part, false), PartOutcome::Stored);
  }
  EXPECT_LE(store->bytes_of("CP1"), limits.per_station_bytes);
  store->begin_report("CP1", 4);
  EXPECT_EQ(store->add_part("CP1", 4, part, true), PartOutcome::Stored);
  EXPECT_FALSE(store->get_report("CP1", 1));  // the station's earliest went
  EXPECT_TRUE(store->get_report("CP1", 2));
  EXPECT_LE(store->bytes_of("CP1"), limits.per_station_bytes);

  // Another station's parts push the whole past its budget: the oldest of all go first.
  store->begin_report("CP2", 1);
  EXPECT_EQ(store->add_part("CP2", 1, part, true), PartOutcome::Stored);
  store->begin_report("CP2", 2);
  EXPECT_EQ(store->add_part("CP2", 2, part, true), PartOutcome::Stored);
  EXPECT_LE(store->bytes(), limits.total_bytes);
  EXPECT_FALSE(store->get_report("CP1", 2));
  EXPECT_TRUE(store->get_report("CP1", 4));
  EXPECT_TRUE(store->get_report("CP2", 1));
  EXPECT_TRUE(store->get_report("CP2", 2));

  // A part that its own report cannot hold within the station's budget is not stored.
  store->begin_report("CP3", 1);
  ASSERT_EQ(store->add_part("CP3", 1, part, true), PartOutcome::Stored);
  ASSERT_EQ(store->add_part("CP3", 1, part, true), PartOutcome::Stored);
  ASSERT_EQ(store->add_part("CP3", 1, part, true), PartOutcome::Stored);
  log::Capture capture(log::Level::warn);
  EXPECT_EQ(store->add_part("CP3", 1, part, false), PartOutcome::TooLarge);
  auto r = store->get_report("CP3", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->variables.size(), 300u);
  EXPECT_EQ(r->parts_received, 4);
  EXPECT_FALSE(r->in_progress);
  ASSERT_EQ(capture.find(kLogReportBytesDropped).size(), 1u);
  EXPECT_LE(store->bytes(), limits.total_bytes);
  EXPECT_LE(store->bytes_of("CP3"), limits.per_station_bytes);
}

// A station's reports stay while it has a connection and for the retention after its
// last one ends; then the periodic sweep drops them, and their bytes.
TEST_F(DeviceReportStoreTest, ADepartedStationsReportsAreDroppedAfterTheRetention) {
  DeviceReportLimits limits;
  limits.departed_retention = std::chrono::seconds(600);
  auto store = DeviceReportStore::create(clock_, limits);
  store->station_connected("CP1");
  store->station_connected("CP1");  // a second connection, before the first one ends
  store->begin_report("CP1", 1);
  ASSERT_EQ(store->add_part("CP1", 1, {var("a")}, false), PartOutcome::Stored);
  store->station_connected("CP2");
  store->begin_report("CP2", 1);
  store->station_disconnected("CP1");
  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(store->drop_departed(), 0u);  // CP1 still has its newer connection
  store->station_disconnected("CP1");
  clock_.advance(std::chrono::seconds(599));
  EXPECT_EQ(store->drop_departed(), 0u);
  EXPECT_TRUE(store->get_report("CP1", 1));
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(store->drop_departed(), 1u);
  EXPECT_FALSE(store->get_report("CP1", 1));
  EXPECT_EQ(store->bytes_of("CP1"), 0u);
  EXPECT_TRUE(store->get_report("CP2", 1));
  EXPECT_EQ(store->bytes(), store->bytes_of("CP2"));

  // Back within the retention: its reports stay.
  store->station_disconnected("CP2");
  clock_.advance(std::chrono::seconds(300));
  store->station_connected("CP2");
  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(store->drop_departed(), 0u);
  EXPECT_TRUE(store->get_report("CP2", 1));
}

TEST_F(DeviceReportStoreTest, PartBeyondTheVariableLimitIsLoggedAndNotStored) {
  std::vector<ReportVariable> big(kMaxVariablesPerReport - 1, var("v"));
  // Budgets that the variable limit reaches first.
  store_ = DeviceReportStore::create(clock_, {.per_station_bytes = std::size_t{1} << 30, .total_bytes = std::size_t{1} << 30});
  store_->begin_report("CP1", 1);
  store_->add_part("CP1", 1, big, true);
  store_->add_part("CP1", 1, {var("last")}, true);  // exactly at the limit: kept
  log::Capture capture;
  store_->add_part("CP1", 1, {var("over")}, false);
  auto r = store_->get_report("CP1", 1);
  EXPECT_EQ(r->variables.size(), kMaxVariablesPerReport);
  EXPECT_EQ(r->variables.back().variable, "last");
  EXPECT_EQ(r->parts_received, 3);
  EXPECT_FALSE(r->in_progress);
  auto warns = capture.events();
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].level, log::Level::warn);
  EXPECT_EQ(warns[0].message, kLogReportVariablesDropped);
  EXPECT_EQ(warns[0].field("charge_point_id"), "CP1");
}

TEST_F(DeviceReportStoreTest, JsonFormLeavesOutAbsentMembers) {
  store_->begin_report("CP1", 3);
  store_->add_part("CP1", 3, {var("a")}, false);
  auto text = json::to_text(*store_->get_report("CP1", 3), json::Order::Declaration);
  EXPECT_EQ(text, R"({"charge_point_id":"CP1","request_id":3,"started_at":"2023-11-14T22:13:20Z",)"
                  R"("completed_at":"2023-11-14T22:13:20Z","in_progress":false,"parts_received":1,)"
                  R"("variables":[{"component":"EVSE","variable":"a","attributes":[{"type":"Actual","value":"1"}]}]})");
}

}  // namespace
}  // namespace radu::application::charging::services
