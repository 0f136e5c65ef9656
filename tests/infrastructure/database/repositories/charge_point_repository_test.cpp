/*
 * Stores charge points with their connectors and checks the resulting rows, returned errors and
 * log lines. A typical test saves a ChargePoint built in memory, calls narrower writes such as
 * status, price, password hash or counters, and reads back through the repository or by SQL. The
 * recurring rule is that a write touches only what it is about: an update from an old copy keeps
 * prices and counters, and a refused write leaves no part behind. Tests with several threads check
 * this for overlapping writers, and the last test looks at the active record's column states
 * directly.
 */
#include "infrastructure/database/repositories/charge_point_repository.hpp"

#include "infrastructure/database/repositories/charge_point_active_record.hpp"
#include "infrastructure/database/repositories/fixture.hpp"
#include "infrastructure/database/repositories/mapping.hpp"
#include "shared/log/span_executor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace radu::db::testing {
namespace {

using domain::ChargePoint;
using domain::Connector;
using domain::ConnectorStatus;
using domain::StationStatus;

class ChargePointRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    cps_ = repos_->charge_points();
  }
  // Builds the object in memory only; nothing is stored until save. Connector numbers are taken as
  // given, duplicates included, which the refusal test uses.
  ChargePoint make(std::string id, std::vector<std::int32_t> connectors = {}) {
    ChargePoint cp = ChargePoint::create(std::move(id), *clock_);
    for (auto n : connectors) cp.connectors.push_back(Connector::create(n));
    return cp;
  }
  // Must return void, because ASSERT macros leave the function with a plain return. A failure
  // therefore ends this helper, not the test that called it.
  void save(const ChargePoint& cp) {
    auto r = await(cps_->save(cp));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Uses EXPECT because a value has to be returned. On an error or a missing row the test is
  // marked failed and an empty ChargePoint comes back, so the empty optional is never
  // dereferenced.
  ChargePoint load(std::string_view id) {
    auto r = await(cps_->find_by_id(id));
    EXPECT_TRUE(r && *r) << (r ? "no row" : r.error().to_string());
    return r && *r ? **r : ChargePoint{};
  }
  // The col text goes into the SELECT unchanged, so callers can pass a whole expression, such as
  // several columns joined with ||, and compare them in one go.
  std::string connector_col(const std::string& col, const std::string& cp, int n) {
    return value("SELECT " + col + " FROM connectors WHERE charge_point_id = '" + cp +
                 "' AND connector_id = " + std::to_string(n));
  }
  std::shared_ptr<ChargePointRepository> cps_;
};

TEST_F(ChargePointRepo, SaveAndReadBack) {
  log::Capture capture;
  ChargePoint full = make("CP-001", {1, 2});
  full.vendor = "ACME";
  full.model = "Fast";
  full.serial_number = "SN";
  full.iccid = "ICC";
  full.ocpp_version = domain::OcppVersion::V201;
  full.password_hash = "$2b$hash";
  full.status = StationStatus::Online;
  // The 250 ms show that fractions of a second survive storage.
  full.last_heartbeat = kT0 + std::chrono::milliseconds(250);
  // Only the second connector is altered, so swapped connector rows would break the comparison
  // with the original.
  full.connectors[1].status = ConnectorStatus::SuspendedEVSE;
  full.connectors[1].error_code = "GroundFailure";
  full.connectors[1].price_per_kwh = 150;
  save(full);
  EXPECT_EQ(load("CP-001"), full);
  EXPECT_EQ(value("SELECT ocpp_version || status FROM charge_points"), "V201Online");
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"Saving charge point: CP-001", "Charge point saved: CP-001"}));
  const auto events = capture.events();
  EXPECT_EQ(events[0].level, log::Level::debug);
  EXPECT_EQ(events[1].level, log::Level::info);
  EXPECT_EQ(events[1].target, kChargePointRepoTarget);

  const ChargePoint bare = make("CP-002");
  save(bare);
  const ChargePoint back = load("CP-002");
  EXPECT_EQ(back.vendor, "");  // an absent vendor or model comes back as the empty text
  EXPECT_EQ(back.model, "");
  EXPECT_EQ(back.ocpp_version, std::nullopt);
  EXPECT_TRUE(back.connectors.empty());
  EXPECT_EQ(value("SELECT coalesce(CAST(ocpp_version AS TEXT), 'NULL') FROM charge_points WHERE id = 'CP-002'"),
            "NULL");

  // Ids are matched with their exact case.
  EXPECT_EQ(await(cps_->find_by_id("cp-001")).value(), std::nullopt);
  EXPECT_EQ(await(cps_->find_all()).value().size(), 2u);
}

