/*
 * Stores, reads, meters, stops and bills charging transactions in the table of TransactionEntity.
 * The repository methods here copy their arguments into a work lambda and hand it to run_repo_read
 * or run_repo_write, which gives it the Connection, so no work refers to the caller's memory.
 * Simple reads and `update` go through the query builder, while stops and meter readings use
 * prepared UPDATE ... RETURNING texts whose placeholders must line up with parameter lists built
 * in other functions. The billing writes, stop_and_bill and restate_stop, wrap the row and the
 * connector's totals in one database transaction, so both move together or not at all. Database
 * errors become ApiErrors before they leave a work lambda.
 */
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
// Shared by update, stop and stop_and_bill, so the debug line alone does not tell which of the
// three ran.
constexpr std::string_view kUpdatingTransaction = "Updating transaction: ";
constexpr std::string_view kUpdatingMeter = "Updating meter data for transaction ";

// Names only the id, even where the look-up also matched the charge point, so a transaction of
// another charge point gives the same error as a missing one.
ApiError tx_not_found(std::int32_t id) {
  return ApiError::not_found(std::string(kTransactionEntity), "id", std::to_string(id));
}

// Takes the query's result by value so that the rows can be moved out of it. The order of the rows
// is kept, and an empty result is an empty vector, not an error.
RepoResult<std::vector<Transaction>> to_domain_all(std::expected<std::vector<TX>, DbError> rows) {
  if (!rows) return std::unexpected(database_error(rows.error()));
  std::vector<Transaction> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back(to_domain(std::move(row)));
  return out;
}

// Keeps two outcomes apart: a failed query becomes an error, while a query that found no row
// becomes a successful empty optional. Callers that treat a missing row as an error must test for
// it themselves.
RepoResult<std::optional<Transaction>> to_domain_one(std::expected<std::optional<TX>, DbError> row) {
  if (!row) return std::unexpected(database_error(row.error()));
  if (!*row) return std::optional<Transaction>();
  return std::optional<Transaction>(to_domain(std::move(**row)));
}

// The identity that writes on behalf of a charge point must match. With the id alone, one charge
// point could change another's transaction.
Cond row_of(const std::string& charge_point_id, std::int32_t id) {
  return eq(&TX::id, id) && eq(&TX::charge_point_id, charge_point_id);
}

// " RETURNING" and every column of the row record, in field order.
std::string returning_list() {
  // The text is empty only before the first column, so the first pass adds the keyword and later
  // ones a comma. The order must stay that of column_names, because from_row_in_order reads the
  // result by position in row_written_by.
  std::string out;
  for (std::string_view name : column_names<TX>()) out += (out.empty() ? " RETURNING " : ", ") + quote_ident(name);
  return out;
}

// The live readings a MeterValues stores, and the time it is stored.
struct MeterDataUpdate {
  // An absent reading is bound as null, which COALESCE in meter_data_statement turns into "keep
  // the stored value". It cannot be used to clear a column.
  std::optional<std::int32_t> energy_wh;
  std::optional<double> power_w;
  std::optional<std::int32_t> soc;
  // Written even when all three readings are absent.
  time::UtcDateTime at;
};

