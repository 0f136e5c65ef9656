/*
 * Exercises the charge point service on a real SQL store: boots, heartbeats, connector statuses,
 * id tags, and the start, metering and stop of transactions. Calls go through the service and are
 * checked twice, in the returned value and in the stored row, since either could be right alone.
 * The narrow-write tests compare rows before and after a call to show what it left alone. The
 * racing tests spawn several coroutines on the fixture's io_context, drive it until all have
 * finished, and then check that exactly one caller won.
 */
#include "application/charging/services/charge_point.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "service_fixture.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::services::testing {
namespace {

using domain::ChargeLimitKind;

// Vendor and model are fixed; the id and the firmware vary. Passing nullopt stands for a boot that
// does not report its firmware.
ChargePointRegistration boot(std::string id, std::optional<std::string> firmware) {
  ChargePointRegistration reg;
  reg.charge_point_id = std::move(id);
  reg.vendor = "Vendor";
  reg.model = "Model";
  reg.firmware_version = std::move(firmware);
  return reg;
}

TEST_F(ServiceTest, BootCreatesThenUpdatesKeepingConnectorsAndClearingOmittedFields) {
  log::Capture capture(log::Level::info, std::string(kChargePointServiceTarget));
  auto first = await(service_->register_charge_point(boot("CP1", "1.0")));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"INFO kovalta_radu::application::charging::services::charge_point: "
                                      "Charge point registered charge_point_id=CP1 vendor=Vendor "
                                      "model=Model ocpp_version=1.6"}));
  // A status for connector 3 creates that connector alone; numbers 1 and 2 are not filled in, as
  // the size check at the end confirms.
  ASSERT_TRUE(await(service_->update_connector_status("CP1", 3, domain::ConnectorStatus::Charging)));
  // Separates the second boot from the first, so a renewed heartbeat time and a kept registration
  // time can be told apart.
  clock_->advance(std::chrono::seconds(60));

  auto second = await(service_->register_charge_point(boot("CP1", std::nullopt)));
  ASSERT_TRUE(second);
  auto stored = await(provider_->charge_points()->find_by_id("CP1"));
  ASSERT_TRUE(stored && *stored);
  const auto& cp = **stored;
  EXPECT_EQ(cp.status, domain::StationStatus::Online);
  EXPECT_EQ(cp.ocpp_version, domain::OcppVersion::V16);
  // The first boot stored 1.0. An omitted field is cleared, not kept from the earlier boot.
  EXPECT_EQ(cp.firmware_version, std::nullopt);
  EXPECT_EQ(cp.last_heartbeat, clock_->now());
  EXPECT_EQ(cp.registered_at, db::testing::kT0);
  ASSERT_EQ(cp.connectors.size(), 1u);
  EXPECT_EQ(cp.connectors[0].connector_id, 3);
  EXPECT_EQ(cp.connectors[0].status, domain::ConnectorStatus::Charging);
}

TEST_F(ServiceTest, HeartbeatWritesTheChargePointRowOnlyAndKeepsAStatusWrittenMeanwhile) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", "1.0"))));
  ASSERT_TRUE(await(service_->update_connector_status("CP1", 1, domain::ConnectorStatus::Available)));
  // Put offline behind the service's back, so that the Online seen later can only come from the
  // heartbeat.
  ASSERT_TRUE(await(provider_->charge_points()->update_status("CP1", domain::StationStatus::Offline)));
  // The row's status and its updated_at are kept as text; equality after the heartbeat means that
  // the connector row was not rewritten.
  const std::string connector_row = value("SELECT status || '|' || updated_at FROM connectors");
  clock_->advance(std::chrono::seconds(90));

  ASSERT_TRUE(await(service_->record_heartbeat("CP1")));
  auto stored = await(provider_->charge_points()->find_by_id("CP1"));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->last_heartbeat, clock_->now());
  EXPECT_EQ((*stored)->status, domain::StationStatus::Online);
  EXPECT_EQ(value("SELECT status || '|' || updated_at FROM connectors"), connector_row);
}

