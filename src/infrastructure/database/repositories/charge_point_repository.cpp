/*
 * Keeps charge points and their connectors in SQLite. Methods pack copies of their arguments into
 * a closure and hand it to run_repo_write or run_repo_read, which gives it a connection and yields
 * the task. Inside, failed statements become ApiError values through database_error, and a write
 * that changed no row becomes a not-found error or false. Writes that take several statements run
 * in in_transaction, while conditional deletes and inserts put the condition into the statement
 * itself. Partial updates start from key_only, which leaves unnamed columns alone.
 */
#include "infrastructure/database/repositories/charge_point_repository.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "infrastructure/database/entities/charge_point.hpp"
#include "infrastructure/database/entities/connector.hpp"
#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/charge_point_active_record.hpp"
#include "infrastructure/database/repositories/connector_totals.hpp"
#include "infrastructure/database/repositories/mapping.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {

using domain::ApiError;
using domain::ChargePoint;
using domain::Connector;
using CP = ChargePointEntity;
using CN = ConnectorEntity;

// The pieces carry their own spaces and quotes because they are joined to ids and values without
// separators.
constexpr std::string_view kSaving = "Saving charge point: ";
constexpr std::string_view kSaved = "Charge point saved: ";
constexpr std::string_view kUpdating = "Updating charge point: ";
constexpr std::string_view kUpdatingStatus = "Updating charge point status: ";
constexpr std::string_view kStatusArrow = " -> ";
constexpr std::string_view kChargePointWord = "Charge point ";
constexpr std::string_view kStatusUpdatedTo = " status updated to ";
constexpr std::string_view kPasswordUpdated = " password hash updated";
constexpr std::string_view kPasswordReplaced = " password hash replaced by the station form";
constexpr std::string_view kConnectorWord = "Connector ";
constexpr std::string_view kPricingUpdated = " pricing updated to ";
constexpr std::string_view kPerKwh = " per kWh";
constexpr std::string_view kShiftReset = " shift counters reset";
constexpr std::string_view kAllShiftsReset = "All connector shift counters reset";
constexpr std::string_view kAlreadyExistsHead = "Charge point '";
constexpr std::string_view kAlreadyExistsTail = "' already exists";

ApiError cp_not_found(const std::string& id) {
  return ApiError::not_found(std::string(kChargePointEntity), std::string(kIdField), id);
}

void log_debug(const std::string& m) { log::debug(kChargePointRepoTarget, m); }
void log_info(const std::string& m) { log::info(kChargePointRepoTarget, m); }

// A connector number is unique only within its charge point, so both columns are needed to match
// one row. The number is not the row's own primary key, which is CN::id.
Cond connector_is(const std::string& cp, std::int32_t n) {
  return eq(&CN::charge_point_id, cp) && eq(&CN::connector_id, n);
}

// A charge point without connectors gives an empty vector, not an error.
RepoResult<std::vector<Connector>> find_connectors(Connection& c, const std::string& id) {
  auto rows = Select<CN>().filter(eq(&CN::charge_point_id, id)).all(c);
  if (!rows) return std::unexpected(database_error(rows.error()));
  std::vector<Connector> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back(connector_from_model(std::move(row)));
  return out;
}

RepoResult<void> insert_connector(Connection& c, const Connector& con, const std::string& cp, time::UtcDateTime now) {
  auto model = ActiveModel<CN>::all_set(to_entity(con, cp, now));
  // all_set marked the row id as Set too. Unsetting it leaves the column out of the INSERT, so
  // SQLite assigns the key instead of storing the entity's placeholder.
  model.unset(&CN::id);
  auto r = insert(c, model);
  if (!r) return std::unexpected(database_error(r.error()));
  return {};
}

// Writes the columns a charge point save owns on an existing connector row.
RepoResult<void> update_connector_in_place(Connection& c, std::int32_t row_id, const Connector& con,
                                           time::UtcDateTime now) {
  // Prices, energy and amount sums and shift counters are left out on purpose of this list: other
  // methods change them directly, and values from a ChargePoint read earlier would overwrite them.
  // A new connector column has to be added here only if a save owns it.
  auto r = UpdateMany<CN>()
               .set(&CN::status, std::string(domain::to_text(con.status)))
               .set(&CN::error_code, con.error_code)
               .set(&CN::error_info, con.error_info)
               .set(&CN::vendor_id, con.vendor_id)
               .set(&CN::vendor_error_code, con.vendor_error_code)
               .set(&CN::updated_at, now)
               .filter(eq(&CN::id, row_id))
               .exec(c);
  // The row count is not checked, because the caller has just read row_id in the same transaction.
  if (!r) return std::unexpected(database_error(r.error()));
  return {};
}

