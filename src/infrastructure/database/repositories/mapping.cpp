#include "infrastructure/database/repositories/mapping.hpp"

#include <limits>

namespace radu::db {

domain::ChargePoint to_domain(ChargePointEntity row, std::vector<domain::Connector> connectors) {
  domain::ChargePoint cp;
  cp.id = std::move(row.id);
  cp.vendor = std::move(row.vendor);
  cp.model = std::move(row.model);
  cp.serial_number = std::move(row.serial_number);
  cp.firmware_version = std::move(row.firmware_version);
  cp.iccid = std::move(row.iccid);
  cp.imsi = std::move(row.imsi);
  cp.ocpp_version = row.ocpp_version ? domain::ocpp_version_from_stored(*row.ocpp_version) : std::nullopt;
  cp.meter_type = std::move(row.meter_type);
  cp.meter_serial_number = std::move(row.meter_serial_number);
  cp.password_hash = std::move(row.password_hash);
  cp.status = domain::charge_point_status_from_text(row.status);
  cp.connectors = std::move(connectors);
  cp.registered_at = row.registered_at;
  cp.last_heartbeat = row.last_heartbeat;
  return cp;
}

domain::Connector connector_from_model(ConnectorEntity row) {
  domain::Connector c;
  c.connector_id = row.connector_id;
  c.status = domain::connector_status_from_name(row.status);
  c.error_code = std::move(row.error_code);
  c.error_info = std::move(row.error_info);
  c.vendor_id = std::move(row.vendor_id);
  c.vendor_error_code = std::move(row.vendor_error_code);
  c.price_per_kwh = row.price_per_kwh;
  c.currency = std::move(row.currency);
  c.total_energy_wh = row.total_energy_wh;
  c.total_amount = row.total_amount;
  c.total_transaction_count = row.total_transaction_count;
  c.shift_energy_wh = row.shift_energy_wh;
  c.shift_amount = row.shift_amount;
  c.shift_transaction_count = row.shift_transaction_count;
  c.last_shift_reset = row.last_shift_reset;
  return c;
}

domain::Transaction to_domain(TransactionEntity row) {
  domain::Transaction t;
  t.id = row.id;
  t.charge_point_id = std::move(row.charge_point_id);
  t.connector_id = row.connector_id;
  t.id_tag = std::move(row.id_tag);
  t.meter_start = row.meter_start;
  t.meter_stop = row.meter_stop;
  t.started_at = row.started_at;
  t.stopped_at = row.stopped_at;
  t.stop_reason = std::move(row.stop_reason);
  t.status = domain::transaction_status_from_text(row.status);
  t.last_meter_value = row.last_meter_value;
  t.current_power_w = row.current_power_w;
  t.current_soc = row.current_soc;
  t.last_meter_update = row.last_meter_update;
  t.limit_type = row.limit_type ? domain::charge_limit_kind_from_stored(*row.limit_type) : std::nullopt;
  t.limit_value = row.limit_value;
  t.external_order_id = std::move(row.external_order_id);
  return t;
}

ChargePointEntity to_entity(const domain::ChargePoint& cp, time::UtcDateTime now) {
  ChargePointEntity e;
  e.id = cp.id;
  e.vendor = cp.vendor.value_or("");
  e.model = cp.model.value_or("");
  e.serial_number = cp.serial_number;
  e.firmware_version = cp.firmware_version;
  e.iccid = cp.iccid;
  e.imsi = cp.imsi;
  if (cp.ocpp_version) e.ocpp_version = std::string(domain::stored_name(*cp.ocpp_version));
  e.meter_type = cp.meter_type;
  e.meter_serial_number = cp.meter_serial_number;
  e.password_hash = cp.password_hash;
  e.status = std::string(domain::to_text(cp.status));
  e.last_heartbeat = cp.last_heartbeat;
  e.registered_at = cp.registered_at;
  e.updated_at = now;
  return e;
}

ConnectorEntity to_entity(const domain::Connector& c, const std::string& charge_point_id, time::UtcDateTime now) {
  ConnectorEntity e;
  e.charge_point_id = charge_point_id;
  e.connector_id = c.connector_id;
  e.status = std::string(domain::to_text(c.status));
  e.error_code = c.error_code;
  e.error_info = c.error_info;
  e.vendor_id = c.vendor_id;
  e.vendor_error_code = c.vendor_error_code;
  e.updated_at = now;
  e.price_per_kwh = c.price_per_kwh;
  e.currency = c.currency;
  e.total_energy_wh = c.total_energy_wh;
  e.total_amount = c.total_amount;
  e.total_transaction_count = c.total_transaction_count;
  e.shift_energy_wh = c.shift_energy_wh;
  e.shift_amount = c.shift_amount;
  e.shift_transaction_count = c.shift_transaction_count;
  e.last_shift_reset = c.last_shift_reset;
  return e;
}

std::optional<std::int32_t> energy_consumed(const domain::Transaction& t) {
  if (!t.meter_stop) return std::nullopt;
  const std::int64_t d = std::int64_t{*t.meter_stop} - std::int64_t{t.meter_start};
  if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(d);
}

TransactionEntity to_entity(const domain::Transaction& t) {
  TransactionEntity e;
  e.id = t.id;
  e.charge_point_id = t.charge_point_id;
  e.connector_id = t.connector_id;
  e.id_tag = t.id_tag;
  e.meter_start = t.meter_start;
  e.meter_stop = t.meter_stop;
  e.started_at = t.started_at;
  e.stopped_at = t.stopped_at;
  e.stop_reason = t.stop_reason;
  e.energy_consumed = energy_consumed(t);
  e.status = std::string(domain::to_text(t.status));
  e.billing_status = std::string(domain::to_text(domain::BillingStatus::Pending));
  e.last_meter_value = t.last_meter_value;
  e.current_power_w = t.current_power_w;
  e.current_soc = t.current_soc;
  e.last_meter_update = t.last_meter_update;
  if (t.limit_type) e.limit_type = std::string(domain::stored_name(*t.limit_type));
  e.limit_value = t.limit_value;
  e.external_order_id = t.external_order_id;
  return e;
}

}  // namespace radu::db