TEST_F(ServiceTest, AConnectorStatusWritesThatConnectorOnlyAndAppendsANewOne) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", "1.0"))));
  ASSERT_TRUE(await(service_->update_connector_status("CP1", 1, domain::ConnectorStatus::Available)));
  const std::string first = value("SELECT status || '|' || updated_at FROM connectors WHERE connector_id = 1");
  const std::string station = value("SELECT updated_at FROM charge_points");
  clock_->advance(std::chrono::seconds(30));

  ASSERT_TRUE(await(service_->update_connector_status("CP1", 2, domain::ConnectorStatus::Charging)));
  EXPECT_EQ(value("SELECT status || '|' || updated_at FROM connectors WHERE connector_id = 1"), first);
  // The charge point row stays untouched too: a connector's status does not count as a change of
  // its station.
  EXPECT_EQ(value("SELECT updated_at FROM charge_points"), station);
  // A connector first seen through its status starts with the currency UZS and a price of 0.
  EXPECT_EQ(value("SELECT status || '|' || currency || '|' || price_per_kwh FROM connectors WHERE connector_id = 2"),
            "Charging|UZS|0");
  ASSERT_TRUE(await(service_->update_connector_status("CP1", 2, domain::ConnectorStatus::Finishing)));
  // A second status updates the row instead of adding one. The max() is there only to select the
  // status beside the count; with a single row it is that row's value.
  EXPECT_EQ(value("SELECT count(*) || '|' || max(status) FROM connectors WHERE connector_id = 2"), "1|Finishing");
}

TEST_F(ServiceTest, HeartbeatAndStatusOfAnUnknownChargePointChangeNothing) {
  // An unknown charge point is not an error for these two calls: they report success, and neither
  // creates a row.
  EXPECT_TRUE(await(service_->record_heartbeat("NOPE")));
  EXPECT_TRUE(await(service_->update_connector_status("NOPE", 1, domain::ConnectorStatus::Faulted)));
  EXPECT_EQ(value("SELECT count(*) FROM charge_points"), "0");
}

TEST_F(ServiceTest, PendingLimitIsTakenOnceByTheNextStartOnItsConnector) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", std::nullopt))));
  service_->set_pending_charging_limit("CP1", 2, {ChargeLimitKind::Soc, 50, std::nullopt});
  // A connector holds one pending limit, so the Soc limit of 50 is gone and the start below must
  // carry Energy, 10 and ORDER-7.
  service_->set_pending_charging_limit("CP1", 2, {ChargeLimitKind::Energy, 10, "ORDER-7"});  // replaces
  log::Capture capture(log::Level::info, std::string(kChargePointServiceTarget));

  // A start on connector 1 must neither receive the limit meant for connector 2 nor use it up.
  auto on1 = await(service_->start_transaction("CP1", 1, "TAG", 0));
  ASSERT_TRUE(on1);
  EXPECT_EQ(on1->limit_type, std::nullopt);
  auto on2 = await(service_->start_transaction("CP1", 2, "TAG", 0));
  ASSERT_TRUE(on2);
  EXPECT_EQ(on2->limit_type, ChargeLimitKind::Energy);
  EXPECT_EQ(on2->limit_value, 10.0);
  EXPECT_EQ(on2->external_order_id, "ORDER-7");
  // The previous start consumed the limit, so this one on the same connector runs without any.
  auto again = await(service_->start_transaction("CP1", 2, "TAG", 0));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->limit_type, std::nullopt);

  auto applied = capture.find(std::string(kLogApplyingChargingLimit));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].field("limit.limit_type"), "Energy");
  // Read back from the store, because the limit must be saved with the transaction and not just
  // set on the returned object.
  auto stored = await(service_->get_transaction(on2->id));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->limit_type, ChargeLimitKind::Energy);
  EXPECT_EQ((*stored)->external_order_id, "ORDER-7");
}

