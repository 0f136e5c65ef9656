#pragma once
// BillingRepository: the billing outcome of one finished session, kept in six
// columns of its transactions row (total_cost, currency, energy_cost, time_cost,
// session_fee, billing_status); no other column is ever written here.
//
// `update_billing` matches the row on both the transaction id and the charge
// point id in one statement: a transaction of another charge point is
// NotFound("Transaction", "id", id) exactly like a missing one. A database
// failure is Validation "Database error: …".
//
// Thread safety: any number of tasks may call it at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

inline constexpr std::string_view kBillingRepoTarget =
    "kovalta_radu::infrastructure::database::repositories::billing_repository";

struct BillingRecord {
  std::int32_t transaction_id = 0;
  std::string currency{};
  std::int64_t duration_seconds = 0;
  std::int32_t energy_wh = 0;
  std::int32_t energy_cost = 0;
  std::int32_t time_cost = 0;
  std::int32_t session_fee = 0;
  std::int32_t total_cost = 0;
  domain::BillingStatus status = domain::BillingStatus::Pending;

  friend bool operator==(const BillingRecord&, const BillingRecord&) = default;
};

class BillingRepository {
 public:
  virtual ~BillingRepository() = default;

  // Writes the record's currency, amounts and status (energy and duration are
  // derived from the row, not stored); logs "Transaction <id> billing updated: total=<total>".
  virtual RepoTask<void> update_billing(std::string_view charge_point_id, const BillingRecord& record) const = 0;
  // The stored billing; none when there is no row or the row has no billing
  // status or no total. Currency "UZS" and zero amounts stand in for empty columns.
  virtual RepoTask<std::optional<BillingRecord>> get_billing(std::int32_t transaction_id) const = 0;
};

class SqliteBillingRepository final : public BillingRepository {
 public:
  explicit SqliteBillingRepository(DbConnection db) : db_(std::move(db)) {}

  RepoTask<void> update_billing(std::string_view charge_point_id, const BillingRecord& record) const override;
  RepoTask<std::optional<BillingRecord>> get_billing(std::int32_t transaction_id) const override;

 private:
  DbConnection db_;
};

}  // namespace radu::db
