/*
 * Exercises the transaction repository against the fixture's database, with charge points CP1 and
 * CP2 stored beforehand. Rows go in through save, and raw SQL then puts them into states a record
 * cannot express, such as an unknown status text or finished billing. Results are read back as
 * records through the repository and as plain column text, so a mistake made alike in writing and
 * reading still shows. The fixture's clock sets each start time, so tests that depend on recency
 * advance it between saves. Later tests cover parallel id allocation, failed reads and the paged
 * export.
 */
#include "infrastructure/database/repositories/transaction_repository.hpp"

#include <set>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using domain::Transaction;
using domain::TransactionStatus;

class TransactionRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    add_charge_point("CP2");
    tx_ = repos_->transactions();
  }
  // The start time comes from the clock, so two records made without advancing it start at the
  // same moment. The meter starts at 1000, which the energy checks rely on.
  Transaction make(std::int32_t id, std::string cp = "CP1", std::int32_t connector = 1) {
    return Transaction::create(id, std::move(cp), connector, "TAG", 1000, *clock_);
  }
  // A failed ASSERT leaves only this helper: the calling test is marked failed but runs on without
  // the row.
  void save(const Transaction& t) {
    auto r = await(tx_->save(t));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // The column argument is pasted into the SELECT, so it may be a whole SQL expression, as the
  // checks joining several columns with || do. A stored null comes back as the text "NULL".
  std::string col(const std::string& column, std::int32_t id) {
    return value("SELECT " + column + " FROM transactions WHERE id = " + std::to_string(id));
  }
  std::shared_ptr<TransactionRepository> tx_;
};

// Having no rows is a normal answer, not an error: the lists are empty, the lookup holds nullopt,
// and numbering starts at 1.
TEST_F(TransactionRepo, EmptyTable) {
  EXPECT_EQ(await(tx_->next_id()), 1);
  EXPECT_TRUE(await(tx_->find_all())->empty());
  EXPECT_TRUE(await(tx_->find_by_charge_point("CP1"))->empty());
  EXPECT_EQ(await(tx_->find_by_id(1)).value(), std::nullopt);
}

TEST_F(TransactionRepo, SaveStoresTheRecordWithDerivedEnergyAndPendingBilling) {
  log::Capture capture;
  Transaction t = make(3);
  // The stored energy is stop minus start, 1500 - 1000 = 500. Record 10 below has no stop reading,
  // so its energy stays null instead of becoming 0.
  t.meter_stop = 1500;
  t.stopped_at = kT0 + std::chrono::seconds(90);
  t.stop_reason = "Local";
  t.status = TransactionStatus::Completed;
  t.limit_type = domain::ChargeLimitKind::Soc;
  t.limit_value = 80.0;
  t.external_order_id = "ORD-1";
  t.current_power_w = 7200.5;
  save(t);
  save(make(10));
  EXPECT_EQ(col("energy_consumed", 3), "500");
  EXPECT_EQ(col("energy_consumed", 10), "NULL");
  EXPECT_EQ(col("billing_status", 3), "Pending");
  EXPECT_EQ(col("currency", 3), "NULL");
  EXPECT_EQ(col("total_cost", 3), "NULL");
  EXPECT_EQ(col("limit_type", 3), "soc");
  EXPECT_EQ(col("status", 3), "Completed");
  EXPECT_EQ(await(tx_->find_by_id(3)).value(), t);  // every record field round-trips

  EXPECT_EQ(await(tx_->next_id()), 11);  // largest plus one; gaps are not reused
  auto all = await(tx_->find_all()).value();
  ASSERT_EQ(all.size(), 2u);
  // Both records start at the same clock time, so the higher id comes first, although 3 was saved
  // before 10.
  EXPECT_EQ(all[0].id, 10);
  EXPECT_EQ(all[1].id, 3);

  const auto saves = capture.find("Saving transaction: 3");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].level, log::Level::debug);
  EXPECT_EQ(saves[0].target, kTransactionRepoTarget);
  // The id is carried in the message text alone, not as a structured field.
  EXPECT_TRUE(saves[0].fields.empty());

  expect_db_error(await(tx_->save(make(3))));  // the primary key refuses a second row 3
}