// The lines the repositories write on the database's workers, during a request, carry
// the request's span like every other line of it.
TEST_F(ChargePointRepo, LinesWrittenOnTheWorkersCarryTheCallersSpan) {
  const log::Span request("request", {{"request_id", "r-7"}, {"method", "POST"}});
  const ChargePoint cp = make("CP-001", {1});
  bool saved = false;
  bool reset = false;
  // Two different writes run in one coroutine, so the span has to survive a switch to the workers
  // and back before the second call.
  auto in_request = [&]() -> boost::asio::awaitable<void> {
    auto s = co_await cps_->save(cp);
    saved = s.has_value();
    auto r = co_await cps_->reset_connector_shift("CP-001", 1);
    reset = r.has_value();
  };
  // Info level drops the debug line written before each save, leaving one event per write and
  // three in total.
  log::Capture capture(log::Level::info);
  // The span travels with the executor: the coroutine runs on io_ wrapped in a SpanExecutor, and
  // the repository calls inside it pick the request up from there.
  await(
      boost::asio::co_spawn(log::SpanExecutor(io_.get_executor(), request), in_request(), boost::asio::use_awaitable));
  EXPECT_TRUE(saved && reset);
  save(make("CP-002"));  // outside the request
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].message, "Charge point saved: CP-001");
  EXPECT_EQ(events[1].message, "Connector CP-001:1 shift counters reset");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].span_field("request_id"), "r-7");
    EXPECT_EQ(events[i].span_field("method"), "POST");
  }
  // The request's span must not stay behind on a worker and turn up in later, unrelated lines.
  EXPECT_TRUE(events[2].spans.empty());
}

TEST_F(ChargePointRepo, SaveRefusalsChangeNothing) {
  save(make("CP1", {1}));
  // Save only inserts. An id that is taken gives a conflict, and the extra connectors 2 and 3 are
  // not added to the existing charge point.
  auto again = await(cps_->save(make("CP1", {1, 2, 3})));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), domain::ApiError::conflict("Charge point 'CP1' already exists"));
  EXPECT_EQ(again.error().to_string(), "Already exists: Charge point 'CP1' already exists");

  // Two connectors with one number: the unique index refuses the second, and the
  // whole save is undone.
  expect_db_error(await(cps_->save(make("CP2", {1, 1}))));
  EXPECT_EQ(value("SELECT COUNT(*) FROM charge_points WHERE id = 'CP2'"), "0");
  // The one row left is connector 1 of the first save, so neither refused save left a connector
  // behind.
  EXPECT_EQ(value("SELECT COUNT(*) FROM connectors"), "1");
}

TEST_F(ChargePointRepo, RowsReadByTheStatusAndVersionRules) {
  save(make("CP1", {1}));
  // Text to put into the status and version columns, with the values that must be read from it.
  struct Case {
    std::string status, version, connector_status;
    StationStatus expected;
    std::optional<domain::OcppVersion> version_expected;
    ConnectorStatus connector_expected;
  };
  // The station status is read in either case, with Unknown for other text. Version and connector
  // status need the exact spelling: v16 gives no version, and available in lower case gives
  // Unavailable.
  const Case cases[] = {
      {"online", "V16", "Charging", StationStatus::Online, domain::OcppVersion::V16, ConnectorStatus::Charging},
      {"OFFLINE", "v16", "available", StationStatus::Offline, std::nullopt, ConnectorStatus::Unavailable},
      {"", "1.6", "Faulted", StationStatus::Unknown, std::nullopt, ConnectorStatus::Faulted},
  };
  for (const auto& c : cases) {
    // Written by SQL because the domain enums cannot express these spellings.
    exec("UPDATE charge_points SET status = '" + c.status + "', ocpp_version = '" + c.version + "'");
    exec("UPDATE connectors SET status = '" + c.connector_status + "'");
    const ChargePoint cp = load("CP1");
    EXPECT_EQ(cp.status, c.expected) << c.status;
    EXPECT_EQ(cp.ocpp_version, c.version_expected) << c.version;
    EXPECT_EQ(cp.connectors.at(0).status, c.connector_expected) << c.connector_status;
  }
}

