// The station's own transaction id of a transaction (a column that the entity record
// does not map, so that the REST records stay as they are).
#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/mapping.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {
constexpr std::string_view kSetStationId = "UPDATE transactions SET station_transaction_id = ?1 WHERE id = ?2";
// Status is part of the match, so an id that the station used for a transaction no longer Active
// does not count. Should several Active rows share the id, the highest row id wins.
constexpr std::string_view kFindActiveByStationId =
    "SELECT id FROM transactions WHERE charge_point_id = ?1 AND station_transaction_id = ?2 AND status = ?3 "
    "ORDER BY id DESC LIMIT 1";
// Copies the price columns of the connector's row over those of the transaction, paired by charge
// point and connector number. A transaction whose connector has no row matches nothing here and
// keeps the prices it was inserted with.
constexpr std::string_view kFixStartPrices =
    "UPDATE transactions SET price_per_kwh = c.price_per_kwh, price_per_minute = c.price_per_minute, "
    "price_session_fee = c.session_fee, currency = c.currency FROM connectors AS c "
    "WHERE transactions.id = ?1 AND c.charge_point_id = transactions.charge_point_id "
    "AND c.connector_id = transactions.connector_id";
constexpr std::string_view kStationIdOf = "SELECT station_transaction_id FROM transactions WHERE id = ?1";
// A start counts as repeated when the charge point, key, connector, tag and meter reading all
// agree and the earlier transaction is still Active. One differing value makes it a new start.
constexpr std::string_view kFindRepeatedStart =
    "SELECT id FROM transactions WHERE charge_point_id = ?1 AND station_transaction_id = ?2 AND connector_id = ?3 "
    "AND id_tag = ?4 AND meter_start = ?5 AND status = ?6 ORDER BY id DESC LIMIT 1";

// The transaction whose id `sql` (a query of one id column) finds first, read whole, on `c`.
RepoResult<std::optional<domain::Transaction>> transaction_found_by(Connection& c, std::string_view sql,
                                                                    std::span<const Value> params) {
  // Stays empty when the query yields no row, which is how "nothing found" is told apart from a
  // database error.
  std::optional<std::int64_t> id;
  auto q = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    id = row.int64(0);
    return {};
  });
  if (!q) return std::unexpected(database_error(q.error()));
  if (!id) return std::optional<domain::Transaction>();
  // The id query returns a single column, while to_domain needs the whole entity, hence a second
  // read by key. A row that this read no longer finds is reported as no match, not as an error.
  auto row = find_by_key<TransactionEntity>(c, Value(*id));
  if (!row) return std::unexpected(database_error(row.error()));
  if (!*row) return std::optional<domain::Transaction>();
  return std::optional<domain::Transaction>(to_domain(std::move(**row)));
}

// The Active transaction that this start repeats, on `c`.
struct ReportedStart {
  std::string charge_point_id;
  std::int32_t connector_id = 0;
  std::string id_tag;
  std::int32_t meter_start = 0;
  // Compared with the station_transaction_id column, the same column into which
  // save_unless_repeated writes it.
  std::string key;
};
// Shared by find_repeated_start and save_unless_repeated, so that the lookup and the guarded save
// agree on what a repeat is. Taking the connection lets the search run inside the caller's
// transaction.
RepoResult<std::optional<domain::Transaction>> repeated_start_on(Connection& c, const ReportedStart& start) {
  // The order follows ?1 to ?6 of the query, not the order of the struct's fields: the key comes
  // second, before the connector.
  const Value params[] = {
      Value(start.charge_point_id), Value(start.key),
      Value(start.connector_id),    Value(start.id_tag),
      Value(start.meter_start),     Value(std::string(domain::to_text(domain::TransactionStatus::Active)))};
  return transaction_found_by(c, kFindRepeatedStart, params);
}
}  // namespace

// Works on the caller's connection and so joins an open transaction. The number of changed rows is
// not looked at: a transaction without a matching connector row is a success that changes no
// price.
RepoResult<void> fix_start_prices_on(Connection& c, std::int32_t id) {
  const Value params[] = {Value(id)};
  auto n = c.execute(kFixStartPrices, params);
  if (!n) return std::unexpected(database_error(n.error()));
  return {};
}

