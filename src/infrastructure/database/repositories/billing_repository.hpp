#pragma once
// BillingRepository: the billing outcome of one finished session, kept in six
// columns of its transactions row (total_cost, currency, energy_cost, time_cost,
// session_fee, billing_status); no other column is ever written here.
//
// `update_billing` matches the row on both the transaction id and the charge
// point id in one statement: a transaction of another charge point is
// NotFound("Transaction", "id", id) exactly like a missing one. A database
// failure is Storage "Database error: …".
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
  // The stored billing; none when there is no row, no billing status, or a Pending
  // status without a total (never billed). Currency "UZS" and zero amounts stand in for
  // empty columns (a Failed billing may have none).
  virtual RepoTask<std::optional<BillingRecord>> get_billing(std::int32_t transaction_id) const = 0;
  // Records that billing (charge point, id) failed for good: status Failed, while the
  // status is still Pending (or empty); amounts are left as they are. Gives whether it
  // was written (false: the row is missing or its billing was settled already).
  virtual RepoTask<bool> mark_billing_failed(std::string_view charge_point_id, std::int32_t transaction_id) const = 0;
  // Bills a finished session and adds it to its connector's totals exactly once,
  // in one database transaction: the billing columns are written as by
  // `update_billing`, and the energy and amount are added to the lifetime and
  // shift sums of connector (charge point, connector_id) unless the stored
  // billing status already was "Calculated" (an earlier attempt added them).
  // Gives whether the totals were added. A missing transaction is
  // NotFound("Transaction", …), a missing connector NotFound("Connector", "id",
  // "<cp>:<n>"); any failure leaves both rows as they were.
  virtual RepoTask<bool> update_billing_with_totals(std::string_view charge_point_id, std::int32_t connector_id,
                                                    const BillingRecord& record, std::int64_t energy_wh,
                                                    std::int64_t amount) const = 0;
};

class SqliteBillingRepository final : public BillingRepository {
 public:
  explicit SqliteBillingRepository(DbConnection db, ClockPtr clock = nullptr)
      : db_(std::move(db)), clock_(clock_or_system(std::move(clock))) {}

  RepoTask<void> update_billing(std::string_view charge_point_id, const BillingRecord& record) const override;
  RepoTask<std::optional<BillingRecord>> get_billing(std::int32_t transaction_id) const override;
  RepoTask<bool> mark_billing_failed(std::string_view charge_point_id, std::int32_t transaction_id) const override;
  RepoTask<bool> update_billing_with_totals(std::string_view charge_point_id, std::int32_t connector_id,
                                            const BillingRecord& record, std::int64_t energy_wh,
                                            std::int64_t amount) const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
};

}  // namespace radu::db
