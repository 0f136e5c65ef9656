/*
 * Gives service tests a ready ChargePointService and a hold on its surroundings. The service is
 * built on FlakyProvider and not on `repos_`, so its billing calls pass through the switches and
 * counters that a test reaches with flaky_billing(). The helpers build state in a fixed order: a
 * priced charge point first, then finished transactions on its connector 1. Both the service and
 * the helpers use the fixture's `clock_`, which is how a transaction gets an exact length.
 */
#pragma once
// The charge point service over real repositories on a migrated temporary database,
// with a manual clock, a provider whose billing writes can be made to fail, and a
// timer source that records the retry waits instead of sleeping.

#include <atomic>
#include <memory>
#include <string>

#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "infrastructure/database/repositories/fixture.hpp"
#include "support/manual_timer.hpp"

namespace radu::application::charging::services::testing {

// Fails the next `failures` billing writes with a database error, then passes them on;
// `calls` counts every call.
class FlakyBilling final : public db::BillingRepository {
 public:
  explicit FlakyBilling(std::shared_ptr<db::BillingRepository> inner) : inner_(std::move(inner)) {}
  db::RepoTask<void> update_billing(std::string_view cp, const db::BillingRecord& r) const override {
    ++calls;
    // With `failures` at 2, the first two writes return the error without reaching the inner
    // repository and the third is passed on; `calls` is then 3.
    if (failures.load() > 0) {
      failures.fetch_sub(1);
      return fail();
    }
    return inner_->update_billing(cp, r);
  }
  db::RepoTask<bool> update_billing_with_totals(std::string_view cp, std::int32_t connector, const db::BillingRecord& r,
                                                std::int64_t energy, std::int64_t amount) const override {
    ++calls;
    // Draws on the same `failures` as update_billing, so a failing write of either kind uses one
    // up.
    if (failures.load() > 0) {
      failures.fetch_sub(1);
      return fail_bool();
    }
    return inner_->update_billing_with_totals(cp, connector, r, energy, amount);
  }
  db::RepoTask<std::optional<db::BillingRecord>> get_billing(std::int32_t id) const override {
    // Reads, like mark_billing_failed below, are counted but never fail here and leave `failures`
    // as it is. A test can therefore let the billing write fail and still have the failure
    // recorded.
    ++calls;
    return inner_->get_billing(id);
  }
  db::RepoTask<bool> mark_billing_failed(std::string_view cp, std::int32_t id) const override {
    ++calls;
    return inner_->mark_billing_failed(cp, id);
  }
  // Mutable because the repository interface is const throughout, yet each call has to update
  // these.
  mutable std::atomic<int> failures{0};
  mutable std::atomic<int> calls{0};

 private:
  // Two helpers because the task types differ. As coroutines they deliver the error when awaited,
  // as an inner repository's task would.
  static db::RepoTask<void> fail() { co_return std::unexpected(domain::ApiError::database("disk I/O error")); }
  static db::RepoTask<bool> fail_bool() { co_return std::unexpected(domain::ApiError::database("disk I/O error")); }
  std::shared_ptr<db::BillingRepository> inner_;
};

class FlakyProvider final : public db::RepositoryProvider {
 public:
  // `billing_` is built from `inner_`, so `inner_` has to stay declared first.
  explicit FlakyProvider(std::shared_ptr<db::RepositoryProvider> inner)
      : inner_(std::move(inner)), billing_(std::make_shared<FlakyBilling>(inner_->billing())) {}
  std::shared_ptr<db::ChargePointRepository> charge_points() const override { return inner_->charge_points(); }
  std::shared_ptr<db::TransactionRepository> transactions() const override { return inner_->transactions(); }
  std::shared_ptr<db::BillingRepository> billing() const override { return billing_; }
  std::shared_ptr<db::IdTagRepository> id_tags() const override { return inner_->id_tags(); }
  std::shared_ptr<db::ReservationRepository> reservations() const override { return inner_->reservations(); }
  std::shared_ptr<db::ChargingProfileRepository> charging_profiles() const override {
    return inner_->charging_profiles();
  }
  // The same object that billing() hands to the service, so `failures` can be set after the
  // service has been created.
  FlakyBilling& flaky_billing() const { return *billing_; }

 private:
  std::shared_ptr<db::RepositoryProvider> inner_;
  std::shared_ptr<FlakyBilling> billing_;
};

class ServiceTest : public db::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    provider_ = std::make_shared<FlakyProvider>(repos_);
    // The service shares `clock_` with the fixture; advancing it moves the service's time too.
    service_ = ChargePointService::create(provider_, clock_);
  }
  void TearDown() override {
    // Released from the outside in: the service, the provider it was given, then the base fixture
    // with the repositories beneath.
    service_.reset();
    provider_.reset();
    RepoTest::TearDown();
  }

  // A booted charge point with connector 1 (and `price` per kWh on it).
  void add_priced_charge_point(const std::string& id, std::int64_t price = 150) {
    ChargePointRegistration reg;
    reg.charge_point_id = id;
    reg.vendor = "Vendor";
    reg.model = "Model";
    // The steps build on each other: the charge point, its connector 1, then the price of that
    // connector.
    ASSERT_TRUE(await(service_->register_charge_point(reg)));
    ASSERT_TRUE(await(service_->update_connector_status(id, 1, domain::ConnectorStatus::Available)));
    // Set through the repository and not the service, as test data.
    ASSERT_TRUE(await(provider_->charge_points()->update_connector_pricing(id, 1, price, "UZS")));
  }
  // A transaction on connector 1 from `start` to `stop` Wh lasting `seconds`.
  std::int32_t stopped_transaction(const std::string& cp, std::int32_t start, std::int32_t stop, int seconds = 90) {
    auto tx = await(service_->start_transaction(cp, 1, "TAG1", start));
    EXPECT_TRUE(tx) << tx.error().to_string();
    // Time moves only here, so the transaction lasts exactly `seconds`. For example, 1000 to 3000
    // Wh with the default is 2 kWh over 90 s.
    clock_->advance(std::chrono::seconds(seconds));
    auto stopped = await(service_->stop_transaction(cp, tx->id, stop, std::nullopt));
    EXPECT_TRUE(stopped) << stopped.error().to_string();
    return tx->id;
  }

  std::shared_ptr<FlakyProvider> provider_;
  std::shared_ptr<ChargePointService> service_;
  test::ManualTimerSource timers_;
};

}  // namespace radu::application::charging::services::testing