// The stop of an Active row in one statement that gives the row as written; with the
// bill (`billed`), its six columns too. The energy is derived in the statement from the
// stored meter start, as to_entity derives it (none beyond the 32-bit range).
const StatementKey& stop_statement(bool billed) {
  // Placeholders in order: meter stop, stop time, reason, meter stop twice more for the energy
  // CASE, the new status, the six billing values if billed, then id, charge point and the status
  // the row must still have. stop_on binds them in exactly this order, so a change here needs the
  // same change there.
  auto text = [](bool bill) {
    // The cast makes the subtraction 64 bits wide, so it cannot overflow before the range test. A
    // stop of 13500 with a start of 1500 gives 12000; a stop of 2147483647 with a start of -1
    // gives 2147483648, which fails BETWEEN, and the CASE without ELSE yields null.
    const std::string energy = "CAST(? AS BIGINT) - " + quote_ident("meter_start");
    std::string sql = "UPDATE " + quote_ident(TX::kTable) + " SET " + quote_ident("meter_stop") + " = ?, " +
                      quote_ident("stopped_at") + " = ?, " + quote_ident("stop_reason") + " = ?, " +
                      quote_ident("energy_consumed") + " = CASE WHEN " + energy +
                      " BETWEEN -2147483648 AND 2147483647 THEN " + energy + " END, " + quote_ident("status") +
                      " = ?";
    if (bill) {
      // The order of these columns is the order in which stop_on appends the bill's values.
      // Several are plain integers, so a swap would store wrong amounts without any error.
      for (const char* column : {"total_cost", "currency", "energy_cost", "time_cost", "session_fee", "billing_status"}) {
        sql += ", " + quote_ident(column) + " = ?";
      }
    }
    // The last condition decides races: once another stop has changed the status, this statement
    // matches no row and returns none.
    return sql + " WHERE " + quote_ident("id") + " = ? AND " + quote_ident("charge_point_id") + " = ? AND " +
           quote_ident("status") + " = ?" + returning_list();
  };
  // Function-local statics build each text once, on first use, and their initialisation is
  // thread-safe. Two keys are needed because the two texts take different numbers of parameters.
  static const StatementKey plain(text(false));
  static const StatementKey with_bill(text(true));
  return billed ? with_bill : plain;
}

// The row as the statement `key` (one that gives every column, in field order) left it.
RepoResult<std::optional<TX>> row_written_by(Connection& c, const StatementKey& key, std::span<const Value> params) {
  // Stays empty when the statement matched no row, which is a success here; each caller decides
  // what that means. The statements passed in touch at most one transaction, so the callback has
  // no second row to overwrite the first.
  std::optional<TX> written;
  auto r = c.query(key, params, [&written](const Row& row) -> std::expected<void, DbError> {
    auto rec = from_row_in_order<TX>(row);
    // A row that cannot be read is handed back to the query as its error, so it is not mistaken
    // for "no row matched".
    if (!rec) return std::unexpected(std::move(rec).error());
    written.emplace(std::move(*rec));
    return {};
  });
  if (!r) return std::unexpected(database_error(r.error()));
  return written;
}

// The stop of (cp, id) on `c`, with `bill` when given: the row as written, or, when it
// was no longer Active, as stored (nothing written).
RepoResult<TransactionStop> stop_on(Connection& c, const std::string& cp, std::int32_t id, std::int32_t meter_stop,
                                    time::UtcDateTime stopped_at, const std::optional<std::string>& reason,
                                    const BillingRecord* bill) {
  // Used both inside the transaction of stop_and_bill and on its own by stop, so it opens no
  // transaction itself.
  const std::string active(domain::to_text(domain::TransactionStatus::Active));
  // The meter stop is bound three times: once for its own column and twice for the energy
  // expression, which appears in both the test and the result of the CASE.
  std::vector<Value> params{Value(std::int64_t{meter_stop}),
                            to_value(std::optional(stopped_at)),
                            to_value(reason),
                            Value(std::int64_t{meter_stop}),
                            Value(std::int64_t{meter_stop}),
                            Value(std::string(domain::to_text(domain::TransactionStatus::Completed)))};
  if (bill) {
    // The stored status is fixed to Calculated and bill->status is not consulted. The bill's
    // energy_wh is not bound either: the row's energy comes from the meter values, and energy_wh
    // serves only the connector totals.
    params.insert(params.end(), {Value(std::int64_t{bill->total_cost}), Value(bill->currency),
                                 Value(std::int64_t{bill->energy_cost}), Value(std::int64_t{bill->time_cost}),
                                 Value(std::int64_t{bill->session_fee}),
                                 Value(std::string(domain::to_text(domain::BillingStatus::Calculated)))});
  }
  // The WHERE values come last, after the optional bill, to match the end of the statement text.
  params.insert(params.end(), {Value(std::int64_t{id}), Value(cp), Value(active)});
  auto written = row_written_by(c, stop_statement(bill != nullptr), params);
  if (!written) return std::unexpected(std::move(written).error());
  if (*written) return TransactionStop{to_domain(std::move(**written)), true, bill != nullptr};
  // No row was written, which means either that the transaction does not exist or that it is no
  // longer Active. Only this second read can tell the two apart.
  auto now_stored = Select<TX>().filter(row_of(cp, id)).one(c);
  if (!now_stored) return std::unexpected(database_error(now_stored.error()));
  if (!*now_stored) return std::unexpected(tx_not_found(id));
  // Both flags are false, so a caller that lost the race knows it must not count or bill this
  // stop.
  return TransactionStop{to_domain(std::move(**now_stored)), false, false};
}