TEST_F(ServiceTest, EnsureIdTagRegistersOnlyUnknownTagsAndGivesAStoredTagsStatus) {
  log::Capture capture(log::Level::info, std::string(kChargePointServiceTarget));
  EXPECT_EQ(await(service_->ensure_id_tag("NEW")), RepoResult<std::string>("Accepted"));
  EXPECT_EQ(capture.find(std::string(kLogAutoRegisteringIdTag)).size(), 1u);
  EXPECT_EQ(await(service_->ensure_id_tag("NEW")), RepoResult<std::string>("Accepted"));  // known: nothing more
  exec("UPDATE id_tags SET status = 'Blocked' WHERE id_tag = 'NEW'");
  EXPECT_EQ(await(service_->ensure_id_tag("NEW")), RepoResult<std::string>("Blocked"));
  exec("UPDATE id_tags SET is_active = 0 WHERE id_tag = 'NEW'");
  // The status column still says Blocked here, so inactivity takes precedence over the stored
  // status.
  EXPECT_EQ(await(service_->ensure_id_tag("NEW")), RepoResult<std::string>("Invalid"));
  // Still one line after four calls: a tag that is blocked or inactive is known and must not be
  // registered anew.
  EXPECT_EQ(capture.find(std::string(kLogAutoRegisteringIdTag)).size(), 1u);
}

TEST_F(ServiceTest, StopAppliesOnceAndOnlyToThisChargePointsTransaction) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", std::nullopt))));
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP2", std::nullopt))));
  auto tx = await(service_->start_transaction("CP1", 1, "TAG", 1000));
  ASSERT_TRUE(tx);

  db::testing::expect_not_found(await(service_->stop_transaction("CP1", 42, 5, std::nullopt)), "Transaction", "42");
  // A transaction of another charge point gets the same error as one that does not exist, and it
  // stays running, as the successful stop below shows.
  db::testing::expect_not_found(await(service_->stop_transaction("CP2", tx->id, 5, std::nullopt)), "Transaction",
                                std::to_string(tx->id));

  clock_->advance(std::chrono::seconds(30));
  auto first = await(service_->stop_transaction("CP1", tx->id, 2500, "Local"));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->already_stopped);
  EXPECT_EQ(first->transaction.status, domain::TransactionStatus::Completed);
  EXPECT_EQ(first->transaction.stopped_at, clock_->now());

  clock_->advance(std::chrono::seconds(30));
  // The late stop succeeds but is only told that the transaction had already ended. Its 9999, its
  // reason and its later time must all be dropped.
  auto second = await(service_->stop_transaction("CP1", tx->id, 9999, "Remote"));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->already_stopped);
  auto stored = await(service_->get_transaction(tx->id));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->meter_stop, 2500);
  EXPECT_EQ((*stored)->stop_reason, "Local");
  EXPECT_EQ((*stored)->stopped_at, first->transaction.stopped_at);
}