// Both texts are matched with case. An unknown status reads as Failed and an unknown limit type as
// no limit, so such a row still loads instead of failing the lookup. Raw SQL is needed because the
// enums cannot hold these texts.
TEST_F(TransactionRepo, RowsReadByTheStatusAndLimitRules) {
  save(make(1));
  struct Case {
    std::string status, limit;
    TransactionStatus expected_status;
    std::optional<domain::ChargeLimitKind> expected_limit;
  };
  const Case cases[] = {
      {"Active", "energy", TransactionStatus::Active, domain::ChargeLimitKind::Energy},
      {"Completed", "amount", TransactionStatus::Completed, domain::ChargeLimitKind::Amount},
      {"active", "Energy", TransactionStatus::Failed, std::nullopt},
      {"", "", TransactionStatus::Failed, std::nullopt},
  };
  for (const auto& c : cases) {
    exec("UPDATE transactions SET status = '" + c.status + "', limit_type = '" + c.limit + "' WHERE id = 1");
    auto t = await(tx_->find_by_id(1)).value();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->status, c.expected_status) << c.status;
    EXPECT_EQ(t->limit_type, c.expected_limit) << c.limit;
  }
}

TEST_F(TransactionRepo, UpdateRewritesTheRecordButNeverTheBilling) {
  Transaction t = make(5);
  t.meter_stop = 1500;
  save(t);
  exec(
      "UPDATE transactions SET total_cost = 750, currency = 'UZS', billing_status = 'Calculated', "
      "energy_cost = 750, time_cost = 0, session_fee = 0 WHERE id = 5");
  // Created after the first save, because the whole message list is compared below and must hold
  // the update's line alone.
  log::Capture capture;
  // Clearing the stop reading must clear the derived energy too: the 500 stored by save turns into
  // null.
  t.meter_stop.reset();
  t.stop_reason = "Remote";
  t.status = TransactionStatus::Completed;
  ASSERT_TRUE(await(tx_->update(t)));
  EXPECT_EQ(col("energy_consumed", 5), "NULL");
  EXPECT_EQ(col("stop_reason", 5), "Remote");
  // In SQL, joining with a null gives null, so this one comparison also proves that none of the
  // four billing columns was emptied.
  EXPECT_EQ(col("total_cost || currency || billing_status || energy_cost", 5), "750UZSCalculated750");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Updating transaction: 5"});
}

// An update has to match both the id and the charge point. Row 5 belongs to CP1, so CP2 gets the
// same not-found answer as for an id that does not exist, and the row stays as it was.
TEST_F(TransactionRepo, UpdatesOnBehalfOfAnotherChargePointAreNotFound) {
  save(make(5, "CP1"));
  Transaction foreign = make(5, "CP2");
  foreign.status = TransactionStatus::Completed;
  expect_not_found(await(tx_->update(foreign)), "Transaction", "5");
  expect_not_found(await(tx_->update_meter_data("CP2", 5, 1200, std::nullopt, 80)), "Transaction", "5");
  expect_not_found(await(tx_->update(make(99))), "Transaction", "99");
  // Even a call without readings reports the missing row, so it does not succeed by having nothing
  // to write.
  expect_not_found(await(tx_->update_meter_data("CP1", 99, std::nullopt, std::nullopt, std::nullopt)), "Transaction",
                   "99");
  // Without coalesce the null meter value would turn the whole joined text into null and hide the
  // status.
  EXPECT_EQ(col("status || '/' || coalesce(CAST(last_meter_value AS TEXT), 'none')", 5), "Active/none");
  EXPECT_EQ(value("SELECT COUNT(*) FROM transactions"), "1");
}