// The live readings of the row `target` chooses (a condition on the transactions table
// with `target_params`), in one statement that gives the row as written.
std::string meter_data_statement(std::string_view target) {
  // COALESCE takes the first non-null value. With a stored charge level of 40, a bound 55 stores
  // 55 and a bound null stores 40 again. This lets one statement text serve every combination of
  // readings, without reading the row first.
  auto keep = [](std::string_view column) {
    return quote_ident(column) + " = COALESCE(?, " + quote_ident(column) + ")";
  };
  return "UPDATE " + quote_ident(TX::kTable) + " SET " + keep("last_meter_value") + ", " + keep("current_power_w") +
         ", " + keep("current_soc") + ", " + quote_ident("last_meter_update") + " = ? WHERE " + std::string(target) +
         returning_list();
}

// `target` holds the values for the placeholders of the condition inside `key`, in that
// condition's own order. The two must be chosen together.
RepoResult<std::optional<TX>> update_meter_data_on(Connection& c, const StatementKey& key,
                                                   const MeterDataUpdate& update, std::span<const Value> target) {
  std::vector<Value> params{to_value(update.energy_wh), to_value(update.power_w), to_value(update.soc),
                            to_value(std::optional(update.at))};
  // The target values follow the four SET values because the WHERE clause comes after SET in the
  // text.
  params.insert(params.end(), target.begin(), target.end());
  return row_written_by(c, key, params);
}

// Does not look at the status, so readings that arrive after the stop are still stored in the row.
const StatementKey& meter_data_by_id_statement() {
  static const StatementKey key(meter_data_statement(quote_ident("id") + " = ? AND " +
                                                     quote_ident("charge_point_id") + " = ?"));
  return key;
}

// The inner query picks the highest id carrying the station's id whatever its status, and only the
// outer condition asks for the status. If ids 7 (Active) and 9 (Completed) both carry it, 9 is
// chosen, the outer test fails and nothing is written. Moving the status test inside would update
// 7 instead.
const StatementKey& meter_data_by_station_id_statement() {
  static const StatementKey key(meter_data_statement(
      quote_ident("status") + " = ? AND " + quote_ident("id") + " = (SELECT " + quote_ident("id") + " FROM " +
      quote_ident(TX::kTable) + " WHERE " + quote_ident("charge_point_id") + " = ? AND " +
      quote_ident("station_transaction_id") + " = ? ORDER BY " + quote_ident("id") + " DESC LIMIT 1)"));
  return key;
}

// The row's status is asked again outside the choice: under PostgreSQL's read committed a
// stop that commits while this statement waits for the row leaves the row chosen but no
// longer running, and only the outer condition is checked against the row as it now is.
const StatementKey& meter_data_of_connector_statement() {
  // The status is bound twice, first for the outer test and again, last, for the inner choice. The
  // sort order must stay that of find_active_by_connector, or the two would disagree on which
  // transaction is the connector's current one.
  static const StatementKey key(meter_data_statement(
      quote_ident("status") + " = ? AND " + quote_ident("id") + " = (SELECT " + quote_ident("id") + " FROM " + quote_ident(TX::kTable) + " WHERE " +
      quote_ident("charge_point_id") + " = ? AND " + quote_ident("connector_id") + " = ? AND " +
      quote_ident("status") + " = ? ORDER BY " + quote_ident("started_at") + " DESC, " + quote_ident("id") +
      " DESC LIMIT 1)"));
  return key;
}

}  // namespace

