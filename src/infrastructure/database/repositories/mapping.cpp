/*
 * Converts charge points, connectors and transactions between their database rows and their domain
 * records, in both directions. For each pair a compile-time member map copies the fields that both
 * sides share, and the functions below write by hand the ones that differ in type or exist on one
 * side only. Static assertions compare each map, plus a tuple of the hand-written members, with
 * the full set of columns and of record members, so a new field stops the build until it is
 * placed. The functions run no statements and keep no state; the time for `updated_at` comes in
 * from the caller.
 */
#include "infrastructure/database/repositories/mapping.hpp"

#include <limits>
#include <tuple>

#include "shared/utils/member_map.hpp"

namespace radu::db {

namespace {

using utils::member_pair;

// The members a charge point row and record share; vendor and model (a text in the
// row, optional in the record), the version, the status and `updated_at` are written
// below.
constexpr auto kChargePointMembers =
    utils::member_map(member_pair(&ChargePointEntity::id, &domain::ChargePoint::id),
                      member_pair(&ChargePointEntity::serial_number, &domain::ChargePoint::serial_number),
                      member_pair(&ChargePointEntity::firmware_version, &domain::ChargePoint::firmware_version),
                      member_pair(&ChargePointEntity::iccid, &domain::ChargePoint::iccid),
                      member_pair(&ChargePointEntity::imsi, &domain::ChargePoint::imsi),
                      member_pair(&ChargePointEntity::meter_type, &domain::ChargePoint::meter_type),
                      member_pair(&ChargePointEntity::meter_serial_number, &domain::ChargePoint::meter_serial_number),
                      member_pair(&ChargePointEntity::password_hash, &domain::ChargePoint::password_hash),
                      member_pair(&ChargePointEntity::last_heartbeat, &domain::ChargePoint::last_heartbeat),
                      member_pair(&ChargePointEntity::registered_at, &domain::ChargePoint::registered_at));
// Checks the row side: 10 mapped columns and the 5 named here must make up the whole table. A new
// column fails the build until it joins the map or this tuple. Naming it in the tuple only
// satisfies the check and copies nothing, so the conversions below need a line for it as well.
static_assert(utils::lists_each_once(kChargePointMembers, utils::Side::A, column_members<ChargePointEntity>(),
                                     std::make_tuple(&ChargePointEntity::vendor, &ChargePointEntity::model,
                                                     &ChargePointEntity::ocpp_version, &ChargePointEntity::status,
                                                     &ChargePointEntity::updated_at)),
              "each charge point column is either shared with the record or written in mapping.cpp");
// Checks the record side, whose exceptions differ: `connectors` has no column in this table, while
// the row's `updated_at` has no member in the record.
static_assert(utils::names_each_member_once<domain::ChargePoint, utils::Side::B>(
                  kChargePointMembers, std::make_tuple(&domain::ChargePoint::vendor, &domain::ChargePoint::model,
                                                       &domain::ChargePoint::ocpp_version, &domain::ChargePoint::status,
                                                       &domain::ChargePoint::connectors)),
              "each charge point record member is either shared with the row or written in mapping.cpp");

// The members a connector row and record share; the row id, the owner, the status
// text and `updated_at` are written below.
constexpr auto kConnectorMembers = utils::member_map(
    member_pair(&ConnectorEntity::connector_id, &domain::Connector::connector_id),
    member_pair(&ConnectorEntity::error_code, &domain::Connector::error_code),
    member_pair(&ConnectorEntity::error_info, &domain::Connector::error_info),
    member_pair(&ConnectorEntity::vendor_id, &domain::Connector::vendor_id),
    member_pair(&ConnectorEntity::vendor_error_code, &domain::Connector::vendor_error_code),
    member_pair(&ConnectorEntity::price_per_kwh, &domain::Connector::price_per_kwh),
    member_pair(&ConnectorEntity::currency, &domain::Connector::currency),
    member_pair(&ConnectorEntity::total_energy_wh, &domain::Connector::total_energy_wh),
    member_pair(&ConnectorEntity::total_amount, &domain::Connector::total_amount),
    member_pair(&ConnectorEntity::total_transaction_count, &domain::Connector::total_transaction_count),
    member_pair(&ConnectorEntity::shift_energy_wh, &domain::Connector::shift_energy_wh),
    member_pair(&ConnectorEntity::shift_amount, &domain::Connector::shift_amount),
    member_pair(&ConnectorEntity::shift_transaction_count, &domain::Connector::shift_transaction_count),
    member_pair(&ConnectorEntity::last_shift_reset, &domain::Connector::last_shift_reset),
    member_pair(&ConnectorEntity::price_per_minute, &domain::Connector::price_per_minute),
    member_pair(&ConnectorEntity::session_fee, &domain::Connector::session_fee));
// The row id, the owner and `updated_at` are excepted because the record has no place for them;
// only the status is carried across by hand in both directions.
static_assert(utils::lists_each_once(kConnectorMembers, utils::Side::A, column_members<ConnectorEntity>(),
                                     std::make_tuple(&ConnectorEntity::id, &ConnectorEntity::charge_point_id,
                                                     &ConnectorEntity::status, &ConnectorEntity::updated_at)),
              "each connector column is either shared with the record or written in mapping.cpp");
// Status is the single member outside the map, so a new connector field of the same kind on both
// sides needs just a new pair above.
static_assert(utils::names_each_member_once<domain::Connector, utils::Side::B>(
                  kConnectorMembers, std::make_tuple(&domain::Connector::status)),
              "each connector record member is either shared with the row or written in mapping.cpp");

// The members a transaction row and record share; the status and limit kind (texts
// in the row), the derived energy and the billing status are written below.
constexpr auto kTransactionMembers =
    utils::member_map(member_pair(&TransactionEntity::id, &domain::Transaction::id),
                      member_pair(&TransactionEntity::charge_point_id, &domain::Transaction::charge_point_id),
                      member_pair(&TransactionEntity::connector_id, &domain::Transaction::connector_id),
                      member_pair(&TransactionEntity::id_tag, &domain::Transaction::id_tag),
                      member_pair(&TransactionEntity::meter_start, &domain::Transaction::meter_start),
                      member_pair(&TransactionEntity::meter_stop, &domain::Transaction::meter_stop),
                      member_pair(&TransactionEntity::started_at, &domain::Transaction::started_at),
                      member_pair(&TransactionEntity::stopped_at, &domain::Transaction::stopped_at),
                      member_pair(&TransactionEntity::stop_reason, &domain::Transaction::stop_reason),
                      member_pair(&TransactionEntity::last_meter_value, &domain::Transaction::last_meter_value),
                      member_pair(&TransactionEntity::current_power_w, &domain::Transaction::current_power_w),
                      member_pair(&TransactionEntity::current_soc, &domain::Transaction::current_soc),
                      member_pair(&TransactionEntity::last_meter_update, &domain::Transaction::last_meter_update),
                      member_pair(&TransactionEntity::limit_value, &domain::Transaction::limit_value),
                      member_pair(&TransactionEntity::external_order_id, &domain::Transaction::external_order_id),
                      member_pair(&TransactionEntity::price_per_kwh, &domain::Transaction::price_per_kwh),
                      member_pair(&TransactionEntity::price_per_minute, &domain::Transaction::price_per_minute),
                      member_pair(&TransactionEntity::price_session_fee, &domain::Transaction::price_session_fee),
                      member_pair(&TransactionEntity::total_cost, &domain::Transaction::total_cost),
                      member_pair(&TransactionEntity::currency, &domain::Transaction::currency),
                      member_pair(&TransactionEntity::energy_cost, &domain::Transaction::energy_cost),
                      member_pair(&TransactionEntity::time_cost, &domain::Transaction::time_cost),
                      member_pair(&TransactionEntity::session_fee, &domain::Transaction::session_fee));
// `energy_consumed` is excepted on the row side alone: it is computed when a row is built and is
// not read back into the record.
static_assert(utils::lists_each_once(kTransactionMembers, utils::Side::A, column_members<TransactionEntity>(),
                                     std::make_tuple(&TransactionEntity::energy_consumed, &TransactionEntity::status,
                                                     &TransactionEntity::billing_status,
                                                     &TransactionEntity::limit_type)),
              "each transaction column is either shared with the record or written in mapping.cpp");
static_assert(utils::names_each_member_once<domain::Transaction, utils::Side::B>(
                  kTransactionMembers,
                  std::make_tuple(&domain::Transaction::status, &domain::Transaction::billing_status,
                                  &domain::Transaction::limit_type)),
              "each transaction record member is either shared with the row or written in mapping.cpp");

}  // namespace

// The connectors live in rows of their own, so the caller converts those first and passes them in;
// an empty vector gives a charge point without connectors. The row's `updated_at` is dropped here.
domain::ChargePoint to_domain(ChargePointEntity row, std::vector<domain::Connector> connectors) {
  domain::ChargePoint cp;
  cp.vendor = std::move(row.vendor);
  cp.model = std::move(row.model);
  // A null column gives no version, and the parser runs only when there is text to read.
  cp.ocpp_version = row.ocpp_version ? domain::ocpp_version_from_stored(*row.ocpp_version) : std::nullopt;
  cp.status = domain::charge_point_status_from_text(row.status);
  // The row is given up as an rvalue here, so whatever is read from it by hand belongs above this
  // line.
  utils::copy_to_b(kChargePointMembers, std::move(row), cp);
  cp.connectors = std::move(connectors);
  return cp;
}

// The result does not say which charge point it belongs to. A caller that groups connectors by
// owner has to take `charge_point_id` from the row before handing it over.
domain::Connector connector_from_model(ConnectorEntity row) {
  domain::Connector c;
  c.status = domain::connector_status_from_name(row.status);
  utils::copy_to_b(kConnectorMembers, std::move(row), c);
  return c;
}

domain::Transaction to_domain(TransactionEntity row) {
  domain::Transaction t;
  t.status = domain::transaction_status_from_text(row.status);
  // As with the protocol version, a null column means no limit kind; `limit_value` travels
  // separately through the map, and nothing here checks that the two are set together.
  t.limit_type = row.limit_type ? domain::charge_limit_kind_from_stored(*row.limit_type) : std::nullopt;
  // An empty status (a row written outside this program) reads as never billed.
  t.billing_status = domain::billing_status_from_text(row.billing_status.value_or(""));
  utils::copy_to_b(kTransactionMembers, std::move(row), t);
  return t;
}

// Builds the charge point's own row only. `cp.connectors` is not looked at; each connector goes
// through the overload below, which needs this charge point's id.
ChargePointEntity to_entity(const domain::ChargePoint& cp, time::UtcDateTime now) {
  ChargePointEntity e;
  utils::copy_to_a(kChargePointMembers, cp, e);
  // The column is plain text with no null, so an absent vendor or model is stored as empty text.
  // Reading that row back gives an optional that holds an empty string, not an absent one.
  e.vendor = cp.vendor.value_or("");
  e.model = cp.model.value_or("");
  if (cp.ocpp_version) e.ocpp_version = std::string(domain::stored_name(*cp.ocpp_version));
  e.status = std::string(domain::to_text(cp.status));
  // The time is the caller's, so rows built for one write can carry the same `updated_at`.
  e.updated_at = now;
  return e;
}

// The owner's id is a parameter because the record does not hold it. The row's own `id` is left as
// a new entity has it, since the record has no value to give.
ConnectorEntity to_entity(const domain::Connector& c, const std::string& charge_point_id, time::UtcDateTime now) {
  ConnectorEntity e;
  utils::copy_to_a(kConnectorMembers, c, e);
  e.charge_point_id = charge_point_id;
  e.status = std::string(domain::to_text(c.status));
  e.updated_at = now;
  return e;
}

// Energy is the stop reading minus the start reading: 1000 to 3500 gives 2500. There is none while
// the stop reading is missing, or when the difference does not fit the 32-bit column. A stop below
// the start is not refused, so 1000 to 900 gives -100.
std::optional<std::int32_t> energy_consumed(const domain::Transaction& t) {
  if (!t.meter_stop) return std::nullopt;
  // Both readings are widened before the subtraction, since the difference of two 32-bit values
  // can need 33 bits.
  const std::int64_t d = std::int64_t{*t.meter_stop} - std::int64_t{t.meter_start};
  // For example, a start of -1 and a stop of 2147483647 differ by 2147483648, one above the
  // maximum, and the result is empty instead of a wrapped number.
  if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(d);
}

// Takes no time argument, unlike the other two overloads, because the transaction table has no
// `updated_at` column.
TransactionEntity to_entity(const domain::Transaction& t) {
  TransactionEntity e;
  utils::copy_to_a(kTransactionMembers, t, e);
  // Recomputed from the readings on each conversion, so the stored energy follows `meter_start`
  // and `meter_stop` and cannot be set through the record.
  e.energy_consumed = energy_consumed(t);
  e.status = std::string(domain::to_text(t.status));
  e.billing_status = std::string(domain::to_text(t.billing_status));
  // Without a limit kind the column stays as the new entity has it; `stored_name` is called only
  // on a value that exists.
  if (t.limit_type) e.limit_type = std::string(domain::stored_name(*t.limit_type));
  return e;
}

}  // namespace radu::db