// Eight stops and eight meter writes of one transaction at once: exactly one stop wins
// (the others see it already stopped), the stored stop is the winner's, and no stop
// writes back the meter column it read before a meter write landed.
TEST_F(ServiceTest, RacingStopsHaveOneWinnerAndKeepTheLiveMeterColumns) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", std::nullopt))));
  auto tx = await(service_->start_transaction("CP1", 1, "TAG", 1000));
  ASSERT_TRUE(tx);
  constexpr int kRacers = 8;
  // Sized in advance, so the handlers can fill their slots by index without the vector moving.
  std::vector<std::optional<RepoResult<StopOutcome>>> stops(kRacers);
  int done = 0;
  for (int i = 0; i < kRacers; ++i) {
    boost::asio::co_spawn(io_, service_->update_meter_data("CP1", tx->id, 4321, std::nullopt, std::nullopt),
                          [&](std::exception_ptr, auto) { ++done; });
    // Each racer stops at its own meter value, 2000 + i, which lets the stored row be matched to
    // the winner. The handler takes i by value because the loop goes on changing it before the
    // handler runs.
    boost::asio::co_spawn(io_, service_->stop_transaction("CP1", tx->id, 2000 + i, std::nullopt),
                          [&, i](std::exception_ptr, RepoResult<StopOutcome> r) {
                            stops[i].emplace(std::move(r));
                            ++done;
                          });
  }
  // An io_context that has run out of work stays stopped, and run_one_for would return at once
  // without this call.
  io_.restart();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Steps of at most 10 ms let the deadline be checked even when no handler is ready, so a lost
  // completion fails the test instead of hanging it.
  while (done < 2 * kRacers && std::chrono::steady_clock::now() < deadline)
    io_.run_one_for(std::chrono::milliseconds(10));
  ASSERT_EQ(done, 2 * kRacers);
  int winner = -1;
  for (int i = 0; i < kRacers; ++i) {
    // The first test asks whether the handler ran, the second whether the stop succeeded. Losing
    // the race must still count as success.
    ASSERT_TRUE(stops[i] && *stops[i]) << i;
    if (!(*stops[i])->already_stopped) {
      EXPECT_EQ(winner, -1) << "two stops won: " << winner << " and " << i;
      winner = i;
    }
  }
  ASSERT_NE(winner, -1);
  // With racer 3 as the winner the row reads 2003/Completed/1003/4321: the energy is 2003 - 1000,
  // and the last meter value comes from the meter writes, not from a stop.
  EXPECT_EQ(value("SELECT meter_stop || '/' || status || '/' || energy_consumed || '/' || last_meter_value "
                  "FROM transactions WHERE id = " +
                  std::to_string(tx->id)),
            std::to_string(2000 + winner) + "/Completed/" + std::to_string(1000 + winner) + "/4321");
}

// A start reported again with the same connector, id tag, meter start and station time
// while its transaction runs is that transaction; a start differing in any of them, of
// another charge point, or after the transaction ended, is a new one.
TEST_F(ServiceTest, ReportedStartRepeatsOnlyTheSameStartOfARunningTransaction) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", std::nullopt))));
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP2", std::nullopt))));
  // The station's time lies two hours before the fixture's base time, so it is clearly a reported
  // time and not the server's own.
  const auto t = db::testing::kT0 - std::chrono::hours(2);
  auto first = await(service_->start_reported_transaction("CP1", 1, "TAG", 1000, t));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_FALSE(first->repeated);
  auto again = await(service_->start_reported_transaction("CP1", 1, "TAG", 1000, t));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->repeated);
  // The whole transaction is compared, so a repeat must not alter any field of the one it finds.
  EXPECT_EQ(again->transaction, first->transaction);

  struct Variant {
    const char* what;
    std::string cp;
    std::int32_t connector;
    std::string tag;
    std::int32_t meter_start;
    time::UtcDateTime at;
  };
  // Each variant changes a single field of the first start, so a field left out of the comparison
  // fails under its own name. The timestamp differs by just 1 ms, which rules out matching by
  // whole seconds.
  const Variant variants[] = {
      {"connector", "CP1", 2, "TAG", 1000, t},
      {"id tag", "CP1", 1, "TAG2", 1000, t},
      {"meter start", "CP1", 1, "TAG", 1001, t},
      {"timestamp", "CP1", 1, "TAG", 1000, t + std::chrono::milliseconds(1)},
      {"charge point", "CP2", 1, "TAG", 1000, t},
  };
  for (const auto& v : variants) {
    auto other = await(service_->start_reported_transaction(v.cp, v.connector, v.tag, v.meter_start, v.at));
    ASSERT_TRUE(other) << v.what << ": " << other.error().to_string();
    EXPECT_FALSE(other->repeated) << v.what;
    EXPECT_NE(other->transaction.id, first->transaction.id) << v.what;
  }
  // One first start and five variants make 6; the repeated start added no row.
  EXPECT_EQ(value("SELECT COUNT(*) FROM transactions"), "6");

  // Only the end of the transaction changes here. The start that follows is identical to the
  // first, so its being new depends on the running state alone.
  ASSERT_TRUE(await(service_->stop_transaction("CP1", first->transaction.id, 2000, std::nullopt)));
  auto after_stop = await(service_->start_reported_transaction("CP1", 1, "TAG", 1000, t));
  ASSERT_TRUE(after_stop);
  EXPECT_FALSE(after_stop->repeated);
  EXPECT_NE(after_stop->transaction.id, first->transaction.id);
}

