// The station's stop and its bill in one write (TransactionRepository::stop_and_bill), the
// stop itself in one statement, and the live readings written and read back in one
// statement (update_meter_data, update_meter_data_by_station_id,
// update_meter_data_of_connector).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/repositories/fixture.hpp"
#include "infrastructure/database/url.hpp"

namespace radu::db::testing {
namespace {

using domain::Transaction;
using domain::TransactionStatus;
using std::chrono::seconds;

class StopAndBill : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    exec(
        "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at, total_energy_wh, total_amount, "
        "total_transaction_count, shift_energy_wh, shift_amount, shift_transaction_count) VALUES "
        "('CP1', 1, 'Available', '2024-03-01T10:00:00+00:00', 100, 100, 1, 10, 10, 1)");
    tx_ = repos_->transactions();
  }
  void start(std::int32_t id, std::int32_t connector = 1, std::int32_t meter_start = 1000) {
    auto r = await(tx_->save(Transaction::create(id, "CP1", connector, "TAG", meter_start, *clock_)));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  static BillingRecord bill(std::int32_t id, std::int32_t energy, std::int32_t cost) {
    BillingRecord b;
    b.transaction_id = id;
    b.currency = "USD";
    b.energy_wh = energy;
    b.energy_cost = cost - 50;
    b.time_cost = 30;
    b.session_fee = 20;
    b.total_cost = cost;
    b.status = domain::BillingStatus::Calculated;
    return b;
  }
  std::string row(std::int32_t id) {
    return value(
        "SELECT status || '|' || meter_stop || '|' || COALESCE(CAST(energy_consumed AS TEXT), 'NULL') || '|' || "
        "COALESCE(CAST(stop_reason AS TEXT), 'NULL') || '|' || COALESCE(CAST(total_cost AS TEXT), 'NULL') || '|' || "
        "COALESCE(CAST(currency AS TEXT), 'NULL') || '|' || "
        "COALESCE(CAST(energy_cost AS TEXT), 'NULL') || '|' || COALESCE(CAST(time_cost AS TEXT), 'NULL') || '|' || "
        "COALESCE(CAST(session_fee AS TEXT), 'NULL') || '|' || billing_status FROM transactions WHERE id = " +
        std::to_string(id));
  }
  std::string totals() {
    return value(
        "SELECT total_energy_wh || '|' || total_amount || '|' || total_transaction_count || '|' || shift_energy_wh "
        "|| '|' || shift_amount || '|' || shift_transaction_count FROM connectors WHERE connector_id = 1");
  }
  std::shared_ptr<TransactionRepository> tx_;
};

TEST_F(StopAndBill, TheStopItsBillAndTheConnectorTotalsAreOneWriteAndARepeatChangesNothing) {
  start(1);
  const auto at = kT0 + seconds(90);
  auto stop = await(tx_->stop_and_bill("CP1", 1, 3000, at, std::string("Local"), bill(1, 2000, 350)));
  ASSERT_TRUE(stop) << stop.error().to_string();
  EXPECT_TRUE(stop->stopped_now);
  EXPECT_TRUE(stop->billed);
  EXPECT_EQ(row(1), "Completed|3000|2000|Local|350|USD|300|30|20|Calculated");
  EXPECT_EQ(totals(), "2100|450|2|2010|360|2");
  // The row given is the row stored.
  EXPECT_EQ(stop->transaction, await(tx_->find_by_id(1)).value().value());
  EXPECT_EQ(stop->transaction.stopped_at, at);

  auto again = await(tx_->stop_and_bill("CP1", 1, 4000, at + seconds(5), std::nullopt, bill(1, 3000, 999)));
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_FALSE(again->stopped_now);
  EXPECT_FALSE(again->billed);
  EXPECT_EQ(again->transaction.meter_stop, 3000);
  EXPECT_EQ(row(1), "Completed|3000|2000|Local|350|USD|300|30|20|Calculated");
  EXPECT_EQ(totals(), "2100|450|2|2010|360|2");
}

// A session whose connector is not stored is stopped without its bill (left Pending for
// the usual billing, which records why it cannot be made); one of another charge point,
// or none at all, is NotFound with nothing written.
TEST_F(StopAndBill, WithoutItsConnectorTheStopIsWrittenAloneAndAnotherStationsRowIsNotFound) {
  start(2, 7);
  auto stop = await(tx_->stop_and_bill("CP1", 2, 1500, kT0 + seconds(60), std::nullopt, bill(2, 500, 80)));
  ASSERT_TRUE(stop) << stop.error().to_string();
  EXPECT_TRUE(stop->stopped_now);
  EXPECT_FALSE(stop->billed);
  EXPECT_EQ(row(2), "Completed|1500|500|NULL|NULL|NULL|NULL|NULL|NULL|Pending");
  EXPECT_EQ(totals(), "100|100|1|10|10|1");

  start(3);
  expect_not_found(await(tx_->stop_and_bill("CP2", 3, 1500, kT0, std::nullopt, bill(3, 500, 80))), "Transaction", "3");
  expect_not_found(await(tx_->stop_and_bill("CP1", 99, 1500, kT0, std::nullopt, bill(99, 500, 80))), "Transaction",
                   "99");
  EXPECT_EQ(value("SELECT status || '|' || COALESCE(CAST(meter_stop AS TEXT), 'none') FROM transactions WHERE id = 3"),
            "Active|none");
  EXPECT_EQ(totals(), "100|100|1|10|10|1");
}

// A bill that the storage refuses takes the stop with it (one write): nothing is kept.
TEST_F(StopAndBill, AFailedWriteKeepsNeitherTheStopNorTheBill) {
  start(4);
  add_trigger("refuse_totals", "BEFORE UPDATE", "connectors", "", "disk I/O error");
  auto stop = await(tx_->stop_and_bill("CP1", 4, 3000, kT0 + seconds(90), std::nullopt, bill(4, 2000, 350)));
  ASSERT_FALSE(stop);
  EXPECT_EQ(value("SELECT status || '|' || COALESCE(CAST(meter_stop AS TEXT), 'none') || '|' || billing_status FROM "
                  "transactions "
                  "WHERE id = 4"),
            "Active|none|Pending");
  EXPECT_EQ(totals(), "100|100|1|10|10|1");
}

// The energy the stop stores is derived in its statement as a record's is: none when the
// difference leaves the 32-bit range.
TEST_F(StopAndBill, TheStopDerivesTheEnergyInItsStatement) {
  start(5, 1, -2'000'000'000);
  auto stop = await(tx_->stop("CP1", 5, 2'000'000'000, kT0 + seconds(9), std::nullopt));
  ASSERT_TRUE(stop) << stop.error().to_string();
  EXPECT_TRUE(stop->stopped_now);
  EXPECT_EQ(value("SELECT COALESCE(CAST(energy_consumed AS TEXT), 'NULL') FROM transactions WHERE id = 5"), "NULL");
  start(6, 1, 5000);
  stop = await(tx_->stop("CP1", 6, 4000, kT0 + seconds(9), std::nullopt));
  ASSERT_TRUE(stop) << stop.error().to_string();
  EXPECT_EQ(value("SELECT energy_consumed FROM transactions WHERE id = 6"), "-1000");
  EXPECT_EQ(stop->transaction, await(tx_->find_by_id(6)).value().value());
}

// The readings by the station's own id reach the newest transaction carrying it, only
// while that one runs; the row given is the row stored.
TEST_F(StopAndBill, ReadingsByTheStationsIdReachOnlyItsNewestRunningTransaction) {
  start(7);
  ASSERT_TRUE(await(tx_->set_station_transaction_id(7, "st-1")));
  clock_->advance(seconds(30));
  auto written = await(tx_->update_meter_data_by_station_id("CP1", "st-1", 1500, 7200.0, std::nullopt));
  ASSERT_TRUE(written) << written.error().to_string();
  ASSERT_TRUE(*written);
  EXPECT_EQ((*written)->id, 7);
  EXPECT_EQ((*written)->last_meter_value, 1500);
  EXPECT_EQ((*written)->current_power_w, 7200.0);
  EXPECT_EQ((*written)->last_meter_update, clock_->now());
  EXPECT_EQ(**written, await(tx_->find_by_id(7)).value().value());
  // An absent reading keeps its column.
  written = await(tx_->update_meter_data_by_station_id("CP1", "st-1", std::nullopt, std::nullopt, 55));
  ASSERT_TRUE(written && *written);
  EXPECT_EQ((*written)->last_meter_value, 1500);
  EXPECT_EQ((*written)->current_soc, 55);

  // Another station, an unknown id: nothing.
  written = await(tx_->update_meter_data_by_station_id("CP2", "st-1", 9, std::nullopt, std::nullopt));
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);
  written = await(tx_->update_meter_data_by_station_id("CP1", "st-2", 9, std::nullopt, std::nullopt));
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);

  // The id used again by a newer transaction that has ended: the older running one is
  // not reached either.
  start(8);
  ASSERT_TRUE(await(tx_->set_station_transaction_id(8, "st-1")));
  ASSERT_TRUE(await(tx_->stop("CP1", 8, 1200, kT0 + seconds(60), std::nullopt)));
  written = await(tx_->update_meter_data_by_station_id("CP1", "st-1", 9999, std::nullopt, std::nullopt));
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);
  EXPECT_EQ(value("SELECT last_meter_value || '/' || COALESCE(CAST((SELECT last_meter_value FROM transactions WHERE id "
                  "= 8) AS TEXT), "
                  "'none') FROM transactions WHERE id = 7"),
            "1500/none");

  // By the transaction id: the row as written, NotFound for another station's.
  auto by_id = await(tx_->update_meter_data("CP1", 7, 1600, std::nullopt, std::nullopt));
  ASSERT_TRUE(by_id) << by_id.error().to_string();
  EXPECT_EQ(by_id->last_meter_value, 1600);
  EXPECT_EQ(by_id->current_soc, 55);
  EXPECT_EQ(*by_id, await(tx_->find_by_id(7)).value().value());
  expect_not_found(await(tx_->update_meter_data("CP2", 7, 1, std::nullopt, std::nullopt)), "Transaction", "7");
}

// The readings of a message that names only its connector reach that connector's newest
// running transaction, in one statement; a connector with none takes nothing.
TEST_F(StopAndBill, ReadingsByConnectorReachItsNewestRunningTransaction) {
  start(9);
  clock_->advance(seconds(5));
  start(10);
  start(11, 2);
  auto written = await(tx_->update_meter_data_of_connector("CP1", 1, 1700, std::nullopt, 30));
  ASSERT_TRUE(written) << written.error().to_string();
  ASSERT_TRUE(*written);
  EXPECT_EQ((*written)->id, 10);
  EXPECT_EQ(**written, await(tx_->find_by_id(10)).value().value());
  EXPECT_EQ(value("SELECT COALESCE(CAST(last_meter_value AS TEXT), 'none') FROM transactions WHERE id = 9"), "none");
  ASSERT_TRUE(await(tx_->stop("CP1", 10, 1800, kT0 + seconds(60), std::nullopt)));
  written = await(tx_->update_meter_data_of_connector("CP1", 1, 1900, std::nullopt, std::nullopt));
  ASSERT_TRUE(written && *written);
  EXPECT_EQ((*written)->id, 9);
  written = await(tx_->update_meter_data_of_connector("CP1", 3, 1900, std::nullopt, std::nullopt));
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);
}

