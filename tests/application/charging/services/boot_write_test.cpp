// A boot writes only what it reports: a password hash or a connector status written
// between the boot's read of the charge point and its write is kept.
#include <gtest/gtest.h>

#include <functional>

#include "application/charging/services/charge_point.hpp"
#include "service_fixture.hpp"

namespace radu::application::charging::services::testing {
namespace {

// Runs `after_read` once, right after the first read of a charge point: the moment at
// which another writer lands between the boot's read and its write.
class ChargePointsWithHook final : public db::ChargePointRepository {
 public:
  // The hook is injected as a function returning a task, so a test can choose any repository write
  // and have it awaited at that point.
  ChargePointsWithHook(std::shared_ptr<db::ChargePointRepository> inner, std::function<db::RepoTask<void>()> after_read)
      : inner_(std::move(inner)), after_read_(std::move(after_read)) {}

  db::RepoTask<void> save(const domain::ChargePoint& cp) const override { return inner_->save(cp); }
  // The view is copied into a string before the coroutine is entered. A coroutine keeps a
  // string_view parameter as a view, which could dangle if the caller's text were gone by the time
  // the body runs.
  db::RepoTask<std::optional<domain::ChargePoint>> find_by_id(std::string_view id) const override {
    return find_then_hook(std::string(id));
  }
  db::RepoTask<std::vector<domain::ChargePoint>> find_all() const override { return inner_->find_all(); }
  db::RepoTask<void> update(const domain::ChargePoint& cp) const override { return inner_->update(cp); }
  db::RepoTask<void> update_status(std::string_view id, domain::StationStatus s) const override {
    return inner_->update_status(id, s);
  }
  db::RepoTask<void> record_boot(const domain::ChargePoint& cp) const override { return inner_->record_boot(cp); }
  db::RepoTask<void> record_heartbeat(std::string_view id, time::UtcDateTime at) const override {
    return inner_->record_heartbeat(id, at);
  }
  db::RepoTask<void> set_connector_status(std::string_view id, std::int32_t n,
                                          domain::ConnectorStatus s) const override {
    return inner_->set_connector_status(id, n, s);
  }
  db::RepoTask<void> remove(std::string_view id) const override { return inner_->remove(id); }
  db::RepoTask<bool> remove_unless_active(std::string_view id) const override {
    return inner_->remove_unless_active(id);
  }
  db::RepoTask<bool> add_connector(std::string_view id, std::int32_t n) const override {
    return inner_->add_connector(id, n);
  }
  db::RepoTask<bool> remove_connector(std::string_view id, std::int32_t n) const override {
    return inner_->remove_connector(id, n);
  }
  db::RepoTask<void> set_password_hash(std::string_view id, std::optional<std::string> h) const override {
    return inner_->set_password_hash(id, std::move(h));
  }
  db::RepoTask<bool> replace_password_hash(std::string_view id, std::string expected,
                                           std::string replacement) const override {
    return inner_->replace_password_hash(id, std::move(expected), std::move(replacement));
  }
  db::RepoTask<void> update_connector_pricing(std::string_view cp, std::int32_t n, std::int64_t price,
                                              std::string_view currency,
                                              db::ConnectorTimePrices time_prices = {}) const override {
    return inner_->update_connector_pricing(cp, n, price, currency, time_prices);
  }
  db::RepoTask<void> add_connector_totals(std::string_view cp, std::int32_t n, std::int64_t wh,
                                          std::int64_t amount) const override {
    return inner_->add_connector_totals(cp, n, wh, amount);
  }
  db::RepoTask<void> reset_connector_shift(std::string_view cp, std::int32_t n) const override {
    return inner_->reset_connector_shift(cp, n);
  }
  db::RepoTask<void> reset_all_shifts() const override { return inner_->reset_all_shifts(); }