// Identical starts at once (the station's old and new connection): one transaction is
// stored, every start is answered with it, and the connector's pending limit is neither
// lost nor used twice.
TEST_F(ServiceTest, IdenticalStartsAtOnceStoreOneTransaction) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", std::nullopt))));
  service_->set_pending_charging_limit("CP1", 1, PendingChargingLimit{ChargeLimitKind::Energy, 10.0, "ORDER-1"});
  constexpr int kRacers = 6;
  std::vector<std::optional<RepoResult<StartOutcome>>> starts(kRacers);
  int done = 0;
  for (int i = 0; i < kRacers; ++i) {
    boost::asio::co_spawn(io_, service_->start_reported_transaction("CP1", 1, "TAG", 1000, db::testing::kT0),
                          [&, i](std::exception_ptr, RepoResult<StartOutcome> r) {
                            starts[i].emplace(std::move(r));
                            ++done;
                          });
  }
  io_.restart();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (done < kRacers && std::chrono::steady_clock::now() < deadline) io_.run_one_for(std::chrono::milliseconds(10));
  ASSERT_EQ(done, kRacers);
  // Counts the starts that were answered as new; the others must be repeats carrying the same
  // transaction id.
  int stored = 0;
  for (int i = 0; i < kRacers; ++i) {
    ASSERT_TRUE(starts[i] && *starts[i]) << i;
    if (!(*starts[i])->repeated) ++stored;
    EXPECT_EQ((*starts[i])->transaction.id, (*starts[0])->transaction.id) << i;
  }
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(value("SELECT COUNT(*) FROM transactions"), "1");
  const bool carried = value("SELECT limit_type IS NOT NULL FROM transactions") == "1";
  // Two booleans that differ mean exactly one is true: the limit is on the transaction or still
  // pending. Both true would be a second use, both false a loss. The test accepts either place,
  // since it depends on how the starts interleave.
  EXPECT_NE(carried, service_->take_pending_charging_limit("CP1", 1).has_value());
}

TEST_F(ServiceTest, MeterDataOfAnotherChargePointsTransactionIsRefused) {
  ASSERT_TRUE(await(service_->register_charge_point(boot("CP1", std::nullopt))));
  auto tx = await(service_->start_transaction("CP1", 1, "TAG", 0));
  ASSERT_TRUE(tx);
  auto mine = await(service_->update_meter_data("CP1", tx->id, 1200, 7400.0, 55));
  ASSERT_TRUE(mine && *mine);
  EXPECT_EQ((*mine)->last_meter_value, 1200);
  EXPECT_EQ((*mine)->current_soc, 55);
  // The refusal is an error, not a success with an empty value: the result itself converts to
  // false.
  EXPECT_FALSE(await(service_->update_meter_data("CP2", tx->id, 1, std::nullopt, std::nullopt)));
}

// Inserting acts as test and set in one step: only the first insert of 7 returns true, and the id
// counts as new again once it has been removed.
TEST(TransactionIdSet, InsertReportsWhetherTheIdWasNew) {
  TransactionIdSet set;
  EXPECT_TRUE(set.insert(7));
  EXPECT_FALSE(set.insert(7));
  set.remove(7);
  set.remove(8);  // absent: nothing
  EXPECT_TRUE(set.insert(7));
}

}  // namespace
}  // namespace radu::application::charging::services::testing