// A reading that names only its connector, waiting for the row while a stop of that row
// commits (another server's session on PostgreSQL): it lands on no transaction, and the
// stopped row keeps the reading it was stopped with. SQLite has one writer at a time.
TEST_F(StopAndBill, AReadingWaitingOnAStopThatCommitsLandsOnNoStoppedRow) {
  if (!on_postgres()) GTEST_SKIP() << "one writer at a time on SQLite";
  start(12);
  ASSERT_TRUE(await(tx_->update_meter_data_of_connector("CP1", 1, 1500, std::nullopt, std::nullopt)));
  auto target = parse_postgres_url(url_);
  ASSERT_TRUE(target);
  auto stopper = Connection::open_postgres(*target);
  ASSERT_TRUE(stopper) << stopper.error().to_string();
  ASSERT_TRUE(stopper->execute("BEGIN"));
  ASSERT_TRUE(stopper->execute("UPDATE transactions SET status = 'Completed', meter_stop = 1600 WHERE id = 12"));

  RepoResult<std::optional<Transaction>> written = std::optional<Transaction>();
  std::thread reading([&] { written = await(tx_->update_meter_data_of_connector("CP1", 1, 1900, std::nullopt, 40)); });
  // The reading waits for the stop's row lock before the stop commits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string waiting = "0";
  while (waiting == "0" && std::chrono::steady_clock::now() < deadline) {
    auto r = stopper->query("SELECT CAST(COUNT(*) AS TEXT) FROM pg_locks WHERE NOT granted", {},
                            [&](const Row& row) -> std::expected<void, DbError> {
                              waiting = row.text(0);
                              return {};
                            });
    ASSERT_TRUE(r) << r.error().to_string();
    if (waiting == "0") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(waiting, "0") << "the reading never waited for the row";
  ASSERT_TRUE(stopper->execute("COMMIT"));
  reading.join();

  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_FALSE(*written);
  EXPECT_EQ(value("SELECT status || '|' || last_meter_value || '|' || COALESCE(CAST(current_soc AS TEXT), 'NULL') "
                  "FROM transactions WHERE id = 12"),
            "Completed|1500|NULL");
}

}  // namespace
}  // namespace radu::db::testing