// The id allocator is created once per repository and held by shared pointer, so a next_id task
// can keep it alive by itself.
SqliteTransactionRepository::SqliteTransactionRepository(DbConnection db, ClockPtr clock)
    : db_(std::move(db)), clock_(clock_or_system(std::move(clock))), ids_(std::make_shared<IdAllocator>(TX::kTable)) {}

RepoTask<void> SqliteTransactionRepository::save(const Transaction& t) const {
  auto work = [t](Connection& c) -> RepoResult<void> {
    log::debug(kTransactionRepoTarget, std::string(kSavingTransaction) + std::to_string(t.id));
    // The insert and the fixing of the start prices form one unit: if the prices cannot be fixed,
    // the new row is not kept either.
    return in_transaction(c, [&]() -> RepoResult<void> {
      auto r = insert(c, ActiveModel<TX>::all_set(to_entity(t)));
      if (!r) return std::unexpected(database_error(r.error()));
      return fix_start_prices_on(c, t.id);
    });
  };
  return run_repo_write(db_, std::move(work));
}

// Looks up by id alone, with no charge point check, unlike the writes that go through row_of.
RepoTask<std::optional<Transaction>> SqliteTransactionRepository::find_by_id(std::int32_t id) const {
  auto work = [id](Connection& c) { return to_domain_one(find_by_key<TX>(c, Value(id))); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<void> SqliteTransactionRepository::update(const Transaction& t) const {
  auto work = [t](Connection& c) -> RepoResult<void> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingTransaction) + std::to_string(t.id));
    // The conversion derives energy_consumed from the meter values, so the update below stores an
    // energy that agrees with the meter start and stop written beside it.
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
    // The filter also holds the charge point, so zero changed rows means that no row has both this
    // id and this charge point.
    if (*n == 0) return std::unexpected(tx_not_found(t.id));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<Transaction>> SqliteTransactionRepository::find_active_by_connector(
    std::string_view cp_view, std::int32_t connector_id) const {
  auto work = [cp = std::string(cp_view), connector_id](Connection& c) {
    // Should a connector have more than one Active transaction, the latest start wins, and the
    // higher id breaks a tie between equal start times.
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
    // Loads the charge point's whole history and asks the database for no particular order.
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
    // lift turns the query's DbError into the ApiError that repository results carry and passes
    // the page through.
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

RepoTask<Transaction> SqliteTransactionRepository::update_meter_data(std::string_view cp_view, std::int32_t id,
                                                                     std::optional<std::int32_t> energy_wh,
                                                                     std::optional<double> power_w,
                                                                     std::optional<std::int32_t> soc) const {
  // The clock pointer is captured rather than a time, so last_meter_update is the moment the work
  // runs, not the moment the caller asked.
  auto work = [cp = std::string(cp_view), id, energy_wh, power_w, soc,
               clock = clock_](Connection& c) -> RepoResult<Transaction> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingMeter) + std::to_string(id) +
                                           ": meter=" + debug_opt(energy_wh) + ", power=" + debug_opt(power_w) +
                                           ", soc=" + debug_opt(soc));
    // Id, then charge point: the order of the placeholders in meter_data_by_id_statement.
    const Value target[] = {Value(std::int64_t{id}), Value(cp)};
    auto row = update_meter_data_on(c, meter_data_by_id_statement(), {energy_wh, power_w, soc, clock->now()}, target);
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return std::unexpected(tx_not_found(id));
    return to_domain(std::move(**row));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<Transaction>> SqliteTransactionRepository::update_meter_data_by_station_id(
    std::string_view cp_view, std::string station_transaction_id, std::optional<std::int32_t> energy_wh,
    std::optional<double> power_w, std::optional<std::int32_t> soc) const {
  auto work = [cp = std::string(cp_view), station = std::move(station_transaction_id), energy_wh, power_w, soc,
               clock = clock_](Connection& c) -> RepoResult<std::optional<Transaction>> {
    // Status, charge point, station id: the outer status test stands before the inner query in the
    // text, so its value comes first.
    const Value target[] = {Value(std::string(domain::to_text(domain::TransactionStatus::Active))), Value(cp),
                            Value(station)};
    auto row =
        update_meter_data_on(c, meter_data_by_station_id_statement(), {energy_wh, power_w, soc, clock->now()}, target);
    if (!row) return std::unexpected(std::move(row).error());
    // Unlike update_meter_data, finding nothing is an ordinary answer here, not NotFound.
    if (!*row) return std::optional<Transaction>();
    return std::optional<Transaction>(to_domain(std::move(**row)));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<Transaction>> SqliteTransactionRepository::update_meter_data_of_connector(
    std::string_view cp_view, std::int32_t connector_id, std::optional<std::int32_t> energy_wh,
    std::optional<double> power_w, std::optional<std::int32_t> soc) const {
  auto work = [cp = std::string(cp_view), connector_id, energy_wh, power_w, soc,
               clock = clock_](Connection& c) -> RepoResult<std::optional<Transaction>> {
    const std::string active(domain::to_text(domain::TransactionStatus::Active));
    // The status stands at both ends, for the outer test and for the inner choice.
    const Value target[] = {Value(active), Value(cp), Value(std::int64_t{connector_id}), Value(active)};
    auto row =
        update_meter_data_on(c, meter_data_of_connector_statement(), {energy_wh, power_w, soc, clock->now()}, target);
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return std::optional<Transaction>();
    return std::optional<Transaction>(to_domain(std::move(**row)));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<TransactionStop> SqliteTransactionRepository::stop(std::string_view cp_view, std::int32_t id,
                                                            std::int32_t meter_stop, time::UtcDateTime stopped_at,
                                                            std::optional<std::string> reason) const {
  auto work = [cp = std::string(cp_view), id, meter_stop, stopped_at,
               reason = std::move(reason)](Connection& c) -> RepoResult<TransactionStop> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingTransaction) + std::to_string(id));
    // One statement conditioned on the row still being Active: of two racing stops
    // exactly one writes, the other reads the row as the winner left it.
    return stop_on(c, cp, id, meter_stop, stopped_at, reason, nullptr);
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<TransactionStop> SqliteTransactionRepository::stop_and_bill(std::string_view cp_view, std::int32_t id,
                                                                     std::int32_t meter_stop,
                                                                     time::UtcDateTime stopped_at,
                                                                     std::optional<std::string> reason,
                                                                     BillingRecord bill) const {
  auto work = [cp = std::string(cp_view), id, meter_stop, stopped_at, reason = std::move(reason), bill = std::move(bill),
               clock = clock_](Connection& c) -> RepoResult<TransactionStop> {
    log::debug(kTransactionRepoTarget, std::string(kUpdatingTransaction) + std::to_string(id));
    // Remembers which step reported NotFound. stop_on reports the same kind for a missing
    // transaction, and that must reach the caller instead of leading to the second attempt below.
    bool no_connector = false;
    auto billed = in_transaction(c, [&]() -> RepoResult<TransactionStop> {
      auto stop = stop_on(c, cp, id, meter_stop, stopped_at, reason, &bill);
      // Passes on a failure, and also a transaction that another stop had already ended. Going on
      // in the second case would add this session to the connector's totals twice.
      if (!stop || !stop->stopped_now) return stop;
      auto totals = add_connector_totals_on(c, cp, stop->transaction.connector_id, bill.energy_wh, bill.total_cost,
                                            clock->now());
      if (!totals) {
        no_connector = totals.error().kind() == domain::ApiErrorKind::NotFound;
        // Returning the error undoes the stop written just above. The row is then Active again,
        // which the unbilled attempt after the transaction relies on.
        return std::unexpected(totals.error());
      }
      return stop;
    });
    // Without its connector the session is not billed here: the stop alone, as `stop`.
    if (!billed && no_connector) return stop_on(c, cp, id, meter_stop, stopped_at, reason, nullptr);
    // Logged only once the transaction has succeeded, so the line never reports a bill that was
    // undone.
    if (billed && billed->billed) {
      log::info(kBillingRepoTarget, "Transaction " + std::to_string(id) +
                                        " billing updated: total=" + std::to_string(bill.total_cost));
    }
    return billed;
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
      // Locks the row where the database has row locks, so the old bill read here is still the
      // stored one when the totals are adjusted by it.
      auto row = Select<TX>().filter(row_of(cp, id)).lock_rows().one(c);
      if (!row) return std::unexpected(database_error(row.error()));
      if (!*row) return std::unexpected(tx_not_found(id));
      const TX old = **row;
      const std::string completed(domain::to_text(domain::TransactionStatus::Completed));
      // Anything but a Completed row with exactly the provisional reason is left alone; a row with
      // no reason never matches. A successful restatement normally changes the reason, so a
      // repeated report ends here.
      if (old.status != completed || old.stop_reason != provisional) return std::optional<Transaction>();
      // Works on a copy, because `old` is still needed for its currency, connector and previous
      // bill.
      Transaction t = to_domain(TX(old));
      t.meter_stop = meter_stop;
      t.stopped_at = stopped_at;
      t.stop_reason = reason;
      const TX e = to_entity(t);
      const std::string calculated(domain::to_text(domain::BillingStatus::Calculated));
      const bool priced = bill.has_value();
      const std::optional<std::int32_t> none;
      // Gives one amount of the bill, or none without a bill, which empties that column so that no
      // figure of the replaced bill remains.
      auto amount = [&](std::int32_t BillingRecord::*m) { return priced ? std::optional((*bill).*m) : none; };
      const domain::BillingStatus status = priced ? bill->status : domain::BillingStatus::Failed;
      // Writes the stop and the bill together. Without a bill the currency keeps its old value
      // while the amounts are emptied. The filter repeats the status and reason tests, so a row
      // changed in the meantime counts as zero rows and gives none.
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
      // Can be true only when a bill was given, since the status is Failed without one; the
      // expressions below therefore read `bill` only when it exists.
      const bool counted = status == domain::BillingStatus::Calculated;
      // Replacing a counted bill of 10000 Wh and 500 by one of 12500 Wh and 620 gives energy
      // +2500, cost +120 and sessions 0. Replacing it by no bill gives -10000, -500 and -1. Each
      // side is widened to 64 bits first, so the difference cannot overflow.
      const std::int64_t energy = (counted ? std::int64_t{bill->energy_wh} : 0) -
                                  (was_counted ? std::int64_t{old.energy_consumed.value_or(0)} : 0);
      const std::int64_t cost =
          (counted ? std::int64_t{bill->total_cost} : 0) - (was_counted ? std::int64_t{old.total_cost.value_or(0)} : 0);
      const std::int64_t sessions = std::int64_t{counted} - std::int64_t{was_counted};
      // With no difference, for instance when neither bill counts, the connector is not touched
      // and need not even be stored.
      if (energy != 0 || cost != 0 || sessions != 0) {
        auto moved = add_connector_totals_on(c, cp, old.connector_id, energy, cost, clock->now(), sessions);
        // Only a bill taken back from a connector that is gone may find none.
        if (!moved && (counted || moved.error().kind() != domain::ApiErrorKind::NotFound)) {
          // Reached on a storage failure, or when the new bill counts but its connector is not
          // stored. The error also undoes the row update above, so the row and the totals still
          // agree.
          return std::unexpected(moved.error());
        }
      }
      // The update reports only a count, so the row is read again, inside the same transaction, to
      // return what was actually stored.
      auto stored = Select<TX>().filter(row_of(cp, id)).one(c);
      if (!stored) return std::unexpected(database_error(stored.error()));
      if (!*stored) return std::unexpected(tx_not_found(id));
      return std::optional<Transaction>(to_domain(std::move(**stored)));
    });
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::int32_t> SqliteTransactionRepository::next_id() const {
  // The work holds its own share of the allocator, so calls on this repository draw from one
  // sequence even if the repository is destroyed before the task runs.
  auto work = [ids = ids_](Connection& c) { return ids->next(c); };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
