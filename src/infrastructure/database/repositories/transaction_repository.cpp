#include "infrastructure/database/repositories/transaction_repository.hpp"

#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/connector_totals.hpp"
#include "infrastructure/database/repositories/mapping.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {

using domain::ApiError;
using domain::Transaction;
using TX = TransactionEntity;

constexpr std::string_view kSavingTransaction = "Saving transaction: ";
constexpr std::string_view kUpdatingTransaction = "Updating transaction: ";
constexpr std::string_view kUpdatingMeter = "Updating meter data for transaction ";

ApiError tx_not_found(std::int32_t id) {
  return ApiError::not_found(std::string(kTransactionEntity), "id", std::to_string(id));
}

RepoResult<std::vector<Transaction>> to_domain_all(std::expected<std::vector<TX>, DbError> rows) {
  if (!rows) return std::unexpected(database_error(rows.error()));
  std::vector<Transaction> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back(to_domain(std::move(row)));
  return out;
}

RepoResult<std::optional<Transaction>> to_domain_one(std::expected<std::optional<TX>, DbError> row) {
  if (!row) return std::unexpected(database_error(row.error()));
  if (!*row) return std::optional<Transaction>();
  return std::optional<Transaction>(to_domain(std::move(**row)));
}

Cond row_of(const std::string& charge_point_id, std::int32_t id) {
  return eq(&TX::id, id) && eq(&TX::charge_point_id, charge_point_id);
}

}  // namespace

SqliteTransactionRepository::SqliteTransactionRepository(DbConnection db, ClockPtr clock)
    : db_(std::move(db)), clock_(clock_or_system(std::move(clock))), ids_(std::make_shared<IdAllocator>(TX::kTable)) {}

