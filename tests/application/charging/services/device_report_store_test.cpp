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

TEST_F(DeviceReportStoreTest, UnopenedPartCreatesTheReportAndBecomesLatestOnlyWhenNoneWasSet) {
  store_->add_part("CP2", 9, {var("x")}, true);
  auto r = store_->get_report("CP2", 9);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->parts_received, 1);
  EXPECT_TRUE(r->in_progress);
  EXPECT_EQ(store_->latest_report("CP2")->request_id, 9);

  store_->begin_report("CP1", 7);
  store_->add_part("CP1", 9, {var("x")}, false);
  EXPECT_EQ(store_->latest_report("CP1")->request_id, 7);
  EXPECT_FALSE(store_->get_report("CP1", 9)->in_progress);
  EXPECT_TRUE(store_->get_report("CP1", 9)->completed_at);

  EXPECT_FALSE(store_->latest_report("CP3"));
  EXPECT_FALSE(store_->get_report("CP1", 42));
  EXPECT_FALSE(store_->get_report("CP3", 7));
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
  store_->add_part("CP1", 6, {}, false);      // a created report counts too
  EXPECT_FALSE(store_->get_report("CP1", 101));
  EXPECT_TRUE(store_->get_report("CP1", 6));
}

// Parts of requests that were never opened fill the store after the latest report; the
// room they need is made without dropping the latest one.
TEST_F(DeviceReportStoreTest, TheLatestReportIsNeverTheOneDroppedToMakeRoom) {
  store_->begin_report("CP1", 7);
  store_->add_part("CP1", 7, {var("A")}, false);
  for (std::int32_t id = 200; id < 200 + static_cast<std::int32_t>(kMaxReportsPerChargePoint); ++id) {
    store_->add_part("CP1", id, {}, false);
  }
  auto latest = store_->latest_report("CP1");
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->request_id, 7);
  EXPECT_EQ(names(*latest), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(store_->get_report("CP1", 200));  // the earliest of the others went instead
  EXPECT_TRUE(store_->get_report("CP1", 201));
}

TEST_F(DeviceReportStoreTest, PartBeyondTheVariableLimitIsLoggedAndNotStored) {
  std::vector<ReportVariable> big(kMaxVariablesPerReport - 1, var("v"));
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
  store_->add_part("CP1", 3, {var("a")}, false);
  auto text = json::to_text(*store_->get_report("CP1", 3), json::Order::Declaration);
  EXPECT_EQ(text, R"({"charge_point_id":"CP1","request_id":3,"started_at":"2023-11-14T22:13:20Z",)"
                  R"("completed_at":"2023-11-14T22:13:20Z","in_progress":false,"parts_received":1,)"
                  R"("variables":[{"component":"EVSE","variable":"a","attributes":[{"type":"Actual","value":"1"}]}]})");
}

}  // namespace
}  // namespace radu::application::charging::services