// Overwrites whatever station id the row had. An update that touches no row means that the
// transaction does not exist, and is answered with a not-found error.
RepoTask<void> SqliteTransactionRepository::set_station_transaction_id(std::int32_t id,
                                                                       std::string station_transaction_id) const {
  auto work = [id, station = std::move(station_transaction_id)](Connection& c) -> RepoResult<void> {
    const Value params[] = {Value(station), Value(id)};
    auto n = c.execute(kSetStationId, params);
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n == 0) return std::unexpected(domain::ApiError::not_found("Transaction", "id", std::to_string(id)));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

// Mind the sense of the result: a transaction in it is the Active one that already holds this
// station id, and nothing was saved; an empty result means that `t` was saved.
RepoTask<std::optional<domain::Transaction>> SqliteTransactionRepository::save_unless_station_id_active(
    const domain::Transaction& t, std::string station_transaction_id) const {
  auto work = [t, station = std::move(station_transaction_id)](
                  Connection& c) -> RepoResult<std::optional<domain::Transaction>> {
    // The search and the three writes share one transaction, so that a start is not left behind
    // without its prices or its station id when a later statement fails.
    return in_transaction(c, [&]() -> RepoResult<std::optional<domain::Transaction>> {
      const Value find[] = {Value(t.charge_point_id), Value(station),
                            Value(std::string(domain::to_text(domain::TransactionStatus::Active)))};
      auto active = transaction_found_by(c, kFindActiveByStationId, find);
      // Covers two cases with one return: a failed search passes its error on, and a found
      // transaction is handed back before anything is written.
      if (!active || *active) return active;
      log::debug(kTransactionRepoTarget, "Saving transaction: " + std::to_string(t.id));
      auto r = insert(c, ActiveModel<TransactionEntity>::all_set(to_entity(t)));
      if (!r) return std::unexpected(database_error(r.error()));
      // Has to follow the insert, since it updates the row by id. The connector's prices at this
      // moment thus replace those that `t` carried.
      if (auto priced = fix_start_prices_on(c, t.id); !priced) return std::unexpected(std::move(priced).error());
      const Value params[] = {Value(station), Value(t.id)};
      // The insert wrote the mapped columns only, so the station id needs its own statement. The
      // row was inserted just above under t.id, which is why the row count is not checked.
      auto n = c.execute(kSetStationId, params);
      if (!n) return std::unexpected(database_error(n.error()));
      return std::optional<domain::Transaction>();
    });
  };
  return run_repo_write(db_, std::move(work));
}

// Unlike the search in save_unless_station_id_active, this one ignores the status, so a finished
// transaction is found too. When a station has used an id more than once, the newest row is
// returned.
RepoTask<std::optional<domain::Transaction>> SqliteTransactionRepository::find_by_station_transaction_id(
    std::string_view charge_point_id, std::string_view station_transaction_id) const {
  auto work = [cp = std::string(charge_point_id), station = std::string(station_transaction_id)](
                  Connection& c) -> RepoResult<std::optional<domain::Transaction>> {
    // The row itself in one statement (the id column is no member of the record).
    using TX = TransactionEntity;
    auto row = Select<TX>()
                   .filter(eq(&TX::charge_point_id, cp) &&
                           Cond(qualified(TX::kTable, "station_transaction_id") + " = ?", {Value(station)}))
                   .order_by(&TX::id, Order::Desc)
                   .one(c);
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) return std::optional<domain::Transaction>();
    return std::optional<domain::Transaction>(to_domain(std::move(**row)));
  };
  return run_repo_read(db_, std::move(work));
}

// An empty result has two meanings that the caller cannot tell apart: there is no such
// transaction, or it has no station id stored.
RepoTask<std::optional<std::string>> SqliteTransactionRepository::station_transaction_id(std::int32_t id) const {
  auto work = [id](Connection& c) -> RepoResult<std::optional<std::string>> {
    const Value params[] = {Value(id)};
    std::optional<std::string> station;
    auto q = c.query(kStationIdOf, params, [&](const Row& row) -> std::expected<void, DbError> {
      // A NULL column leaves the result empty, so that it is not mistaken for a station id that is
      // an empty text.
      if (row.type(0) != StoredType::Null) station = row.text(0);
      return {};
    });
    if (!q) return std::unexpected(database_error(q.error()));
    return station;
  };
  return run_repo_read(db_, std::move(work));
}

// A plain read that reserves nothing: another start may be saved after it returns. A caller that
// wants to save on an empty answer needs save_unless_repeated, which searches again in the
// transaction of its insert.
RepoTask<std::optional<domain::Transaction>> SqliteTransactionRepository::find_repeated_start(
    std::string_view charge_point_id, std::int32_t connector_id, std::string_view id_tag, std::int32_t meter_start,
    std::string start_key) const {
  auto work = [start = ReportedStart{std::string(charge_point_id), connector_id, std::string(id_tag), meter_start,
                                     std::move(start_key)}](Connection& c) { return repeated_start_on(c, start); };
  return run_repo_read(db_, std::move(work));
}

// Returns the earlier Active transaction when `t` repeats it, and an empty result once `t` is
// saved. For example, a start on connector 2 with meter reading 1500 and key "A" that is sent
// twice yields the first transaction the second time, while a reading of 1501 is inserted as a new
// one.
RepoTask<std::optional<domain::Transaction>> SqliteTransactionRepository::save_unless_repeated(
    const domain::Transaction& t, std::string start_key) const {
  // The search values are taken from `t` itself, so the row stored below is the one that a later
  // repeat will look for, as long as it was saved as Active and still is.
  auto work = [t,
               start = ReportedStart{t.charge_point_id, t.connector_id, t.id_tag, t.meter_start, std::move(start_key)}](
                  Connection& c) -> RepoResult<std::optional<domain::Transaction>> {
    return in_transaction(c, [&]() -> RepoResult<std::optional<domain::Transaction>> {
      auto repeated = repeated_start_on(c, start);
      if (!repeated || *repeated) return repeated;
      log::debug(kTransactionRepoTarget, "Saving transaction: " + std::to_string(t.id));
      auto r = insert(c, ActiveModel<TransactionEntity>::all_set(to_entity(t)));
      if (!r) return std::unexpected(database_error(r.error()));
      if (auto priced = fix_start_prices_on(c, t.id); !priced) return std::unexpected(std::move(priced).error());
      // Stores the key where the repeat search looks for it. Without this write the next identical
      // start would not be recognised and would be inserted again.
      const Value params[] = {Value(start.key), Value(t.id)};
      auto n = c.execute(kSetStationId, params);
      if (!n) return std::unexpected(database_error(n.error()));
      return std::optional<domain::Transaction>();
    });
  };
  return run_repo_write(db_, std::move(work));
}

}  // namespace radu::db