// Updates the given columns of the charge point row `id`; NotFound when there is none.
RepoResult<void> update_row(Connection& c, ChargePointActiveRecord record, const std::string& id) {
  // The id inside the record picks the row, while the parameter only words the error, so both must
  // name the same charge point.
  auto r = db::update(c, record.model());
  if (!r) {
    // RecordNotUpdated means that no row had this key. Other kinds are real database failures and
    // stay storage errors.
    if (r.error().kind() == DbErrorKind::RecordNotUpdated) return std::unexpected(cp_not_found(id));
    return std::unexpected(database_error(r.error()));
  }
  return {};
}

// Whether the charge point row `id` exists.
RepoResult<bool> charge_point_exists(Connection& c, const std::string& id) {
  // The id is the primary key, so the count is 0 or 1.
  auto n = Select<CP>().filter(eq(&CP::id, id)).count(c);
  if (!n) return std::unexpected(database_error(n.error()));
  return *n > 0;
}

// After a conditional write that changed no row: false when the charge point exists (the
// condition refused the write), the not-found error when it does not.
RepoResult<bool> refused_unless_missing(Connection& c, const std::string& id) {
  // This look-up runs after the write and only chooses the answer. Whether anything was written
  // has already been decided by the conditional statement.
  auto exists = charge_point_exists(c, id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(cp_not_found(id));
  return false;
}

// One INSERT of the connector row, made only when its charge point exists and the
// number is free (the unique index decides): the number of rows written (0 or 1).
RepoResult<std::int64_t> insert_connector_if_free(Connection& c, const ConnectorEntity& row) {
  // The column names, the placeholders and the parameters are built in one pass, so that position
  // n means the same column in all three.
  std::string cols, marks;
  std::vector<Value> params;
  for_each_column<CN>([&](auto i, const auto& col) {
    // The row id is skipped so that SQLite assigns it.
    if (i == CN::kPrimaryKey) return;
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    cols += quote_ident(col.name);
    marks += "?";
    params.push_back(to_value(row.*(col.member)));
  });
  // This value belongs to the placeholder in the EXISTS subquery, which comes after those of the
  // SELECT, so it must be pushed last. With k columns besides the key, the statement has k + 1
  // placeholders and params holds k + 1 values.
  params.push_back(Value(row.charge_point_id));
  // The WHERE clause also keeps SQLite from reading ON CONFLICT as a join constraint.
  const std::string sql = "INSERT INTO " + quote_ident(CN::kTable) + " (" + cols + ") SELECT " + marks +
                          " WHERE EXISTS (SELECT 1 FROM " + quote_ident(CP::kTable) + " WHERE " +
                          qualified(CP::kTable, column_name(&CP::id)) + " = ?) ON CONFLICT DO NOTHING";
  // A taken number is no error here: ON CONFLICT DO NOTHING turns it into a count of 0, the same
  // count as for a missing charge point. Callers tell the two apart with refused_unless_missing.
  auto n = c.execute(sql, params);
  if (!n) return std::unexpected(database_error(n.error()));
  return *n;
}

// Starts a partial update: the id selects the row and the other columns are NotSet, so update_row
// writes just those the caller sets afterwards.
ChargePointActiveRecord key_only(const std::string& id) {
  ChargePointActiveRecord rec;
  rec.model().set(&CP::id, id);
  return rec;
}

}  // namespace