TEST_F(TransactionRepo, MeterDataWritesOnlyTheGivenReadings) {
  Transaction t = make(5);
  t.current_power_w = 3000.0;
  save(t);
  exec("UPDATE transactions SET billing_status = 'Calculated' WHERE id = 5");
  log::Capture capture;
  // Moves the clock off the start time, so the update stamp checked below can only come from the
  // next call, which writes the stamp even though no reading is given.
  clock_->advance(std::chrono::seconds(10));
  ASSERT_TRUE(await(tx_->update_meter_data("CP1", 5, std::nullopt, std::nullopt, std::nullopt)));
  auto after = await(tx_->find_by_id(5)).value().value();
  EXPECT_EQ(after.last_meter_update, clock_->now());
  EXPECT_EQ(after.current_power_w, 3000.0);
  EXPECT_FALSE(after.last_meter_value || after.current_soc);

  // The two calls give different readings. Afterwards 1200 and 80 from the first must still stand
  // beside 7200.0 from the second, since an omitted reading leaves its column alone.
  ASSERT_TRUE(await(tx_->update_meter_data("CP1", 5, 1200, std::nullopt, 80)));
  ASSERT_TRUE(await(tx_->update_meter_data("CP1", 5, std::nullopt, 7200.0, std::nullopt)));
  after = await(tx_->find_by_id(5)).value().value();
  EXPECT_EQ(after.last_meter_value, 1200);
  EXPECT_EQ(after.current_soc, 80);
  EXPECT_EQ(after.current_power_w, 7200.0);
  EXPECT_EQ(after.status, TransactionStatus::Active);
  EXPECT_EQ(col("billing_status", 5), "Calculated");
  EXPECT_EQ(
      capture.messages(),
      (std::vector<std::string>{"Updating meter data for transaction 5: meter=None, power=None, soc=None",
                                "Updating meter data for transaction 5: meter=Some(1200), power=None, soc=Some(80)",
                                "Updating meter data for transaction 5: meter=None, power=Some(7200.0), soc=None"}));
}

TEST_F(TransactionRepo, ActiveByConnectorIsTheMostRecentActiveOne) {
  Transaction older = make(1);
  save(older);
  clock_->advance(std::chrono::seconds(60));
  save(make(2));  // started later, so it wins although both are Active
  Transaction done = make(3);
  done.status = TransactionStatus::Completed;
  save(done);
  save(make(4, "CP2"));  // same connector number, another charge point
  save(make(5, "CP1", 2));
  // The active search compares the status text exactly, so lower-case "active" hides row 5 and
  // connector 2 has no active transaction.
  exec("UPDATE transactions SET status = 'active' WHERE id = 5");

  auto found = await(tx_->find_active_by_connector("CP1", 1)).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 2);
  EXPECT_EQ(await(tx_->find_active_by_connector("CP1", 2)).value(), std::nullopt);
  EXPECT_EQ(await(tx_->find_active_by_connector("cp1", 1)).value(), std::nullopt);
  // Same start time: the higher id wins.
  exec("UPDATE transactions SET started_at = (SELECT started_at FROM transactions WHERE id = 2) WHERE id = 1");
  // Row 1 now shares row 2's start time, and as id 9 it outranks 2, which won before on its later
  // start.
  exec("UPDATE transactions SET id = 9 WHERE id = 1");
  EXPECT_EQ(await(tx_->find_active_by_connector("CP1", 1)).value()->id, 9);
  // Rows 9, 2, 3 and 5, whatever their status; row 4 belongs to CP2.
  EXPECT_EQ(await(tx_->find_by_charge_point("CP1")).value().size(), 4u);
}

