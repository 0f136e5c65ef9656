/*
 * Checks what the repositories have in common: how the provider hands them out and how they report
 * a failing database. The first test compares the objects returned and passes data from one
 * repository to another. The second closes the pool and then calls the operations one after
 * another, each of which must return the storage error instead of a value. An operation added to a
 * repository needs its own line there to be covered.
 */
#include "infrastructure/database/repositories/repositories.hpp"

#include "infrastructure/database/repositories/fixture.hpp"
#include "infrastructure/database/repositories/user_repository.hpp"

#include <set>

namespace radu::db::testing {
namespace {

using Repos = RepoTest;

// Callers may ask the provider again instead of keeping a pointer, because repeated calls return
// the same object.
TEST_F(Repos, ProviderGivesTheSameObjectsEachTime) {
  std::shared_ptr<RepositoryProvider> provider = repos_;
  EXPECT_EQ(provider->transactions(), provider->transactions());
  // The six repositories have different types, so their addresses are compared as untyped
  // pointers. A set of six shows that no two getters share an object.
  const std::set<const void*> distinct = {provider->charge_points().get(), provider->transactions().get(),
                                          provider->billing().get(),       provider->id_tags().get(),
                                          provider->reservations().get(),  provider->charging_profiles().get()};
  EXPECT_EQ(distinct.size(), 6u);
  // All six use the one pool: a charge point saved through one is seen through another.
  add_charge_point("CP1");
  const auto t = domain::Transaction::create(1, "CP1", 1, "TAG", 0, *clock_);
  // The transaction names CP1, so the charge point has to be saved before it, and the bill in turn
  // needs the transaction.
  ASSERT_TRUE(await(provider->transactions()->save(t)));
  BillingRecord b{.transaction_id = 1, .currency = "UZS", .total_cost = 9, .status = domain::BillingStatus::Calculated};
  ASSERT_TRUE(await(provider->billing()->update_billing("CP1", b)));
  // The outer value is the result of the call and the inner one the optional bill, so this also
  // fails if no bill is found.
  EXPECT_EQ(await(provider->billing()->get_billing(1)).value()->total_cost, 9);
}

// Every operation reports a failure of the database (here: a closed pool) as
// Storage "Database error: …".
TEST_F(Repos, EveryOperationReportsDatabaseFailures) {
  (void)db_->close_blocking();
  // Fetched after the pool is closed: handing out a repository does not need a working database,
  // only using it does.
  const auto cps = repos_->charge_points();
  const auto txs = repos_->transactions();
  const auto bill = repos_->billing();
  const auto tags = repos_->id_tags();
  const auto res = repos_->reservations();
  const auto prof = repos_->charging_profiles();
  // The user repository is built directly, as it is not one of the six the provider is asked for.
  UserRepository users(*db_, clock_);
  const auto cp = domain::ChargePoint::create("CP1");
  const auto tx = domain::Transaction::create(1, "CP1", 1, "T", 0);
  // Default records are enough, since the calls are expected to fail whatever the content.
  const ReservationRecord r{};
  const ChargingProfileEntity p{};

  expect_db_error(await(cps->save(cp)));
  expect_db_error(await(cps->find_by_id("CP1")));
  expect_db_error(await(cps->find_all()));
  expect_db_error(await(cps->update(cp)));
  expect_db_error(await(cps->update_status("CP1", domain::StationStatus::Online)));
  expect_db_error(await(cps->remove("CP1")));
  expect_db_error(await(cps->set_password_hash("CP1", std::nullopt)));
  expect_db_error(await(cps->update_connector_pricing("CP1", 1, 1, "UZS")));
  expect_db_error(await(cps->add_connector_totals("CP1", 1, 1, 1)));
  expect_db_error(await(cps->reset_connector_shift("CP1", 1)));
  expect_db_error(await(cps->reset_all_shifts()));
  expect_db_error(await(txs->save(tx)));
  expect_db_error(await(txs->find_by_id(1)));
  expect_db_error(await(txs->update(tx)));
  expect_db_error(await(txs->find_active_by_connector("CP1", 1)));
  expect_db_error(await(txs->find_by_charge_point("CP1")));
  expect_db_error(await(txs->find_all()));
  expect_db_error(await(txs->update_meter_data("CP1", 1, 1, 1.0, 1)));
  // Allocating an id must fail too, instead of falling back to a number that may be taken.
  expect_db_error(await(txs->next_id()));
  expect_db_error(await(bill->update_billing("CP1", BillingRecord{})));
  expect_db_error(await(bill->get_billing(1)));
  expect_db_error(await(bill->update_billing_with_totals("CP1", 1, BillingRecord{}, 1, 1)));
  expect_db_error(await(tags->record_use("T")));
  expect_db_error(await(tags->authorize("T")));
  expect_db_error(await(tags->create("T")));
  expect_db_error(await(tags->remove("T")));
  expect_db_error(await(tags->find_by_id_tag("T")));
  // An empty ID tag is answered without the database.
  EXPECT_EQ(await(tags->record_use("")), false);
  // These results are successes holding nothing, although the pool is closed, which shows the
  // empty tag is answered before any query.
  EXPECT_EQ(await(tags->authorize("")), std::nullopt);
  EXPECT_EQ(await(tags->find_by_id_tag("")), std::nullopt);
  expect_db_error(await(res->save(r)));
  expect_db_error(await(res->find_by_id(1)));
  expect_db_error(await(res->update(r)));
  expect_db_error(await(res->find_active_by_charge_point("CP1")));
  expect_db_error(await(res->find_active_for_connector("CP1", 1)));
  expect_db_error(await(res->find_all()));
  expect_db_error(await(res->find_expired()));
  expect_db_error(await(res->update_status(1)));
  expect_db_error(await(res->next_id()));
  expect_db_error(await(prof->save(p)));
  expect_db_error(await(prof->find_active_by_charge_point("CP1")));
  expect_db_error(await(prof->find_by_charge_point("CP1")));
  expect_db_error(await(prof->deactivate_profile("CP1", 1)));
  expect_db_error(await(prof->deactivate_by_criteria("CP1", 1, std::nullopt, std::nullopt)));
  expect_db_error(await(prof->deactivate_all("CP1")));
  expect_db_error(await(users.list({})));
  expect_db_error(await(users.find_by_username("u")));
  expect_db_error(await(users.find_by_email("e")));
  expect_db_error(await(users.find_by_id("i")));
  expect_db_error(await(users.update("i", std::nullopt, std::nullopt)));
  expect_db_error(await(users.remove("i")));
}

}  // namespace
}  // namespace radu::db::testing