RepoTask<void> SqliteChargePointRepository::save(const ChargePoint& cp) const {
  // The closure owns copies of the charge point and the clock pointer, so it does not depend on
  // the caller's reference when the task runs.
  auto work = [cp, clock = clock_](Connection& c) -> RepoResult<void> {
    log_debug(std::string(kSaving) + cp.id);
    auto r = in_transaction(c, [&]() -> RepoResult<void> {
      // Looking first turns a duplicate id into a conflict error that names the charge point,
      // rather than a storage error from the primary key.
      auto existing = find_by_key<CP>(c, Value(cp.id));
      if (!existing) return std::unexpected(database_error(existing.error()));
      if (*existing) {
        return std::unexpected(
            ApiError::conflict(std::string(kAlreadyExistsHead) + cp.id + std::string(kAlreadyExistsTail)));
      }
      auto record = ChargePointActiveRecord::all_set(to_entity(cp, clock->now()));
      if (auto ins = insert(c, record.model()); !ins) return std::unexpected(database_error(ins.error()));
      // The charge point row goes in before its connectors, which refer to it. Two entries with
      // the same connector number would violate the unique index and fail the whole save.
      for (const Connector& con : cp.connectors) {
        // Returning the error makes in_transaction undo the earlier inserts too, so no charge
        // point is left with part of its connectors.
        if (auto ic = insert_connector(c, con, cp.id, clock->now()); !ic) return ic;
      }
      return {};
    });
    // Logged after in_transaction has returned, so the line appears only for a save that was
    // committed.
    if (r) log_info(std::string(kSaved) + cp.id);
    return r;
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<ChargePoint>> SqliteChargePointRepository::find_by_id(std::string_view id_view) const {
  auto work = [id = std::string(id_view)](Connection& c) -> RepoResult<std::optional<ChargePoint>> {
    auto row = find_by_key<CP>(c, Value(id));
    if (!row) return std::unexpected(database_error(row.error()));
    // An unknown id is a normal answer with no value. An error is kept for a failed statement.
    if (!*row) return std::optional<ChargePoint>();
    auto connectors = find_connectors(c, id);
    if (!connectors) return std::unexpected(connectors.error());
    return std::optional<ChargePoint>(to_domain(std::move(**row), std::move(*connectors)));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<ChargePoint>> SqliteChargePointRepository::find_all() const {
  auto work = [](Connection& c) -> RepoResult<std::vector<ChargePoint>> {
    // Two statements serve the whole list, however many charge points there are. No order is
    // requested for the charge points themselves.
    auto rows = Select<CP>().all(c);
    if (!rows) return std::unexpected(database_error(rows.error()));
    // Every connector in one statement, in the order of the (charge point, number)
    // index, which is the order a charge point's own look-up gives.
    auto connector_rows =
        Select<CN>().order_by(&CN::charge_point_id, Order::Asc).order_by(&CN::connector_id, Order::Asc).all(c);
    if (!connector_rows) return std::unexpected(database_error(connector_rows.error()));
    std::unordered_map<std::string, std::vector<Connector>> by_charge_point;
    for (auto& row : *connector_rows) {
      // The owner id is copied first because the row is moved into the connector in the next
      // statement.
      std::string owner = row.charge_point_id;
      by_charge_point[std::move(owner)].push_back(connector_from_model(std::move(row)));
    }
    std::vector<ChargePoint> out;
    out.reserve(rows->size());
    // Charge points absent from the map get an empty connector list. For example, with charge
    // points A and B and connectors A:1 and A:2, A receives both in that order and B receives
    // none. The map is searched by row.id before the row is moved.
    for (auto& row : *rows) {
      std::vector<Connector> connectors;
      if (auto it = by_charge_point.find(row.id); it != by_charge_point.end()) connectors = std::move(it->second);
      out.push_back(to_domain(std::move(row), std::move(connectors)));
    }
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::update(const ChargePoint& cp) const {
  auto work = [cp, clock = clock_](Connection& c) -> RepoResult<void> {
    log_debug(std::string(kUpdating) + cp.id);
    return in_transaction(c, [&]() -> RepoResult<void> {
      const time::UtcDateTime now = clock->now();
      // Every column is Set, so the whole row is rewritten from cp, including the status and last
      // heartbeat that other methods write directly. A missing row ends the work here, before a
      // connector is touched.
      if (auto u = update_row(c, ChargePointActiveRecord::all_set(to_entity(cp, now)), cp.id); !u) return u;
      for (const Connector& con : cp.connectors) {
        // Connectors are merged, not replaced. If 1 and 2 are stored and cp lists 2 and 3, then 1
        // stays as it is, 2 is updated in place with its prices and counters kept, and 3 is
        // inserted. Dropping a connector takes remove_connector.
        auto stored = Select<CN>().filter(connector_is(cp.id, con.connector_id)).one(c);
        if (!stored) return std::unexpected(database_error(stored.error()));
        auto r = *stored ? update_connector_in_place(c, (*stored)->id, con, clock->now())
                         : insert_connector(c, con, cp.id, clock->now());
        // Leaving with the error also undoes the charge point row and the connectors already
        // handled.
        if (!r) return r;
      }
      return {};
    });
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::update_status(std::string_view id_view,
                                                          domain::StationStatus status) const {
  auto work = [id = std::string(id_view), status, clock = clock_](Connection& c) -> RepoResult<void> {
    const std::string name(domain::to_text(status));
    log_debug(std::string(kUpdatingStatus) + id + std::string(kStatusArrow) + name);
    ChargePointActiveRecord rec = key_only(id);
    // The updated_at column of a charge point is optional, hence the wrapping. The connector
    // column of the same name takes a plain time.
    rec.model().set(&CP::status, name).set(&CP::updated_at, std::optional(clock->now()));
    // A missing charge point returns here, so the status line below is logged only after a row was
    // changed.
    if (auto r = update_row(c, std::move(rec), id); !r) return r;
    log_info(std::string(kChargePointWord) + id + std::string(kStatusUpdatedTo) + name);
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::record_boot(const ChargePoint& cp) const {
  auto work = [cp, clock = clock_](Connection& c) -> RepoResult<void> {
    log_debug(std::string(kUpdating) + cp.id);
    // to_entity does the mapping to column values, and the chosen fields are then moved out of its
    // result.
    ChargePointEntity e = to_entity(cp, clock->now());
    ChargePointActiveRecord rec = key_only(cp.id);
    // Unlike update, this writes a chosen set of columns: password_hash is not among them and
    // keeps its stored value, and cp.connectors is ignored. A listed field that is empty in cp is
    // written as empty and does not keep the old value.
    rec.model()
        .set(&CP::vendor, std::move(e.vendor))
        .set(&CP::model, std::move(e.model))
        .set(&CP::serial_number, std::move(e.serial_number))
        .set(&CP::firmware_version, std::move(e.firmware_version))
        .set(&CP::iccid, std::move(e.iccid))
        .set(&CP::imsi, std::move(e.imsi))
        .set(&CP::ocpp_version, std::move(e.ocpp_version))
        .set(&CP::meter_type, std::move(e.meter_type))
        .set(&CP::meter_serial_number, std::move(e.meter_serial_number))
        .set(&CP::status, std::move(e.status))
        .set(&CP::last_heartbeat, e.last_heartbeat)
        .set(&CP::updated_at, e.updated_at);
    return update_row(c, std::move(rec), cp.id);
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::record_heartbeat(std::string_view id_view, time::UtcDateTime at) const {
  auto work = [id = std::string(id_view), at, clock = clock_](Connection& c) -> RepoResult<void> {
    // A heartbeat also sets the status to Online, whatever it was before. The heartbeat time is
    // the caller's, while updated_at comes from the clock, so the two may differ.
    ChargePointActiveRecord rec = key_only(id);
    rec.model()
        .set(&CP::last_heartbeat, std::optional(at))
        .set(&CP::status, std::string(domain::to_text(domain::StationStatus::Online)))
        .set(&CP::updated_at, std::optional(clock->now()));
    return update_row(c, std::move(rec), id);
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::set_connector_status(std::string_view id_view, std::int32_t connector_id,
                                                                 domain::ConnectorStatus status) const {
  auto work = [id = std::string(id_view), connector_id, status, clock = clock_](Connection& c) -> RepoResult<void> {
    // The update, the look-up and the possible insert share one transaction, so the connector is
    // created from the same state in which it was found missing.
    return in_transaction(c, [&]() -> RepoResult<void> {
      const time::UtcDateTime now = clock->now();
      // The update is tried first, and its row count tells whether the connector exists. That
      // spares a look-up in the usual case.
      auto n = UpdateMany<CN>()
                   .set(&CN::status, std::string(domain::to_text(status)))
                   .set(&CN::updated_at, now)
                   .filter(connector_is(id, connector_id))
                   .exec(c);
      if (!n) return std::unexpected(database_error(n.error()));
      if (*n > 0) return {};
      // No connector row matched. The charge point is checked before inserting, so an unknown id
      // gives not-found and no connector is added for it.
      auto row = find_by_key<CP>(c, Value(id));
      if (!row) return std::unexpected(database_error(row.error()));
      if (!*row) return std::unexpected(cp_not_found(id));
      // A first status for an unknown number creates the connector. For example, a status for
      // connector 3 when only 1 and 2 are stored updates 0 rows and then inserts 3 with the
      // defaults of Connector::create and the given status.
      Connector con = Connector::create(connector_id);
      con.status = status;
      return insert_connector(c, con, id, now);
    });
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::remove(std::string_view id_view) const {
  auto work = [id = std::string(id_view)](Connection& c) -> RepoResult<void> {
    // Deletes without looking at transactions. remove_unless_active is the variant that refuses
    // while one is active.
    auto n = delete_by_key<CP>(c, Value(id));
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n == 0) return std::unexpected(cp_not_found(id));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<bool> SqliteChargePointRepository::remove_unless_active(std::string_view id_view) const {
  auto work = [id = std::string(id_view)](Connection& c) -> RepoResult<bool> {
    using TX = TransactionEntity;
    const std::string active(domain::to_text(domain::TransactionStatus::Active));
    // The check and the delete are one statement, so no transaction can become active between
    // them.
    const std::string sql = "DELETE FROM " + quote_ident(CP::kTable) + " WHERE " +
                            qualified(CP::kTable, column_name(&CP::id)) + " = ? AND NOT EXISTS (SELECT 1 FROM " +
                            quote_ident(TX::kTable) + " WHERE " +
                            qualified(TX::kTable, column_name(&TX::charge_point_id)) + " = ? AND " +
                            qualified(TX::kTable, column_name(&TX::status)) + " = ?)";
    // The values follow the placeholders: the charge point to delete, the owner of the
    // transactions searched, and the status that blocks the delete.
    const std::vector<Value> params{Value(id), Value(id), Value(active)};
    auto n = c.execute(sql, params);
    if (!n) return std::unexpected(database_error(n.error()));
    // With an active transaction, NOT EXISTS is false and 0 rows go, so the look-up below finds
    // the charge point and gives false. For an unknown id the count is also 0, but the look-up
    // gives not-found.
    if (*n > 0) return true;
    // Nothing deleted: either a transaction is active or there is no such charge point.
    return refused_unless_missing(c, id);
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<bool> SqliteChargePointRepository::add_connector(std::string_view id_view, std::int32_t connector_id) const {
  auto work = [id = std::string(id_view), connector_id, clock = clock_](Connection& c) -> RepoResult<bool> {
    // The new connector has the defaults of Connector::create. An existing one with this number is
    // left unchanged, and the answer is then false.
    auto n = insert_connector_if_free(c, to_entity(Connector::create(connector_id), id, clock->now()));
    if (!n) return std::unexpected(n.error());
    if (*n > 0) return true;
    // Nothing written: the number is taken or there is no such charge point.
    return refused_unless_missing(c, id);
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::set_password_hash(std::string_view id_view,
                                                              std::optional<std::string> hash) const {
  auto work = [id = std::string(id_view), hash = std::move(hash), clock = clock_](Connection& c) -> RepoResult<void> {
    ChargePointActiveRecord rec = key_only(id);
    // A hash of none is written too and clears the stored one, since the column is Set either way.
    rec.model().set(&CP::password_hash, hash).set(&CP::updated_at, std::optional(clock->now()));
    if (auto r = update_row(c, std::move(rec), id); !r) return r;
    // The log names the charge point but not the hash.
    log_info(std::string(kChargePointWord) + id + std::string(kPasswordUpdated));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<bool> SqliteChargePointRepository::replace_password_hash(std::string_view id_view, std::string expected,
                                                                  std::string replacement) const {
  auto work = [id = std::string(id_view), expected = std::move(expected), replacement = std::move(replacement),
               clock = clock_](Connection& c) -> RepoResult<bool> {
    // A compare-and-swap: the expected hash is part of the filter, so a hash changed since the
    // caller read it is not overwritten. If the caller read X and the row now holds Y, no row
    // matches. A row without a hash never matches, because NULL equals nothing in SQL.
    auto n = UpdateMany<CP>()
                 .set(&CP::password_hash, std::optional<std::string>(replacement))
                 .set(&CP::updated_at, std::optional(clock->now()))
                 .filter(eq(&CP::id, id) && eq(&CP::password_hash, std::optional<std::string>(expected)))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n > 0) log_info(std::string(kChargePointWord) + id + std::string(kPasswordReplaced));
    // False covers both a different stored hash and a missing charge point. No second look-up
    // separates them, unlike in remove_unless_active.
    return *n > 0;
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::update_connector_pricing(std::string_view cp_view,
                                                                     std::int32_t connector_id,
                                                                     std::int64_t price_per_kwh,
                                                                     std::string_view currency_view,
                                                                     ConnectorTimePrices time_prices) const {
  auto work = [cp = std::string(cp_view), connector_id, price_per_kwh, currency = std::string(currency_view),
               time_prices, clock = clock_](Connection& c) -> RepoResult<void> {
    UpdateMany<CN> update;
    update.set(&CN::price_per_kwh, price_per_kwh).set(&CN::currency, currency).set(&CN::updated_at, clock->now());
    // An absent time price or fee stays out of the SET list and keeps its stored value, while a
    // present zero is written. With no price_per_minute and a session_fee of 0, the minute price
    // stays and the fee becomes 0.
    if (time_prices.price_per_minute) update.set(&CN::price_per_minute, *time_prices.price_per_minute);
    if (time_prices.session_fee) update.set(&CN::session_fee, *time_prices.session_fee);
    auto n = update.filter(connector_is(cp, connector_id)).exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    // The update has no condition beyond the connector itself, so a count of 0 can only mean that
    // it does not exist.
    if (*n == 0) return std::unexpected(connector_not_found(cp, connector_id));
    log_info(std::string(kConnectorWord) + connector_key(cp, connector_id) + std::string(kPricingUpdated) +
             std::to_string(price_per_kwh) + std::string(kPerKwh));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::add_connector_totals(std::string_view cp_view, std::int32_t connector_id,
                                                                 std::int64_t energy_wh, std::int64_t amount) const {
  auto work = [cp = std::string(cp_view), connector_id, energy_wh, amount,
               clock = clock_](Connection& c) -> RepoResult<void> {
    // The helper works on the connection it is given, so code that already holds an open
    // transaction can make the same change within it.
    return add_connector_totals_on(c, cp, connector_id, energy_wh, amount, clock->now());
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::reset_connector_shift(std::string_view cp_view,
                                                                  std::int32_t connector_id) const {
  auto work = [cp = std::string(cp_view), connector_id, clock = clock_](Connection& c) -> RepoResult<void> {
    // Only the shift counters return to zero. The lifetime sums are not in the list and go on
    // growing across shifts.
    auto n = UpdateMany<CN>()
                 .set(&CN::shift_energy_wh, std::int64_t{0})
                 .set(&CN::shift_amount, std::int64_t{0})
                 .set(&CN::shift_transaction_count, std::int32_t{0})
                 .set(&CN::last_shift_reset, std::optional(clock->now()))
                 .set(&CN::updated_at, clock->now())
                 .filter(connector_is(cp, connector_id))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    // A missing charge point is reported the same way as a missing connector, since the filter
    // covers both.
    if (*n == 0) return std::unexpected(connector_not_found(cp, connector_id));
    log_info(std::string(kConnectorWord) + connector_key(cp, connector_id) + std::string(kShiftReset));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteChargePointRepository::reset_all_shifts() const {
  auto work = [clock = clock_](Connection& c) -> RepoResult<void> {
    // The clock is read once, so all connectors get the same reset time.
    const time::UtcDateTime t = clock->now();
    // Without a filter the update reaches every connector row of every charge point.
    auto n = UpdateMany<CN>()
                 .set(&CN::shift_energy_wh, std::int64_t{0})
                 .set(&CN::shift_amount, std::int64_t{0})
                 .set(&CN::shift_transaction_count, std::int32_t{0})
                 .set(&CN::last_shift_reset, std::optional(t))
                 .set(&CN::updated_at, t)
                 .exec(c);
    // The row count is not checked: a table without connectors is a successful reset, unlike in
    // reset_connector_shift.
    if (!n) return std::unexpected(database_error(n.error()));
    log_info(std::string(kAllShiftsReset));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<bool> SqliteChargePointRepository::remove_connector(std::string_view cp_view,
                                                             std::int32_t connector_id) const {
  auto work = [cp = std::string(cp_view), connector_id](Connection& c) -> RepoResult<bool> {
    const std::string charging(domain::to_text(domain::ConnectorStatus::Charging));
    // The status test is part of the DELETE, so a connector that starts charging just before it is
    // kept.
    auto n = delete_where<CN>(c, connector_is(cp, connector_id) && ne(&CN::status, charging));
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n > 0) return true;
    // Nothing deleted: either the connector is charging or it does not exist.
    auto left = Select<CN>().filter(connector_is(cp, connector_id)).count(c);
    if (!left) return std::unexpected(database_error(left.error()));
    // The count now explains the refusal: 0 means there is no such connector, and 1 means the row
    // is there but was charging, which gives false.
    if (*left == 0) return std::unexpected(connector_not_found(cp, connector_id));
    return false;
  };
  return run_repo_write(db_, std::move(work));
}

}  // namespace radu::db
