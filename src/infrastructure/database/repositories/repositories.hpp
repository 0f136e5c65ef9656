#pragma once
// RepositoryProvider: how every consumer (services, OCPP handlers, REST layer,
// background tasks) reaches the six repositories; Repositories: the container
// with their SQLite implementations, built once per server run over the run's
// database connection (all six share its pool) and shared by std::shared_ptr.
//
// Each accessor gives the same repository object on every call, typed as its
// interface, shared by pointer (a holder keeps it alive). Thread safety: the
// container is immutable after construction; every accessor and every
// repository may be used from any thread at once.

#include <memory>

#include "infrastructure/database/repositories/billing_repository.hpp"
#include "infrastructure/database/repositories/charge_point_repository.hpp"
#include "infrastructure/database/repositories/charging_profile_repository.hpp"
#include "infrastructure/database/repositories/id_tag_repository.hpp"
#include "infrastructure/database/repositories/reservation_repository.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"

namespace radu::db {

class RepositoryProvider {
 public:
  virtual ~RepositoryProvider() = default;

  virtual std::shared_ptr<ChargePointRepository> charge_points() const = 0;
  virtual std::shared_ptr<TransactionRepository> transactions() const = 0;
  virtual std::shared_ptr<BillingRepository> billing() const = 0;
  virtual std::shared_ptr<IdTagRepository> id_tags() const = 0;
  virtual std::shared_ptr<ReservationRepository> reservations() const = 0;
  virtual std::shared_ptr<ChargingProfileRepository> charging_profiles() const = 0;
};

class Repositories final : public RepositoryProvider {
 public:
  // `clock` gives "now" to every repository (the system clock when null).
  explicit Repositories(DbConnection db, ClockPtr clock = nullptr);

  std::shared_ptr<ChargePointRepository> charge_points() const override { return charge_points_; }
  std::shared_ptr<TransactionRepository> transactions() const override { return transactions_; }
  std::shared_ptr<BillingRepository> billing() const override { return billing_; }
  std::shared_ptr<IdTagRepository> id_tags() const override { return id_tags_; }
  std::shared_ptr<ReservationRepository> reservations() const override { return reservations_; }
  std::shared_ptr<ChargingProfileRepository> charging_profiles() const override { return charging_profiles_; }

 private:
  std::shared_ptr<ChargePointRepository> charge_points_;
  std::shared_ptr<TransactionRepository> transactions_;
  std::shared_ptr<BillingRepository> billing_;
  std::shared_ptr<IdTagRepository> id_tags_;
  std::shared_ptr<ReservationRepository> reservations_;
  std::shared_ptr<ChargingProfileRepository> charging_profiles_;
};

}  // namespace radu::db