RepoTask<void> SqliteTransactionRepository::save(const Transaction& t) const {
  auto work = [t](Connection& c) -> RepoResult<void> {
    log::debug(kTransactionRepoTarget, std::string(kSavingTransaction) + std::to_string(t.id));
    return in_transaction(c, [&]() -> RepoResult<void> {
      auto r = insert(c, ActiveModel<TX>::all_set(to_entity(t)));
      if (!r) return std::unexpected(database_error(r.error()));
      return fix_start_prices_on(c, t.id);
    });
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<Transaction>> SqliteTransactionRepository::find_by_id(std::int32_t id) const {
  auto work = [id](Connection& c) { return to_domain_one(find_by_key<TX>(c, Value(id))); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<void> SqliteTransactionRepository::update(const Transaction& t) const {
  auto work = [t](Connection& c) -> RepoResult<void> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingTransaction) + std::to_string(t.id));
    const TX e = to_entity(t);
    // Every column the record owns; the billing columns belong to billing.
    auto n = UpdateMany<TX>()
                 .set(&TX::connector_id, e.connector_id)
                 .set(&TX::id_tag, e.id_tag)
                 .set(&TX::meter_start, e.meter_start)
                 .set(&TX::meter_stop, e.meter_stop)
                 .set(&TX::started_at, e.started_at)
                 .set(&TX::stopped_at, e.stopped_at)
                 .set(&TX::stop_reason, e.stop_reason)
                 .set(&TX::energy_consumed, e.energy_consumed)
                 .set(&TX::status, e.status)
                 .set(&TX::last_meter_value, e.last_meter_value)
                 .set(&TX::current_power_w, e.current_power_w)
                 .set(&TX::current_soc, e.current_soc)
                 .set(&TX::last_meter_update, e.last_meter_update)
                 .set(&TX::limit_type, e.limit_type)
                 .set(&TX::limit_value, e.limit_value)
                 .set(&TX::external_order_id, e.external_order_id)
                 .filter(row_of(t.charge_point_id, t.id))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n == 0) return std::unexpected(tx_not_found(t.id));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<Transaction>> SqliteTransactionRepository::find_active_by_connector(
    std::string_view cp_view, std::int32_t connector_id) const {
  auto work = [cp = std::string(cp_view), connector_id](Connection& c) {
    return to_domain_one(Select<TX>()
                             .filter(eq(&TX::charge_point_id, cp) && eq(&TX::connector_id, connector_id) &&
                                     eq(&TX::status, std::string(domain::to_text(domain::TransactionStatus::Active))))
                             .order_by(&TX::started_at, Order::Desc)
                             .order_by(&TX::id, Order::Desc)
                             .one(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<Transaction>> SqliteTransactionRepository::find_by_charge_point(std::string_view cp_view) const {
  auto work = [cp = std::string(cp_view)](Connection& c) {
    return to_domain_all(Select<TX>().filter(eq(&TX::charge_point_id, cp)).all(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<Transaction>> SqliteTransactionRepository::find_all() const {
  auto work = [](Connection& c) { return to_domain_all(Select<TX>().order_by(&TX::id, Order::Desc).all(c)); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<TransactionPage> SqliteTransactionRepository::page_all(PageRequest page, TransactionListFilter filter) const {
  auto work = [page, filter = std::move(filter)](Connection& c) {
    return lift(transaction_queries::page_all(c, page, filter));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<TransactionPage> SqliteTransactionRepository::page_by_charge_point(std::string_view cp_view,
                                                                            TransactionFilter filter,
                                                                            PageRequest page) const {
  auto work = [cp = std::string(cp_view), filter = std::move(filter), page](Connection& c) {
    return lift(transaction_queries::page_by_charge_point(c, cp, filter, page));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<Transaction>> SqliteTransactionRepository::find_active_by_charge_point(
    std::string_view cp_view) const {
  auto work = [cp = std::string(cp_view)](Connection& c) {
    return lift(transaction_queries::active_by_charge_point(c, cp));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<TransactionCounts> SqliteTransactionRepository::counts_by_charge_point(std::string_view cp_view) const {
  auto work = [cp = std::string(cp_view)](Connection& c) {
    return lift(transaction_queries::counts_by_charge_point(c, cp));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<void> SqliteTransactionRepository::update_meter_data(std::string_view cp_view, std::int32_t id,
                                                              std::optional<std::int32_t> energy_wh,
                                                              std::optional<double> power_w,
                                                              std::optional<std::int32_t> soc) const {
  auto work = [cp = std::string(cp_view), id, energy_wh, power_w, soc,
               clock = clock_](Connection& c) -> RepoResult<void> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingMeter) + std::to_string(id) +
                                           ": meter=" + debug_opt(energy_wh) + ", power=" + debug_opt(power_w) +
                                           ", soc=" + debug_opt(soc));
    UpdateMany<TX> u;
    if (energy_wh) u.set(&TX::last_meter_value, energy_wh);
    if (power_w) u.set(&TX::current_power_w, power_w);
    if (soc) u.set(&TX::current_soc, soc);
    u.set(&TX::last_meter_update, std::optional(clock->now()));
    auto n = u.filter(row_of(cp, id)).exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n == 0) return std::unexpected(tx_not_found(id));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<TransactionStop> SqliteTransactionRepository::stop(std::string_view cp_view, std::int32_t id,
                                                            std::int32_t meter_stop, time::UtcDateTime stopped_at,
                                                            std::optional<std::string> reason) const {
  auto work = [cp = std::string(cp_view), id, meter_stop, stopped_at,
               reason = std::move(reason)](Connection& c) -> RepoResult<TransactionStop> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingTransaction) + std::to_string(id));
    // The read and the conditional write run in one write job, so nothing lands between
    // them; the condition on the status keeps the write safe on its own all the same.
    auto row = Select<TX>().filter(row_of(cp, id)).one(c);
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) return std::unexpected(tx_not_found(id));
    Transaction t = to_domain(std::move(**row));
    const std::string active(domain::to_text(domain::TransactionStatus::Active));
    if (t.status != domain::TransactionStatus::Active) return TransactionStop{std::move(t), false};
    t.meter_stop = meter_stop;
    t.stopped_at = stopped_at;
    t.stop_reason = reason;
    t.status = domain::TransactionStatus::Completed;
    const TX e = to_entity(t);
    auto n = UpdateMany<TX>()
                 .set(&TX::meter_stop, e.meter_stop)
                 .set(&TX::stopped_at, e.stopped_at)
                 .set(&TX::stop_reason, e.stop_reason)
                 .set(&TX::energy_consumed, e.energy_consumed)
                 .set(&TX::status, e.status)
                 .filter(row_of(cp, id) && eq(&TX::status, active))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n == 0) {
      auto now_stored = Select<TX>().filter(row_of(cp, id)).one(c);
      if (!now_stored) return std::unexpected(database_error(now_stored.error()));
      if (!*now_stored) return std::unexpected(tx_not_found(id));
      return TransactionStop{to_domain(std::move(**now_stored)), false};
    }
    return TransactionStop{std::move(t), true};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<Transaction>> SqliteTransactionRepository::restate_stop(
    std::string_view cp_view, std::int32_t id, std::int32_t meter_stop, time::UtcDateTime stopped_at,
    std::optional<std::string> reason, std::string provisional_reason, std::optional<BillingRecord> bill) const {
  auto work = [cp = std::string(cp_view), id, meter_stop, stopped_at, reason = std::move(reason),
               provisional = std::move(provisional_reason), bill = std::move(bill),
               clock = clock_](Connection& c) -> RepoResult<std::optional<Transaction>> {
    return in_transaction(c, [&]() -> RepoResult<std::optional<Transaction>> {
      auto row = Select<TX>().filter(row_of(cp, id)).lock_rows().one(c);
      if (!row) return std::unexpected(database_error(row.error()));
      if (!*row) return std::unexpected(tx_not_found(id));
      const TX old = **row;
      const std::string completed(domain::to_text(domain::TransactionStatus::Completed));
      if (old.status != completed || old.stop_reason != provisional) return std::optional<Transaction>();
      Transaction t = to_domain(TX(old));
      t.meter_stop = meter_stop;
      t.stopped_at = stopped_at;
      t.stop_reason = reason;
      const TX e = to_entity(t);
      const std::string calculated(domain::to_text(domain::BillingStatus::Calculated));
      const bool priced = bill.has_value();
      const std::optional<std::int32_t> none;
      auto amount = [&](std::int32_t BillingRecord::*m) { return priced ? std::optional((*bill).*m) : none; };
      const domain::BillingStatus status = priced ? bill->status : domain::BillingStatus::Failed;
      auto n = UpdateMany<TX>()
                   .set(&TX::meter_stop, e.meter_stop)
                   .set(&TX::stopped_at, e.stopped_at)
                   .set(&TX::stop_reason, e.stop_reason)
                   .set(&TX::energy_consumed, e.energy_consumed)
                   .set(&TX::total_cost, amount(&BillingRecord::total_cost))
                   .set(&TX::currency, priced ? std::optional(bill->currency) : old.currency)
                   .set(&TX::energy_cost, amount(&BillingRecord::energy_cost))
                   .set(&TX::time_cost, amount(&BillingRecord::time_cost))
                   .set(&TX::session_fee, amount(&BillingRecord::session_fee))
                   .set(&TX::billing_status, std::optional(std::string(domain::to_text(status))))
                   .filter(row_of(cp, id) && eq(&TX::status, completed) && eq(&TX::stop_reason, provisional))
                   .exec(c);
      if (!n) return std::unexpected(database_error(n.error()));
      if (*n == 0) return std::optional<Transaction>();
      // The connector's totals move by the new bill less the one it replaces.
      const bool was_counted = old.billing_status == calculated;
      const bool counted = status == domain::BillingStatus::Calculated;
      const std::int64_t energy = (counted ? std::int64_t{bill->energy_wh} : 0) -
                                  (was_counted ? std::int64_t{old.energy_consumed.value_or(0)} : 0);
      const std::int64_t cost =
          (counted ? std::int64_t{bill->total_cost} : 0) - (was_counted ? std::int64_t{old.total_cost.value_or(0)} : 0);
      const std::int64_t sessions = std::int64_t{counted} - std::int64_t{was_counted};
      if (energy != 0 || cost != 0 || sessions != 0) {
        auto moved = add_connector_totals_on(c, cp, old.connector_id, energy, cost, clock->now(), sessions);
        // Only a bill taken back from a connector that is gone may find none.
        if (!moved && (counted || moved.error().kind() != domain::ApiErrorKind::NotFound)) {
          return std::unexpected(moved.error());
        }
      }
      auto stored = Select<TX>().filter(row_of(cp, id)).one(c);
      if (!stored) return std::unexpected(database_error(stored.error()));
      if (!*stored) return std::unexpected(tx_not_found(id));
      return std::optional<Transaction>(to_domain(std::move(**stored)));
    });
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::int32_t> SqliteTransactionRepository::next_id() const {
  auto work = [ids = ids_](Connection& c) { return ids->next(c); };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