// Other starts can run between one start's next_id and its save. An id worked out from the stored
// rows alone could then be handed out twice, and the primary key would refuse the second save.
TEST_F(TransactionRepo, FiftyParallelStartsGetFiftyDistinctIds) {
  radu::test::IoThreads threads(4);
  std::vector<std::future<RepoResult<std::int32_t>>> starts;
  for (int i = 0; i < 50; ++i) {
    starts.push_back(radu::test::spawn(threads.executor(), [this, i]() -> RepoTask<std::int32_t> {
      auto id = co_await tx_->next_id();
      if (!id) co_return std::unexpected(id.error());
      const Transaction t = Transaction::create(*id, "CP1", 1 + i % 3, "TAG", i, *clock_);
      auto saved = co_await tx_->save(t);
      if (!saved) co_return std::unexpected(saved.error());
      co_return *id;
    }));
  }
  std::set<std::int32_t> ids;
  for (auto& f : starts) {
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().to_string();
    ids.insert(*r);
  }
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(value("SELECT COUNT(DISTINCT id) FROM transactions"), "50");
}

// An empty table answers 1, so a failed read must not look the same, or a new transaction could be
// given an id already in use. The read fails first on a missing table, then on a closed database.
TEST_F(TransactionRepo, NextIdFailsInsteadOfGuessingWhenTheReadFails) {
  exec("ALTER TABLE transactions RENAME TO transactions_gone");
  expect_db_error(await(tx_->next_id()));
  (void)db_->close_blocking();
  expect_db_error(await(tx_->next_id()));
}

}  // namespace
}  // namespace radu::db::testing

namespace radu::db::testing {
namespace {

// The export's two reads: the id span of the sessions started in a window (none for an
// empty window) and its pages, ascending id, bounded by the span and the window; and a
// session started on a priced connector keeps the connector's prices of its start.
TEST_F(TransactionRepo, ExportSpanAndPagesAndTheStartPrices) {
  // Stored before the sessions, because the prices are copied into a transaction when it is saved.
  exec("INSERT INTO connectors (charge_point_id, connector_id, status, updated_at, price_per_kwh, price_per_minute, "
       "session_fee, currency) VALUES ('CP1', 1, 'Available', '2024-03-01T10:00:00+00:00', 2500, 30, 900, 'EUR')");
  // Session n starts n hours after kT0. The window from 2 to 5 hours includes its start and
  // excludes its end, so sessions 2, 3 and 4 fall in it and 5 does not. Session 4 shows that the
  // export crosses charge points.
  for (std::int32_t id = 1; id <= 5; ++id) {
    Transaction t = make(id, id == 4 ? "CP2" : "CP1");
    t.started_at = kT0 + std::chrono::hours(id);
    save(t);
  }
  EXPECT_EQ(col("price_per_kwh", 1) + "|" + col("price_per_minute", 1) + "|" + col("price_session_fee", 1) + "|" +
                col("currency", 1),
            "2500|30|900|EUR");
  EXPECT_EQ(col("price_per_kwh", 4), "NULL");  // CP2 has no stored connector
  const auto span = await(tx_->started_span(kT0 + std::chrono::hours(2), kT0 + std::chrono::hours(5)));
  ASSERT_TRUE(span);
  ASSERT_TRUE(span->has_value());
  EXPECT_EQ(**span, std::make_pair(2, 4));
  EXPECT_EQ(await(tx_->started_span(kT0 + std::chrono::hours(9), kT0 + std::chrono::hours(10))).value(),
            std::nullopt);
  std::vector<std::int32_t> ids;
  // The lower id is exclusive, so paging begins at 1, one below the span's first id. With two rows
  // a page the reads give 2 and 3, then 4, then an empty page that ends the loop.
  for (std::int32_t after = 1;;) {
    auto page = await(tx_->started_page(kT0 + std::chrono::hours(2), kT0 + std::chrono::hours(5), after, 4, 2));
    ASSERT_TRUE(page);
    if (page->empty()) break;
    for (const auto& t : *page) ids.push_back(t.id);
    after = page->back().id;
  }
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 4}));
}

}  // namespace
}  // namespace radu::db::testing