TEST_F(ChargePointRepo, UpdateKeepsConnectorRowsPricesAndCounters) {
  save(make("CP1", {1, 2}));
  // Kept to prove later that the connector row was updated, not deleted and inserted again under a
  // new id.
  const std::string row_id_1 = connector_col("id", "CP1", 1);
  ASSERT_TRUE(await(cps_->update_connector_pricing("CP1", 1, 150, "USD")));
  ASSERT_TRUE(await(cps_->add_connector_totals("CP1", 1, 1000, 150)));

  // A record loaded before the price change and the addition, written afterwards.
  ChargePoint stale = make("CP1", {1, 3});
  stale.vendor = "ACME";
  stale.status = StationStatus::Online;
  stale.connectors[0].status = ConnectorStatus::Charging;
  stale.connectors[0].error_code = "NoError";
  // The price from before the change. If update wrote this field, the 150 set above would be lost.
  stale.connectors[0].price_per_kwh = 0;
  log::Capture capture;
  ASSERT_TRUE(await(cps_->update(stale)));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Updating charge point: CP1"});

  EXPECT_EQ(connector_col("id", "CP1", 1), row_id_1);  // updated in place
  EXPECT_EQ(connector_col("status || error_code", "CP1", 1), "ChargingNoError");
  EXPECT_EQ(connector_col("price_per_kwh || currency", "CP1", 1), "150USD");
  EXPECT_EQ(connector_col("total_energy_wh || '/' || total_transaction_count", "CP1", 1), "1000/1");
  EXPECT_EQ(connector_col("status", "CP1", 2), "Available");  // not in the record, still there
  EXPECT_EQ(connector_col("currency", "CP1", 3), "UZS");      // new in the record, inserted
  EXPECT_EQ(value("SELECT vendor || status FROM charge_points"), "ACMEOnline");

  // Update does not create a missing charge point, and its connectors must not be inserted either.
  expect_not_found(await(cps_->update(make("CP9", {1}))), "ChargePoint", "CP9");
  EXPECT_EQ(value("SELECT COUNT(*) FROM connectors WHERE charge_point_id = 'CP9'"), "0");
}

TEST_F(ChargePointRepo, UpdateFailingPartWayChangesNothing) {
  save(make("CP1", {1}));
  // A trigger refuses new connector rows: the charge point row written before
  // the refusal must be rolled back with it.
  add_trigger("no_new", "BEFORE INSERT", "connectors", "", "refused");
  // Connector 1 already has a row and is only updated. Connector 2 is new, so its insert is the
  // step that fires the trigger.
  ChargePoint cp = make("CP1", {1, 2});
  cp.vendor = "Changed";
  cp.connectors[0].status = ConnectorStatus::Faulted;
  expect_db_error(await(cps_->update(cp)));
  // The empty vendor of the first save is back, although the update had set it to Changed.
  EXPECT_EQ(value("SELECT vendor FROM charge_points"), "");
  EXPECT_EQ(connector_col("status", "CP1", 1), "Available");
}

