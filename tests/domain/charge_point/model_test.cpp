/*
 * Checks the station record and its connectors: how texts turn into statuses and versions, what
 * fresh records hold, and how connectors are added and updated. The list tests start from chosen
 * connector numbers, apply an operation and compare the numbers left, order included. Order is the
 * point to watch: ensure_connector sorts when it adds, while a status update appends.
 */
#include "domain/charge_point/model.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace radu::domain {
namespace {

// Gives the numbers in list order, unsorted, so a comparison checks the order as well as the
// content.
std::vector<std::int32_t> numbers(const ChargePoint& cp) {
  std::vector<std::int32_t> out;
  for (const auto& c : cp.connectors) out.push_back(c.connector_id);
  return out;
}

// Appends straight to the list instead of going through ensure_connector, which would sort; that
// is how a test gets a start such as {3, 1}.
ChargePoint with_connectors(std::vector<std::int32_t> nums) {
  ChargePoint cp = ChargePoint::create("CP1");
  for (auto n : nums) cp.connectors.push_back(Connector::create(n));
  return cp;
}

TEST(StatusTexts, ReadingRules) {
  struct StationCase {
    std::string_view text;
    StationStatus expected;
  };
  // Letter case is ignored but blanks are not trimmed, so "Online " with its trailing blank reads
  // as Unknown, as does a connector status such as "Faulted".
  for (auto c : {StationCase{"online", StationStatus::Online}, StationCase{"ONLINE", StationStatus::Online},
                 StationCase{"Offline", StationStatus::Offline}, StationCase{"unAvailable", StationStatus::Unavailable},
                 StationCase{"", StationStatus::Unknown}, StationCase{"Online ", StationStatus::Unknown},
                 StationCase{"Faulted", StationStatus::Unknown}}) {
    EXPECT_EQ(charge_point_status_from_text(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(connector_status_from_name("Charging"), ConnectorStatus::Charging);
  EXPECT_EQ(connector_status_from_name("SuspendedEVSE"), ConnectorStatus::SuspendedEVSE);
  // Connector names are matched with their case, unlike station texts, and an unreadable one falls
  // back to Unavailable.
  EXPECT_EQ(connector_status_from_name("available"), ConnectorStatus::Unavailable);
  EXPECT_EQ(connector_status_from_name(""), ConnectorStatus::Unavailable);
  EXPECT_EQ(ocpp_version_from_stored("V16"), OcppVersion::V16);
  EXPECT_EQ(ocpp_version_from_stored("V21"), OcppVersion::V21);
  // The stored form is the spelling "V16"; the protocol number and the lower-case form give no
  // version instead of a default.
  EXPECT_EQ(ocpp_version_from_stored("1.6"), std::nullopt);
  EXPECT_EQ(ocpp_version_from_stored("v16"), std::nullopt);
  EXPECT_EQ(ocpp_version_from_stored(""), std::nullopt);
  // Every value's written text reads back as the same value.
  for (auto s : {ConnectorStatus::Available, ConnectorStatus::SuspendedEV, ConnectorStatus::SuspendedEVSE,
                 ConnectorStatus::Faulted}) {
    EXPECT_EQ(connector_status_from_name(to_text(s)), s);
  }
  EXPECT_EQ(to_text(ConnectorStatus::SuspendedEV), "SuspendedEV");
  EXPECT_EQ(display_name(OcppVersion::V201), "OCPP 2.0.1");
}

TEST(ChargePointRecord, NewValues) {
  time::ManualClock clock(time::UtcDateTime::from_unix(1'709'287'200));
  const ChargePoint cp = ChargePoint::create("CP-001", clock);
  EXPECT_EQ(cp.id, "CP-001");
  EXPECT_EQ(cp.status, StationStatus::Unknown);
  EXPECT_TRUE(cp.connectors.empty());
  EXPECT_EQ(cp.registered_at, clock.now());
  // One optional that is set makes the whole expression true, so this covers all five.
  EXPECT_FALSE(cp.last_heartbeat || cp.vendor || cp.model || cp.ocpp_version || cp.password_hash);

  const Connector c = Connector::create(2);
  EXPECT_EQ(c.connector_id, 2);
  EXPECT_EQ(c.status, ConnectorStatus::Available);
  EXPECT_EQ(c.currency, "UZS");
  EXPECT_EQ(c.price_per_kwh + c.total_energy_wh + c.total_amount + c.shift_energy_wh + c.shift_amount, 0);
  EXPECT_EQ(c.total_transaction_count + c.shift_transaction_count, 0);
  EXPECT_FALSE(c.error_code || c.last_shift_reset);
}

TEST(ChargePointRecord, EnsureConnectorKeepsTheListOrdered) {
  struct Case {
    std::vector<std::int32_t> before;
    std::int32_t number;
    bool added;
    std::vector<std::int32_t> after;
  };
  // An added number leaves the whole list sorted even if it began unordered: {3, 1} with 2 becomes
  // {1, 2, 3}.
  const Case cases[] = {
      {{1, 3}, 2, true, {1, 2, 3}}, {{1, 3}, 3, false, {1, 3}}, {{3, 1}, 2, true, {1, 2, 3}},
      {{}, 1, true, {1}},           {{3, 1}, 1, false, {3, 1}},  // nothing added: the order is left alone
  };
  for (const auto& c : cases) {
    ChargePoint cp = with_connectors(c.before);
    EXPECT_EQ(cp.ensure_connector(c.number), c.added);
    EXPECT_EQ(numbers(cp), c.after);
  }
}

TEST(ChargePointRecord, UpdateConnectorStatus) {
  ChargePoint cp = with_connectors({3, 1});
  cp.update_connector_status(2, ConnectorStatus::Charging);
  // The unknown number 2 was created and put at the end without sorting, so the new connector sits
  // at index 2.
  EXPECT_EQ(numbers(cp), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_EQ(cp.connectors[2].status, ConnectorStatus::Charging);
  EXPECT_EQ(cp.connectors[2].currency, "UZS");

  // Values set between the two updates must survive the second one, which finds connector 2 and
  // changes its status in place.
  cp.connectors[2].error_code = "GroundFailure";
  cp.connectors[2].price_per_kwh = 150;
  cp.update_connector_status(2, ConnectorStatus::Faulted);
  EXPECT_EQ(cp.connectors.size(), 3u);
  EXPECT_EQ(cp.connectors[2].status, ConnectorStatus::Faulted);
  EXPECT_EQ(cp.connectors[2].error_code, "GroundFailure");
  EXPECT_EQ(cp.connectors[2].price_per_kwh, 150);
}

TEST(ChargePointRecord, CopiesShareNothing) {
  const ChargePoint original = with_connectors({1});
  ChargePoint copy = original;
  // Both changes go to the copy, one through a method and one directly into a connector, so a list
  // shared with the original would show.
  copy.update_connector_status(1, ConnectorStatus::Faulted);
  copy.connectors[0].error_info = "x";
  EXPECT_EQ(original.connectors[0].status, ConnectorStatus::Available);
  EXPECT_FALSE(original.connectors[0].error_info);
}

}  // namespace
}  // namespace radu::domain
