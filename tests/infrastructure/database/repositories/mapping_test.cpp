/*
 * Checks the conversions between domain objects and database rows in both directions, without a
 * database. Each test builds a domain object, maps it to a row, checks the text and empty columns,
 * then maps back and compares with the original. The transaction test goes on to edit the row by
 * hand, so it covers stored values that a new transaction would not produce.
 */
#include "infrastructure/database/repositories/mapping.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace radu::db {
namespace {

const time::UtcDateTime kMappedAt = time::UtcDateTime::from_unix(1'709'287'200);

TEST(Mapping, ChargePointRowBothWays) {
  domain::ChargePoint cp = domain::ChargePoint::create("CP1");
  cp.ocpp_version = domain::OcppVersion::V16;
  cp.status = domain::StationStatus::Unavailable;
  cp.meter_type = "AC";
  const ChargePointEntity row = to_entity(cp, kMappedAt);
  EXPECT_EQ(row.vendor, "");
  EXPECT_EQ(row.model, "");
  EXPECT_EQ(row.ocpp_version, "V16");
  EXPECT_EQ(row.status, "Unavailable");
  EXPECT_EQ(row.updated_at, kMappedAt);
  // The mapping leaves the hash empty; the domain object supplies none.
  EXPECT_EQ(row.password_hash, std::nullopt);

  domain::Connector con = domain::Connector::create(3);
  con.status = domain::ConnectorStatus::SuspendedEV;
  con.shift_amount = 42;
  const ConnectorEntity crow = to_entity(con, "CP1", kMappedAt);
  EXPECT_EQ(crow.status, "SuspendedEV");
  EXPECT_EQ(crow.charge_point_id, "CP1");
  EXPECT_EQ(connector_from_model(crow), con);

  domain::ChargePoint back = to_domain(row, {con});
  // An unset vendor or model is stored as empty text and reads back as empty text, so the expected
  // object is adjusted before comparing. Connectors are not in the row and are passed to to_domain
  // separately.
  cp.vendor = "";
  cp.model = "";
  cp.connectors = {con};
  EXPECT_EQ(back, cp);
}

TEST(Mapping, TransactionRowBothWays) {
  domain::Transaction t = domain::Transaction::create(4, "CP1", 2, "TAG", 1000);
  t.limit_type = domain::ChargeLimitKind::Amount;
  t.limit_value = 5000.0;
  TransactionEntity row = to_entity(t);
  EXPECT_EQ(row.limit_type, "amount");
  EXPECT_EQ(row.status, "Active");
  EXPECT_EQ(row.billing_status, "Pending");
  EXPECT_FALSE(row.energy_consumed || row.currency || row.total_cost || row.energy_cost || row.time_cost ||
               row.session_fee);
  row.energy_consumed = 77;  // derived, not part of the record
  EXPECT_EQ(to_domain(row), t);
  // The bill and the prices of the start read back as stored; an empty billing status
  // (a row written outside the program) reads as never billed.
  row.total_cost = 5;
  row.energy_cost = 3;
  row.time_cost = 1;
  row.session_fee = 1;
  row.currency = "USD";
  row.billing_status = "Calculated";
  row.price_per_kwh = 1370;
  row.price_per_minute = 50;
  row.price_session_fee = 300;
  domain::Transaction billed = to_domain(row);
  EXPECT_EQ(billed.total_cost, 5);
  EXPECT_EQ(billed.currency, "USD");
  EXPECT_EQ(billed.billing_status, domain::BillingStatus::Calculated);
  EXPECT_EQ(billed.price_per_kwh, 1370);
  EXPECT_EQ(billed.price_session_fee, 300);
  EXPECT_EQ(to_entity(billed).billing_status, "Calculated");
  row.billing_status = std::nullopt;
  EXPECT_EQ(to_domain(row).billing_status, domain::BillingStatus::Pending);

  struct Case {
    std::int32_t start;
    std::optional<std::int32_t> stop;
    std::optional<std::int32_t> energy;
  };
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // A stop below the start gives a negative result (1000 - 1500 = -500), no stop gives none, and
  // kMax - (-1) is one past the 32-bit range, so it gives none instead of wrapping.
  for (auto c : {Case{1000, 1500, 500}, Case{1500, 1000, -500}, Case{0, std::nullopt, std::nullopt},
                 Case{-1, kMax, std::nullopt}}) {
    t.meter_start = c.start;
    t.meter_stop = c.stop;
    EXPECT_EQ(energy_consumed(t), c.energy);
  }
}

}  // namespace
}  // namespace radu::db