TEST_F(ChargePointRepo, HeartbeatSaveRacingAPriceChangeNeverWritesTheOldPrice) {
  save(make("CP1", {1}));
  radu::test::IoThreads threads(4);
  // All heartbeat writers start from this one copy, so each of them carries the old price 0
  // whenever it happens to run.
  const ChargePoint loaded = load("CP1");  // price 0, as a heartbeat handler would hold it
  std::vector<std::future<RepoResult<void>>> ops;
  for (int i = 0; i < 20; ++i) {
    ops.push_back(radu::test::spawn(threads.executor(), [this, &loaded, i]() -> RepoTask<void> {
      // One of the twenty operations changes the price; the other nineteen write heartbeats around
      // it in whatever order the threads give.
      if (i == 10) co_return co_await cps_->update_connector_pricing("CP1", 1, 150, "UZS");
      // Each writer changes its own copy, since the loaded object is shared between threads.
      ChargePoint beat = loaded;
      beat.last_heartbeat = kT0 + std::chrono::seconds(i);
      co_return co_await cps_->update(beat);
    }));
  }
  for (auto& f : ops) {
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Holds for any interleaving: a heartbeat written after the price change must leave the price
  // column alone.
  EXPECT_EQ(connector_col("price_per_kwh", "CP1", 1), "150");
}

TEST_F(ChargePointRepo, StatusPasswordAndDelete) {
  ChargePoint cp = make("CP1", {1});
  cp.last_heartbeat = kT0;
  cp.status = StationStatus::Online;
  save(cp);
  log::Capture capture;
  ASSERT_TRUE(await(cps_->update_status("CP1", StationStatus::Online)));  // same status, written all the same
  ASSERT_TRUE(await(cps_->set_password_hash("CP1", std::string("$2b$12$secret"))));
  EXPECT_EQ(value("SELECT password_hash FROM charge_points"), "$2b$12$secret");
  // An empty optional clears the password and is stored as NULL, not as empty text.
  ASSERT_TRUE(await(cps_->set_password_hash("CP1", std::nullopt)));
  EXPECT_EQ(value("SELECT coalesce(CAST(password_hash AS TEXT), 'NULL') FROM charge_points"), "NULL");
  // The status change logs a line before and after the write. Setting and clearing a password log
  // the same line, which does not reveal the hash or which of the two happened.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "DEBUG " + std::string(kChargePointRepoTarget) + ": Updating charge point status: CP1 -> Online",
                "INFO " + std::string(kChargePointRepoTarget) + ": Charge point CP1 status updated to Online",
                "INFO " + std::string(kChargePointRepoTarget) + ": Charge point CP1 password hash updated",
                "INFO " + std::string(kChargePointRepoTarget) + ": Charge point CP1 password hash updated"}));
  const ChargePoint after = load("CP1");
  // The status write left the heartbeat and the connectors as they were saved.
  EXPECT_EQ(after.last_heartbeat, kT0);
  EXPECT_EQ(after.connectors, cp.connectors);

  for (auto r : {await(cps_->update_status("CP9", StationStatus::Offline)),
                 await(cps_->set_password_hash("CP9", std::nullopt)), await(cps_->remove("CP9"))}) {
    expect_not_found(r, "ChargePoint", "CP9");
  }
  ASSERT_TRUE(await(cps_->remove("CP1")));
  // Removing a charge point takes its connectors with it.
  EXPECT_EQ(value("SELECT COUNT(*) FROM connectors"), "0");
  expect_not_found(await(cps_->remove("CP1")), "ChargePoint", "CP1");
}

// The replacement of a verified hash by its new form is written only over the hash that
// was verified: a password set or cleared meanwhile stays, and neither hash is logged.
TEST_F(ChargePointRepo, ReplacePasswordHashWritesOnlyOverTheExpectedHash) {
  save(make("CP1", {1}));
  // Plays the part of a password set after another hash was verified but before its replacement is
  // written.
  ASSERT_TRUE(await(cps_->set_password_hash("CP1", std::string("$2b$12$set-meanwhile"))));
  log::Capture capture;
  auto stale = await(cps_->replace_password_hash("CP1", "$2b$12$verified", "$pbkdf2-sha256$new"));
  ASSERT_TRUE(stale);
  // A hash that no longer matches is a successful call that returns false, not an error.
  EXPECT_FALSE(*stale);
  EXPECT_EQ(value("SELECT password_hash FROM charge_points"), "$2b$12$set-meanwhile");
  auto current = await(cps_->replace_password_hash("CP1", "$2b$12$set-meanwhile", "$pbkdf2-sha256$new"));
  ASSERT_TRUE(current);
  EXPECT_TRUE(*current);
  EXPECT_EQ(value("SELECT password_hash FROM charge_points"), "$pbkdf2-sha256$new");
  ASSERT_TRUE(await(cps_->set_password_hash("CP1", std::nullopt)));
  // The column is now NULL, which does not match the hash that was stored a moment ago, so a
  // cleared password is not brought back.
  auto cleared = await(cps_->replace_password_hash("CP1", "$pbkdf2-sha256$new", "$pbkdf2-sha256$newer"));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_EQ(value("SELECT coalesce(CAST(password_hash AS TEXT), 'NULL') FROM charge_points"), "NULL");
  // An unknown charge point also gives false here, unlike set_password_hash, which reports it as
  // not found.
  auto missing = await(cps_->replace_password_hash("CP9", "a", "b"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("$2b$"), std::string::npos) << line;
    EXPECT_EQ(line.find("$pbkdf2"), std::string::npos) << line;
  }
}

