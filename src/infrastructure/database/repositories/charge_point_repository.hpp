#pragma once
// ChargePointRepository: charge points and their connectors (tables
// charge_points and connectors), with the connectors' price, lifetime totals and
// shift counters.
//
// Every operation completes once with its value or an ApiError: a database
// failure is Storage "Database error: …"; a missing charge point is
// NotFound("ChargePoint", "id", id); a missing connector is
// NotFound("Connector", "id", "<cp>:<number>"); save of a stored id is
// Conflict "Charge point '<id>' already exists".
//
// `save` and `update` run in one write transaction each: a failure part-way
// leaves the stored rows as they were. `update` writes the charge point row from
// the record and, per connector of the record, updates the existing row in
// place (status, error code and info, vendor id and error code) or inserts a new
// one; it never deletes connector rows and never writes a stored connector's
// price, currency or counters, which only their own operations change (the
// counters are added in SQL, so concurrent additions never lose one another).
// No REST or OCPP path calls `update`: it writes every column of the row and every
// connector's status from the caller's copy, so a change made since the copy was
// read would be lost. Each path writes the columns it changes (boot, heartbeat,
// connector status, password, pricing, totals, a connector added or removed).
//
// Thread safety: the implementation holds only the shared connection handle and
// the clock; any number of tasks may call any operation at once. Texts passed by
// view are copied before the operation returns its awaitable; the awaitable
// itself owns everything it uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/charge_point/model.hpp"
#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

inline constexpr std::string_view kChargePointRepoTarget =
    "kovalta_radu::infrastructure::database::repositories::charge_point_repository";
inline constexpr std::string_view kChargePointEntity = "ChargePoint";
inline constexpr std::string_view kConnectorEntity = "Connector";
inline constexpr std::string_view kIdField = "id";

// The time-based parts of a connector's pricing, in minor units; an absent one is left
// as stored.
struct ConnectorTimePrices {
  std::optional<std::int64_t> price_per_minute;
  std::optional<std::int64_t> session_fee;
};

class ChargePointRepository {
 public:
  virtual ~ChargePointRepository() = default;

  virtual RepoTask<void> save(const domain::ChargePoint& cp) const = 0;
  virtual RepoTask<std::optional<domain::ChargePoint>> find_by_id(std::string_view id) const = 0;
  virtual RepoTask<std::vector<domain::ChargePoint>> find_all() const = 0;
  virtual RepoTask<void> update(const domain::ChargePoint& cp) const = 0;
  virtual RepoTask<void> update_status(std::string_view id, domain::StationStatus status) const = 0;
  // What a boot reports, on the stored row of `cp.id`: vendor, model, serial number,
  // firmware version, ICCID, IMSI, meter type and serial number, OCPP version, status and
  // last heartbeat (and updated_at). Nothing else is written: not the password hash, the
  // registration time or any connector, so a change made to those after the caller
  // loaded the record is kept. NotFound when no such charge point exists.
  virtual RepoTask<void> record_boot(const domain::ChargePoint& cp) const = 0;
  // One row write: the last heartbeat and the status Online (and updated_at) of the charge
  // point; its connectors are not touched. NotFound when no such charge point exists.
  virtual RepoTask<void> record_heartbeat(std::string_view id, time::UtcDateTime at) const = 0;
  // The status of connector `connector_id` of charge point `id`, appended as a new
  // connector (price 0, "UZS", zero totals) when it has none; one transaction that
  // touches no other row. NotFound when no such charge point exists.
  virtual RepoTask<void> set_connector_status(std::string_view id, std::int32_t connector_id,
                                              domain::ConnectorStatus status) const = 0;
  virtual RepoTask<void> remove(std::string_view id) const = 0;
  // Deletes the charge point (its connectors, transactions, reservations, profiles and
  // discounts go with it) in one statement that is conditioned on none of its
  // transactions being Active; false when one is (nothing deleted). NotFound when no such
  // charge point exists.
  virtual RepoTask<bool> remove_unless_active(std::string_view id) const = 0;
  // Inserts connector `connector_id` of charge point `id` as a new connector (Available,
  // price 0, "UZS", zero totals) in one statement that touches no other row; false when
  // the charge point has that connector already (nothing written). NotFound when no such
  // charge point exists.
  virtual RepoTask<bool> add_connector(std::string_view id, std::int32_t connector_id) const = 0;
  // An absent hash clears the stored one.
  virtual RepoTask<void> set_password_hash(std::string_view id, std::optional<std::string> hash) const = 0;
  // One row write: `replacement` in place of the stored hash only while that is still
  // `expected` (a hash set or cleared meanwhile stays); false when nothing was written
  // (another hash, none, or no such charge point). Neither hash is logged.
  virtual RepoTask<bool> replace_password_hash(std::string_view id, std::string expected,
                                               std::string replacement) const = 0;
  // Sets the connector's price per kWh and currency, and its price per started minute
  // and session fee when given (an absent one keeps the stored value).
  virtual RepoTask<void> update_connector_pricing(std::string_view charge_point_id, std::int32_t connector_id,
                                                  std::int64_t price_per_kwh, std::string_view currency,
                                                  ConnectorTimePrices time_prices = {}) const = 0;
  // Adds energy and amount to the lifetime and shift sums and one to both counts.
  virtual RepoTask<void> add_connector_totals(std::string_view charge_point_id, std::int32_t connector_id,
                                              std::int64_t energy_wh, std::int64_t amount) const = 0;
  virtual RepoTask<void> reset_connector_shift(std::string_view charge_point_id, std::int32_t connector_id) const = 0;
  // Resets the shift counters of every connector in one statement.
  virtual RepoTask<void> reset_all_shifts() const = 0;
  // Deletes the row of connector `connector_id` (its price and counters go with it)
  // unless its stored status is Charging; false when it was Charging (nothing
  // deleted). NotFound (Connector) when the charge point has no such connector.
  virtual RepoTask<bool> remove_connector(std::string_view charge_point_id, std::int32_t connector_id) const = 0;
};

