/*
 * Stores the outcome of billing on transaction rows and reads it back as a BillingRecord. Both
 * update methods write through write_billing; update_billing_with_totals also adds to the
 * connector's totals, using the stored billing_status to tell whether that was done before. Writes
 * match a row by transaction id and charge point together, while get_billing looks it up by id
 * alone.
 */
#include "infrastructure/database/repositories/billing_repository.hpp"

#include "domain/charge_point/model.hpp"
#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/connector_totals.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {

using TX = TransactionEntity;

// Writes the six billing columns of (id, charge point) and logs the billing line.
RepoResult<void> write_billing(Connection& c, const std::string& cp, const BillingRecord& record) {
  // The record's duration and energy are not written; get_billing takes them from the row's own
  // timestamps and energy_consumed.
  auto n = UpdateMany<TX>()
               .set(&TX::total_cost, std::optional(record.total_cost))
               .set(&TX::currency, std::optional(record.currency))
               .set(&TX::energy_cost, std::optional(record.energy_cost))
               .set(&TX::time_cost, std::optional(record.time_cost))
               .set(&TX::session_fee, std::optional(record.session_fee))
               .set(&TX::billing_status, std::optional(std::string(domain::to_text(record.status))))
               .filter(eq(&TX::id, record.transaction_id) && eq(&TX::charge_point_id, cp))
               .exec(c);
  if (!n) return std::unexpected(database_error(n.error()));
  // No match means the id is unknown or belongs to another charge point; both give the same
  // not-found error.
  if (*n == 0) {
    return std::unexpected(domain::ApiError::not_found("Transaction", "id", std::to_string(record.transaction_id)));
  }
  log::info(kBillingRepoTarget, "Transaction " + std::to_string(record.transaction_id) +
                                    " billing updated: total=" + std::to_string(record.total_cost));
  return {};
}

}  // namespace

RepoTask<void> SqliteBillingRepository::update_billing(std::string_view cp_view, const BillingRecord& record) const {
  // Overwrites the billing columns whatever status they hold, and leaves the connector totals
  // alone.
  auto work = [cp = std::string(cp_view), record](Connection& c) { return write_billing(c, cp, record); };
  return run_repo_write(db_, std::move(work));
}

RepoTask<bool> SqliteBillingRepository::update_billing_with_totals(std::string_view cp_view, std::int32_t connector_id,
                                                                   const BillingRecord& record, std::int64_t energy_wh,
                                                                   std::int64_t amount) const {
  auto work = [cp = std::string(cp_view), connector_id, record, energy_wh, amount,
               clock = clock_](Connection& c) -> RepoResult<bool> {
    // The totals and the status that guards them belong in one transaction: totals kept without
    // the Calculated status would be added a second time by a retry.
    return in_transaction(c, [&]() -> RepoResult<bool> {
      // Under the row's lock: of two processes billing one session, the second reads the
      // first one's Calculated and adds nothing.
      auto row =
          Select<TX>().filter(eq(&TX::id, record.transaction_id) && eq(&TX::charge_point_id, cp)).lock_rows().one(c);
      if (!row) return std::unexpected(database_error(row.error()));
      // Tested before the totals are touched, so an unknown transaction adds nothing to the
      // connector.
      if (!*row) {
        return std::unexpected(domain::ApiError::not_found("Transaction", "id", std::to_string(record.transaction_id)));
      }
      // A null status also compares unequal, so null, Pending and Failed all add. For example,
      // with energy_wh 12000 on a Pending row, the first call adds 12000 and returns true; once a
      // Calculated record is stored, a repeat adds nothing and returns false.
      const bool add = (*row)->billing_status != domain::to_text(domain::BillingStatus::Calculated);
      if (add) {
        if (auto t = add_connector_totals_on(c, cp, connector_id, energy_wh, amount, clock->now()); !t) {
          return std::unexpected(t.error());
        }
      }
      // Runs even when nothing was added, so a repeat still replaces the billing columns while the
      // totals stay as they were.
      if (auto w = write_billing(c, cp, record); !w) return std::unexpected(w.error());
      return add;
    });
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<bool> SqliteBillingRepository::mark_billing_failed(std::string_view cp_view, std::int32_t id) const {
  auto work = [cp = std::string(cp_view), id](Connection& c) -> RepoResult<bool> {
    const std::string pending(domain::to_text(domain::BillingStatus::Pending));
    // The status test is part of the update itself, so a Calculated row cannot be turned to Failed
    // on the strength of an earlier read. Null needs its own test because SQL equality never
    // matches it. A missing row and a row in another status both give false.
    auto n = UpdateMany<TX>()
                 .set(&TX::billing_status, std::optional(std::string(domain::to_text(domain::BillingStatus::Failed))))
                 .filter(eq(&TX::id, id) && eq(&TX::charge_point_id, cp) &&
                         (is_null(&TX::billing_status) || eq(&TX::billing_status, pending)))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    return *n > 0;
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<BillingRecord>> SqliteBillingRepository::get_billing(std::int32_t id) const {
  auto work = [id](Connection& c) -> RepoResult<std::optional<BillingRecord>> {
    auto row = find_by_key<TX>(c, Value(id));
    if (!row) return std::unexpected(database_error(row.error()));
    // An unknown id and a transaction with no billing status both give an empty result, not an
    // error.
    if (!*row || !(*row)->billing_status) return std::optional<BillingRecord>();
    const bool pending = domain::billing_status_from_text(*(*row)->billing_status) == domain::BillingStatus::Pending;
    // Tests whether a total is present, not its value: a Pending row with total_cost 0 is
    // returned, one with a null total is not.
    if (pending && !(*row)->total_cost) return std::optional<BillingRecord>();
    const TX& t = **row;
    BillingRecord b;
    b.transaction_id = t.id;
    b.currency = t.currency.value_or(std::string(domain::kDefaultCurrency));
    // A session that has not stopped reports 0; one from 10:00:00 to 10:30:00 reports 1800.
    b.duration_seconds = t.stopped_at ? t.stopped_at->whole_seconds_since(t.started_at) : 0;
    b.energy_wh = t.energy_consumed.value_or(0);
    b.energy_cost = t.energy_cost.value_or(0);
    b.time_cost = t.time_cost.value_or(0);
    b.session_fee = t.session_fee.value_or(0);
    b.total_cost = t.total_cost.value_or(0);
    b.status = domain::billing_status_from_text(*t.billing_status);
    return std::optional<BillingRecord>(std::move(b));
  };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