// Adding a connector writes that one row: whatever other writers changed on the charge
// point or its connectors stays, and of concurrent additions of one number exactly one wins.
TEST_F(ChargePointRepo, AddConnectorWritesOnlyItsRow) {
  save(make("CP1", {1}));
  ASSERT_TRUE(await(cps_->set_password_hash("CP1", std::string("$2b$hash"))));
  ASSERT_TRUE(await(cps_->set_connector_status("CP1", 1, ConnectorStatus::Charging)));
  ASSERT_TRUE(await(cps_->update_connector_pricing("CP1", 1, 150, "USD")));
  ASSERT_TRUE(await(cps_->record_heartbeat("CP1", kT0 + std::chrono::seconds(7))));
  // Snapshot of the columns that other writers changed. The password and heartbeat are set
  // beforehand because one NULL would turn the whole joined text into NULL.
  const std::string row_before =
      value("SELECT password_hash || status || last_heartbeat || updated_at FROM charge_points");
  const std::string connector_before =
      connector_col("id || status || price_per_kwh || currency || updated_at", "CP1", 1);
  // Moves the clock so that a rewritten updated_at would differ from the snapshots.
  clock_->advance(std::chrono::seconds(60));

  EXPECT_EQ(await(cps_->add_connector("CP1", 2)).value(), true);
  EXPECT_EQ(await(cps_->add_connector("CP1", 1)).value(), false);  // taken: nothing written
  expect_not_found(await(cps_->add_connector("CP9", 1)), "ChargePoint", "CP9");
  EXPECT_EQ(value("SELECT password_hash || status || last_heartbeat || updated_at FROM charge_points"), row_before);
  EXPECT_EQ(connector_col("id || status || price_per_kwh || currency || updated_at", "CP1", 1), connector_before);
  EXPECT_EQ(connector_col("status || price_per_kwh || currency || total_transaction_count", "CP1", 2),
            "Available0UZS0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM connectors WHERE charge_point_id = 'CP9'"), "0");

  // Two writers at a time for each of twenty numbers: one addition each.
  radu::test::IoThreads threads(4);
  std::vector<std::future<RepoResult<bool>>> ops;
  for (int i = 0; i < 40; ++i) {
    ops.push_back(radu::test::spawn(threads.executor(), [this, i]() -> RepoTask<bool> {
      // Integer division pairs the writers: i = 0 and 1 both ask for number 10, i = 38 and 39 both
      // ask for 29.
      co_return co_await cps_->add_connector("CP1", 10 + i / 2);
    }));
  }
  int added = 0;
  for (auto& f : ops) {
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().to_string();
    // A writer that comes second gets false without an error, so counting the true results counts
    // the insertions.
    added += *r ? 1 : 0;
  }
  EXPECT_EQ(added, 20);
  // Twenty new connectors plus numbers 1 and 2 from before.
  EXPECT_EQ(value("SELECT COUNT(*) FROM connectors WHERE charge_point_id = 'CP1'"), "22");
}