 private:
  // The result is read first and returned last, so the caller gets a snapshot that is already out
  // of date: it lacks whatever the hook wrote in between.
  db::RepoTask<std::optional<domain::ChargePoint>> find_then_hook(std::string id) const {
    auto found = co_await inner_->find_by_id(id);
    if (!hooked_) {
      // Set before the hook is awaited, so a read that comes back through this object during the
      // hook does not start it again.
      hooked_ = true;
      auto written = co_await after_read_();
      // ASSERT_TRUE would not compile here, since it expands to a plain return, which a coroutine
      // may not contain.
      EXPECT_TRUE(written) << written.error().to_string();
    }
    co_return found;
  }
  std::shared_ptr<db::ChargePointRepository> inner_;
  std::function<db::RepoTask<void>()> after_read_;
  // Mutable because the repository's reads are const, while this one has to remember that the hook
  // has run.
  mutable bool hooked_ = false;
};

// Swaps in the given charge point repository and passes the other repositories through from the
// inner provider, so a service built on it meets the hook without knowing about it.
class HookedProvider final : public db::RepositoryProvider {
 public:
  HookedProvider(std::shared_ptr<db::RepositoryProvider> inner, std::shared_ptr<db::ChargePointRepository> cps)
      : inner_(std::move(inner)), cps_(std::move(cps)) {}
  std::shared_ptr<db::ChargePointRepository> charge_points() const override { return cps_; }
  std::shared_ptr<db::TransactionRepository> transactions() const override { return inner_->transactions(); }
  std::shared_ptr<db::BillingRepository> billing() const override { return inner_->billing(); }
  std::shared_ptr<db::IdTagRepository> id_tags() const override { return inner_->id_tags(); }
  std::shared_ptr<db::ReservationRepository> reservations() const override { return inner_->reservations(); }
  std::shared_ptr<db::ChargingProfileRepository> charging_profiles() const override {
    return inner_->charging_profiles();
  }

 private:
  std::shared_ptr<db::RepositoryProvider> inner_;
  std::shared_ptr<db::ChargePointRepository> cps_;
};

TEST_F(ServiceTest, BootKeepsAPasswordHashAndConnectorStatusWrittenAfterItsRead) {
  add_priced_charge_point("CP1", 150);
  // The undecorated repository: the hook writes through it, so its writes do not pass through the
  // hook again.
  auto cps = repos_->charge_points();
  // The lambda is a coroutine and reaches cps through its closure object, so that object must
  // outlive the task. The copy kept in after_read_ does.
  auto meanwhile = [cps]() -> db::RepoTask<void> {
    auto hash = co_await cps->set_password_hash("CP1", std::string("$2b$12$new-hash"));
    // A failed first write is handed on as the hook's result, where the expectation after the read
    // reports it.
    if (!hash) co_return hash;
    co_return co_await cps->set_connector_status("CP1", 1, domain::ConnectorStatus::Charging);
  };
  auto hooked = std::make_shared<HookedProvider>(repos_, std::make_shared<ChargePointsWithHook>(cps, meanwhile));
  // A second service is needed because the fixture's own one is not built on the hooked provider;
  // both share the clock.
  auto service = ChargePointService::create(hooked, clock_);
  ChargePointRegistration reg;
  reg.charge_point_id = "CP1";
  reg.vendor = "Vendor2";
  reg.model = "Model2";
  reg.firmware_version = "2.0";
  auto booted = await(service->register_charge_point(reg));
  ASSERT_TRUE(booted) << booted.error().to_string();
  // Vendor, model, firmware and the Online status come from the boot, the hash from the hook. Had
  // the boot written its snapshot back whole, the hash would be the one from before the hook.
  EXPECT_EQ(value("SELECT vendor || '/' || model || '/' || firmware_version || '/' || status || '/' || password_hash "
                  "FROM charge_points WHERE id = 'CP1'"),
            "Vendor2/Model2/2.0/Online/$2b$12$new-hash");
  // Charging was set by the hook, after the boot's read. The price of 150 from the set-up must
  // survive the boot as well.
  EXPECT_EQ(value("SELECT status || '/' || price_per_kwh FROM connectors WHERE charge_point_id = 'CP1'"),
            "Charging/150");
}

}  // namespace
}  // namespace radu::application::charging::services::testing