class SqliteChargePointRepository final : public ChargePointRepository {
 public:
  explicit SqliteChargePointRepository(DbConnection db, ClockPtr clock = nullptr)
      : db_(std::move(db)), clock_(clock_or_system(std::move(clock))) {}

  RepoTask<void> save(const domain::ChargePoint& cp) const override;
  RepoTask<std::optional<domain::ChargePoint>> find_by_id(std::string_view id) const override;
  RepoTask<std::vector<domain::ChargePoint>> find_all() const override;
  RepoTask<void> update(const domain::ChargePoint& cp) const override;
  RepoTask<void> update_status(std::string_view id, domain::StationStatus status) const override;
  RepoTask<void> record_boot(const domain::ChargePoint& cp) const override;
  RepoTask<void> record_heartbeat(std::string_view id, time::UtcDateTime at) const override;
  RepoTask<void> set_connector_status(std::string_view id, std::int32_t connector_id,
                                      domain::ConnectorStatus status) const override;
  RepoTask<void> remove(std::string_view id) const override;
  RepoTask<bool> remove_unless_active(std::string_view id) const override;
  RepoTask<bool> add_connector(std::string_view id, std::int32_t connector_id) const override;
  RepoTask<void> set_password_hash(std::string_view id, std::optional<std::string> hash) const override;
  RepoTask<bool> replace_password_hash(std::string_view id, std::string expected,
                                       std::string replacement) const override;
  RepoTask<void> update_connector_pricing(std::string_view charge_point_id, std::int32_t connector_id,
                                          std::int64_t price_per_kwh, std::string_view currency,
                                          ConnectorTimePrices time_prices = {}) const override;
  RepoTask<void> add_connector_totals(std::string_view charge_point_id, std::int32_t connector_id,
                                      std::int64_t energy_wh, std::int64_t amount) const override;
  RepoTask<void> reset_connector_shift(std::string_view charge_point_id, std::int32_t connector_id) const override;
  RepoTask<void> reset_all_shifts() const override;
  RepoTask<bool> remove_connector(std::string_view charge_point_id, std::int32_t connector_id) const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
};

}  // namespace radu::db