// The delete of a charge point with an Active transaction is refused in the same statement.
TEST_F(ChargePointRepo, RemoveUnlessActive) {
  save(make("CP1", {1}));
  exec(
      "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "VALUES (1, 'CP1', 1, 'T', 0, '2024-03-01T10:00:00+00:00', 'Active')");
  EXPECT_EQ(await(cps_->remove_unless_active("CP1")).value(), false);
  // Three counts joined as text, in the order charge points, connectors, transactions; 111 means
  // one row of each is still there.
  EXPECT_EQ(value("SELECT CAST((SELECT COUNT(*) FROM charge_points) AS TEXT) || (SELECT COUNT(*) FROM connectors) || "
                  "(SELECT COUNT(*) FROM transactions)"),
            "111");
  exec("UPDATE transactions SET status = 'Completed' WHERE id = 1");
  // Once the transaction is finished the delete goes through and removes the connector and the
  // transaction as well, hence 000 below.
  EXPECT_EQ(await(cps_->remove_unless_active("CP1")).value(), true);
  EXPECT_EQ(value("SELECT CAST((SELECT COUNT(*) FROM charge_points) AS TEXT) || (SELECT COUNT(*) FROM connectors) || "
                  "(SELECT COUNT(*) FROM transactions)"),
            "000");
  expect_not_found(await(cps_->remove_unless_active("CP1")), "ChargePoint", "CP1");
}

TEST_F(ChargePointRepo, ConnectorCountersAddResetAndPrice) {
  save(make("CP-001", {1, 2}));
  log::Capture capture;
  ASSERT_TRUE(await(cps_->add_connector_totals("CP-001", 1, 1000, 150)));
  ASSERT_TRUE(await(cps_->add_connector_totals("CP-001", 1, 500, 75)));
  const std::string sums =
      "total_energy_wh || ',' || total_amount || ',' || total_transaction_count || ';' || shift_energy_wh || ',' || "
      "shift_amount || ',' || shift_transaction_count";
  // Both sets of counters grow together: 1000 + 500 = 1500 Wh, 150 + 75 = 225, two sessions.
  EXPECT_EQ(connector_col(sums, "CP-001", 1), "1500,225,2;1500,225,2");

  clock_->advance(std::chrono::minutes(5));
  ASSERT_TRUE(await(cps_->reset_connector_shift("CP-001", 1)));
  // The reset clears the shift half only; the lifetime half is untouched.
  EXPECT_EQ(connector_col(sums, "CP-001", 1), "1500,225,2;0,0,0");
  EXPECT_EQ(load("CP-001").connectors[0].last_shift_reset, clock_->now());
  ASSERT_TRUE(await(cps_->add_connector_totals("CP-001", 1, 200, 30)));
  ASSERT_TRUE(await(cps_->add_connector_totals("CP-001", 1, 0, 0)));  // still one more session
  // Lifetime counters continue from before the reset, 1500 + 200 = 1700 and 225 + 30 = 255 over 4
  // sessions, while the shift holds just the two additions made since.
  EXPECT_EQ(connector_col(sums, "CP-001", 1), "1700,255,4;200,30,2");

  // Id and energy are kept to show that a price change updates the row in place and leaves its
  // counters alone.
  const std::string row_before = connector_col("CAST(id AS TEXT) || total_energy_wh", "CP-001", 2);
  ASSERT_TRUE(await(cps_->update_connector_pricing("CP-001", 2, 150, "UZS")));
  EXPECT_EQ(connector_col("CAST(id AS TEXT) || total_energy_wh", "CP-001", 2), row_before);
  EXPECT_EQ(connector_col("price_per_kwh || currency || updated_at", "CP-001", 2),
            "150UZS" + time::format_db(clock_->now()));

  EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                    "Connector CP-001:1 totalizers updated: +1000 Wh, +150 amount",
                                    "Connector CP-001:1 totalizers updated: +500 Wh, +75 amount",
                                    "Connector CP-001:1 shift counters reset",
                                    "Connector CP-001:1 totalizers updated: +200 Wh, +30 amount",
                                    "Connector CP-001:1 totalizers updated: +0 Wh, +0 amount",
                                    "Connector CP-001:2 pricing updated to 150 per kWh",
                                }));

  // Connector 3 was never saved. These writes report it under the combined key CP-001:3 instead of
  // creating a row.
  for (auto r :
       {await(cps_->update_connector_pricing("CP-001", 3, 1, "X")),
        await(cps_->add_connector_totals("CP-001", 3, 1, 1)), await(cps_->reset_connector_shift("CP-001", 3))}) {
    expect_not_found(r, "Connector", "CP-001:3");
  }
}

TEST_F(ChargePointRepo, ResetAllShifts) {
  log::Capture capture;
  ASSERT_TRUE(await(cps_->reset_all_shifts()));  // no rows: only the line
  save(make("CP1", {1, 2, 3}));
  save(make("CP2", {1, 2}));
  exec(
      "UPDATE connectors SET shift_energy_wh = 10, shift_amount = 5, shift_transaction_count = 1, "
      "total_energy_wh = 99");
  // Gives the reset a time that differs from the one the rows were saved at.
  clock_->advance(std::chrono::hours(8));
  ASSERT_TRUE(await(cps_->reset_all_shifts()));
  // DISTINCT folds the five connectors into one line only if they agree, so a single expected
  // element covers both charge points: three zero shift counters, the kept total 99 and the reset
  // time.
  EXPECT_EQ(
      column(
          "SELECT DISTINCT CAST(shift_energy_wh AS TEXT) || shift_amount || shift_transaction_count || total_energy_wh "
          "|| last_shift_reset FROM connectors"),
      std::vector<std::string>{"00099" + time::format_db(clock_->now())});
  EXPECT_EQ(capture.find("All connector shift counters reset").size(), 2u);
}

TEST_F(ChargePointRepo, ParallelBillingOfDifferentTransactionsOnOneConnectorAddsUpExactly) {
  save(make("CP1", {1}));
  radu::test::IoThreads threads(4);
  std::vector<std::future<RepoResult<void>>> ops;
  for (int i = 1; i <= 40; ++i) {
    ops.push_back(radu::test::spawn(threads.executor(), [this, i]() -> RepoTask<void> {
      // Each call adds a different amount, so if one addition were lost, the shortfall from 820
      // would tell which one.
      co_return co_await cps_->add_connector_totals("CP1", 1, i * 100, i);
    }));
  }
  for (auto& f : ops) ASSERT_TRUE(f.get());
  // 100 * (1 + … + 40) Wh and 1 + … + 40 in amount, 40 sessions.
  EXPECT_EQ(connector_col("total_energy_wh || ',' || total_amount || ',' || total_transaction_count", "CP1", 1),
            "82000,820,40");
}

TEST_F(ChargePointRepo, ActiveRecordColumnAccess) {
  ChargePointEntity row = to_entity(make("CP1"), kT0);
  auto rec = ChargePointActiveRecord::all_set(row);
  // Clearing a field is not the same as leaving it out: the column stays Set and carries an empty
  // Value, which stands for NULL.
  rec.model().set(&ChargePointEntity::password_hash, std::optional<std::string>());  // cleared: set, NULL
  EXPECT_EQ(rec.column_value(10), (ColumnValue{FieldState::Set, Value()}));
  EXPECT_EQ(rec.column_value(0), (ColumnValue{FieldState::Set, Value("CP1")}));
  // Times appear as text in the database format, not as time points.
  EXPECT_EQ(rec.column_value(13), (ColumnValue{FieldState::Set, Value(time::format_db(kT0))}));
  // Taking a value hands it out and leaves the column unset, as the next check shows; the
  // neighbouring column 1 keeps its value.
  EXPECT_EQ(rec.take_column_value(0), (ColumnValue{FieldState::Set, Value("CP1")}));
  EXPECT_EQ(rec.column_value(0), ColumnValue{});
  EXPECT_EQ(rec.column_value(1), (ColumnValue{FieldState::Set, Value("")}));

  // A record made from a loaded row has the same values but marks them Unchanged instead of Set.
  const auto loaded = ChargePointActiveRecord::loaded(row);
  EXPECT_EQ(loaded.column_value(11), (ColumnValue{FieldState::Unchanged, Value("Unknown")}));
  // A default record has nothing set, so it returns an empty ColumnValue.
  EXPECT_EQ(ChargePointActiveRecord().column_value(3), ColumnValue{});
  EXPECT_EQ(loaded.column_value(15), ColumnValue{});
}

}  // namespace
}  // namespace radu::db::testing
